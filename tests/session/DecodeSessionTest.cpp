/*
 * Decodes generated streams through the plug-in on the emulated device and compares each picture
 * with the one that went into the stream. A test makes a client for a named component, sets vendor
 * parameters before the start, feeds packets and drains, and after that looks at the collected
 * outputs. Outputs pile up in the client over drains, flushes and stops, so a test that wants
 * those of one stretch clears them first. Where the pictures alone do not tell enough, the
 * emulator's record of calls and controls is consulted.
 */
#include <thread>

#include "KV2VendorParams.h"
#include "MediaTypes.h"
#include "SessionFixture.h"

namespace kv2::test {
namespace {

using DrainBy = host::Session::DrainBy;
using testing::Each;
using testing::Field;

using DecodeSession = SessionTest;

constexpr char kAvc[] = "c2.crv.avc.decoder";
constexpr char kLowLatencyAvc[] = "c2.crv.avc.decoder.low_latency";

// Finds the test stream for a component by its input media type. A decoder of a type that is not
// listed makes the lookup below throw.
const std::map<std::string_view, VideoCodec> kCodecs{{kMediaTypeAvc, VideoCodec::H264},
                                                     {kMediaTypeHevc, VideoCodec::Hevc},
                                                     {kMediaTypeVp9, VideoCodec::Vp9},
                                                     {kMediaTypeAv1, VideoCodec::Av1}};

TEST_F(DecodeSession, EveryDecoderGivesEachPictureInOrderAndLeavesNothingBehind) {
    std::map<std::string_view, Stream> streams;
    for (const auto& [type, codec] : kCodecs) {
        streams[type] = makeStream({.codec = codec, .width = 130, .height = 98, .bFrames = 2});
    }
    // Counted after the streams are made, so that making them cannot disturb the comparison at the
    // end.
    const size_t descriptors = openDescriptorCount();
    size_t decoders = 0;
    for (const auto& [entry, factory] : mPlugin.codecs()) {
        if (entry.kind != ComponentKind::Decoder) continue;
        SCOPED_TRACE(entry.name);
        ++decoders;
        const Stream& stream = streams.at(entry.inputMediaType);
        Client client(mPlugin, entry.name);
        client->start();
        EXPECT_EQ(emulator::control(V4L2_CID_MPEG_ZDRV_SECURE), entry.name.ends_with(".secure") ? 1 : 0);
        const bool hasHeader = !stream.header.empty();
        if (hasHeader) client->queue(client->makeBitstream(stream.header, 0, BufferFlag::CodecConfig));
        client.feed(stream);
        ASSERT_TRUE(client->drain());

        ASSERT_EQ(client.pictures(), stream.pictures);
        for (size_t i = 0; i < client.outputs.size(); ++i) {
            // Pictures come out in display order, so timestamps rise evenly although B-frames put
            // the packets in another order.
            EXPECT_EQ(client.outputs[i].timestamp, static_cast<int64_t>(i) * kFrameTime);
            // The index is that of the input. A header takes index 0 and moves the packets up by
            // one, so output index 3 then belongs to packet 2.
            EXPECT_EQ(stream.packets.at(client.outputs[i].index - hasHeader).displayIndex, i);
        }
        EXPECT_EQ(client->counts().dropped, 0u);
    }
    // Guards against a loop that passes because it skipped components.
    EXPECT_EQ(decoders, 12u);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST_F(DecodeSession, GoesOnAfterEachDrain) {
    const Stream stream = makeStream({.frames = 6, .bFrames = 2});
    Client client(mPlugin, kAvc, {.maxInputsInFlight = 1});
    client->start();
    EXPECT_TRUE(client->drain()) << "before any input";
    for (DrainBy means : {DrainBy::Call, DrainBy::Marker, DrainBy::Call}) {
        client.outputs.clear();
        client.feed(stream);
        EXPECT_TRUE(client->drain(means));
        EXPECT_EQ(client.pictures(), stream.pictures);
    }
    EXPECT_TRUE(client->drain()) << "right after another";
    // One before any input, three in the loop and one right after another: a drain with nothing to
    // decode counts too.
    EXPECT_EQ(client->counts().endsOfStream, 5u);
}

TEST_F(DecodeSession, AfterAFlushOnlyLaterInputsYieldOutputs) {
    const Stream before = makeStream({.frames = 12, .bFrames = 2});
    // Taken from a later part of the clip, so that a picture left over from before the flush would
    // not match.
    const Stream after = makeStream({.frames = 5, .bFrames = 2, .firstFrame = 50});
    Client client(mPlugin, kAvc);
    client->start();
    // Ahead of the first output set-up, in mid-stream, and during a drain.
    for (size_t packets : {1, 11, 12}) {
        SCOPED_TRACE(packets);
        client.feed(before, 0, packets);
        // Holds for the last round, in which all 12 packets are in and the drain is under way when
        // the flush comes.
        if (packets == before.packets.size()) client->beginDrain();
        client->flush();
        // A flush calls off a pending drain, and in the other rounds there was none to finish.
        EXPECT_FALSE(client->finishDrain());

        // Pictures that came out before the flush are legitimate, but not part of the comparison.
        client.outputs.clear();
        client.feed(after);
        EXPECT_TRUE(client->drain());
        EXPECT_EQ(client.pictures(), after.pictures);
    }
}

TEST_F(DecodeSession, FollowsChangesOfSizeAndDepth) {
    for (const auto& [component, codec] :
         {std::pair{kAvc, VideoCodec::H264}, {"c2.crv.hevc.decoder", VideoCodec::Hevc}}) {
        SCOPED_TRACE(component);
        Stream stream = makeStream({.codec = codec, .frames = 5, .bFrames = 2});
        // The first change only crops, so it keeps the buffers.
        stream.append(makeStream({.codec = codec, .width = 126, .height = 94, .frames = 3}))
            .append(makeStream({.codec = codec, .width = 320, .height = 180, .frames = 4, .bFrames = 2}))
            .append(makeStream({.codec = codec, .width = 320, .height = 180, .bitDepth = 10, .frames = 3}))
            .append(makeStream({.codec = codec, .frames = 1}));
        // The calls are counted below for one codec at a time.
        emulator::clearRecords();
        Client client(mPlugin, component);
        client->start();
        client.feed(stream);
        EXPECT_TRUE(client->drain());

        EXPECT_EQ(client.pictures(), stream.pictures);
        // The first set-up and the four changes that were appended.
        EXPECT_EQ(client->counts().reconfigurations, 5u);
        const auto isOutputStart = [](const auto& call) { return call.type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE; };
        // One less than the reconfigurations, since the change that only crops does not restart
        // the capture queue.
        EXPECT_EQ(std::ranges::count_if(emulator::calls(VIDIOC_STREAMON), isOutputStart), 4);
    }
}

TEST_F(DecodeSession, StartsAgainAfterAStopInMidStream) {
    const Stream first = makeStream({.frames = 12, .bFrames = 2});
    const Stream second = makeStream({.width = 176, .height = 144, .frames = 4});
    Client client(mPlugin, kAvc);
    // The same component goes through both rounds: it restarts first with the stream that was cut
    // off, then with one of another size.
    for (const Stream* next : {&first, &second}) {
        client->start();
        client.feed(first);
        // Stopped without a drain, with inputs possibly still in the device.
        client->stop();

        client.outputs.clear();
        client->start();
        client.feed(*next);
        EXPECT_TRUE(client->drain());
        EXPECT_EQ(client.pictures(), next->pictures);
        client->stop();
    }
}

TEST_F(DecodeSession, AnInputThatCannotBeDecodedIsDroppedAndTheRestGoesOn) {
    const Stream stream = makeStream({.frames = 4});
    Client client(mPlugin, kAvc);
    client->start();
    // A run of 0x55 holds no start code, so there is no unit in it to decode. It must cost one
    // dropped input and none of the pictures that follow.
    client->queue(client->makeBitstream(Bytes(100, 0x55)));
    client.feed(stream);
    EXPECT_TRUE(client->drain());
    EXPECT_EQ(client.pictures(), stream.pictures);
    EXPECT_EQ(client->counts().dropped, 1u);
}

TEST_F(DecodeSession, AFencedOutputIsDeliveredOnlyWithItsPixels) {
    const Stream stream = makeStream({.frames = 30});
    // The device keeps back every output from the first on, until the release.
    emulator::setScript({.holdOutputsFrom = 0});
    Client client(mPlugin, kLowLatencyAvc, {.maxInputsInFlight = 1});
    client.set({"crv-ext-output-sw-fence-enable=1"});
    client->start();
    // With one input in flight, the second is taken only when the first output has been announced.
    client.feed(stream, 0, 2);
    // The second input was taken, so the first output has been announced, and yet it must not
    // reach the client while its fence is open.
    EXPECT_THAT(client.outputs, testing::IsEmpty());

    emulator::release();
    // Goes on from packet 2, as the first two are already in.
    client.feed(stream, 2);
    EXPECT_TRUE(client->drain());
    EXPECT_EQ(client.pictures(), stream.pictures);
    EXPECT_THAT(client.outputs, Each(Field(&Received::hasFences, true)));
}

TEST_F(DecodeSession, EarlyNotificationTellsItsLineCountWithEachOutput) {
    const Stream stream = makeStream({.width = 128, .height = 640, .frames = 3});
    Client client(mPlugin, kLowLatencyAvc, {.maxInputsInFlight = 1});
    client.set({"crv-ext-output-sw-fence-enable=1", "crv-ext-dec-picture-order=1", "0x8200c051=02000000"});
    client->start();
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        client.feed(stream, i, i + 1);
        // Waiting after each packet ties the output to its input and lets the size check below
        // name the first one missing.
        client->awaitOutputs();
        ASSERT_EQ(client.outputs.size(), i + 1);
        // Half of the height, rounded up to a multiple of 256.
        EXPECT_EQ(client.outputs[i].infos[C2VideoEarlyNotifyLineCountInfo::output::kIndex], (Bytes{0, 2, 0, 0}));
    }
    EXPECT_EQ(client.pictures(), stream.pictures);
}

TEST_F(DecodeSession, SixteenRunSideBySide) {
    // Keeps sixteen decoders from starting a set of threads each.
    const ScopedEnvironment threads("KV2_EMULATOR_THREADS", "1");
    const Stream stream = makeStream({.frames = 10, .bFrames = 2});
    // Declared last, so the threads are joined before the stream and the environment that they use
    // go away.
    std::vector<std::jthread> clients;
    for (int i = 0; i < 16; ++i) {
        clients.emplace_back([&] {
            Client client(mPlugin, kAvc);
            client->start();
            client.feed(stream);
            client->drain();
            EXPECT_EQ(client.pictures(), stream.pictures);
        });
    }
}

}  // namespace
}  // namespace kv2::test
