/*
 * Encodes frames of a generated clip through the plug-in, decodes the result again and compares it
 * with the clip. The clip's frame number runs on over drains, flushes and stops, so the expected
 * range tells which frames were lost on purpose. The string of picture types shows where the
 * encoder began anew: K for a key frame, P and B for the others. For settings that the pictures do
 * not show, the tests read the controls, inputs and formats that the emulator recorded. Scripts
 * that hold inputs have to be released before a drain can finish.
 */
#include <barrier>
#include <thread>

#include "KV2V4l2Encoder.h"
#include "MediaTypes.h"
#include "SessionFixture.h"

namespace kv2::test {
namespace {

using testing::Contains;

using EncodeSession = SessionTest;

constexpr char kAvc[] = "c2.crv.avc.encoder";
constexpr char kHevc[] = "c2.crv.hevc.encoder";
// In decibels: low enough for the loss of coding, high enough to catch a wrong or shifted frame.
constexpr double kGoodPsnr = 35;

/// Expects the bitstream to be the `count` frames of the clip from `first` on.
Decoded expectClip(const Client& client, VideoCodec codec, uint32_t first, uint32_t count) {
    // Decodes the outputs collected so far as one stream, so they have to begin with the codec
    // header.
    Decoded decoded = decodePackets(codec, client.bitstream());
    EXPECT_EQ(decoded.pictures.size(), count);
    // Runs over what was decoded rather than over `count`, so that a missing frame is reported
    // above and not read here.
    for (uint32_t i = 0; i < decoded.pictures.size(); ++i) {
        EXPECT_GT(psnr(decoded.pictures[i], client.clipFrame(first + i)), kGoodPsnr) << "frame " << first + i;
    }
    return decoded;
}

TEST_F(EncodeSession, EveryVideoEncoderCodesEachFrameAndLeavesNothingBehind) {
    const size_t descriptors = openDescriptorCount();
    size_t encoders = 0;
    for (const auto& [entry, factory] : mPlugin.codecs()) {
        // HEIC splits a frame into tiles and has a test of its own.
        if (entry.kind != ComponentKind::Encoder || entry.outputMediaType == kMediaTypeHeic) continue;
        SCOPED_TRACE(entry.name);
        ++encoders;
        Client client(mPlugin, entry.name);
        // Neither side is a multiple of 16, so the coded size is larger than the picture and the
        // stream has to carry the crop.
        client.describeClip(150, 130);
        client->start();
        EXPECT_EQ(emulator::control(V4L2_CID_MPEG_ZDRV_SECURE), entry.name.ends_with(".secure") ? 1 : 0);
        client.feedFrames(5);
        ASSERT_TRUE(client->drain());

        const VideoCodec codec = entry.outputMediaType == kMediaTypeAvc ? VideoCodec::H264 : VideoCodec::Hevc;
        EXPECT_EQ(expectClip(client, codec, 0, 5).types, "KPPPP");
        for (size_t i = 0; i < client.outputs.size(); ++i) {
            EXPECT_EQ(client.outputs[i].index, i);
            EXPECT_EQ(client.outputs[i].timestamp, static_cast<int64_t>(i) * kFrameTime);
            // The codec header comes as a parameter of the first output and is not repeated.
            EXPECT_EQ(client.outputs[i].infos.contains(C2StreamInitDataInfo::output::kIndex), i == 0);
        }
    }
    EXPECT_EQ(encoders, 5u);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST_F(EncodeSession, HeicYieldsAnOutputForEachTile) {
    Client client(mPlugin, "c2.crv.heic.encoder");
    // Tiles are 512 on a side: a width of 640 takes two of them, a height of 256 takes one.
    client.describeClip(640, 256);
    client->start();
    client.feedFrame();
    ASSERT_TRUE(client->drain());

    ASSERT_EQ(client.outputs.size(), 2u);
    // Both tiles answer the same input, and the flag on the first says that more is to come for
    // it.
    EXPECT_EQ(client.outputs[0].flags, BufferFlag::KeyFrame | BufferFlag::InputPending);
    EXPECT_EQ(client.outputs[1].flags & BufferFlag::InputPending, 0u);
    const Decoded tiles = decodePackets(VideoCodec::Hevc, client.bitstream());
    ASSERT_EQ(tiles.types, "KK");
    const Picture image = client.clipFrame(0);
    for (uint32_t column : {0, 1}) {
        const Picture& tile = tiles.pictures[column];
        ASSERT_EQ(std::pair(tile.width, tile.height), std::pair(512u, 512u));
        // The second tile covers columns 512 to 1023, of which the image fills 128. The samples
        // stay below that: the last one lies at column 512 + 110 = 622. Coding is lossy, hence the
        // tolerance.
        for (uint32_t at : {10, 60, 110}) {
            EXPECT_NEAR(tile.planes[at * 512 + at], image.planes[at * 640 + column * 512 + at], 8);
        }
    }
}

TEST_F(EncodeSession, CodesTenBitsWithBFrames) {
    Client client(mPlugin, kHevc);
    client.describeClip(128, 128, 10);
    client.set({"0x52012004=04000000000000000c00000001000000"});
    client->start();
    client.feedFrames(7);
    ASSERT_TRUE(client->drain());

    const Decoded decoded = expectClip(client, VideoCodec::Hevc, 0, 7);
    EXPECT_EQ(decoded.profile, "Main 10");
    EXPECT_THAT(decoded.types, Contains('B'));
    for (const Received& output : client.outputs) {
        // With B-frames the outputs come in coding order, so the timestamp is checked against the
        // index of the input and not against the position.
        EXPECT_EQ(output.timestamp, static_cast<int64_t>(output.index) * kFrameTime);
    }
}

TEST_F(EncodeSession, GoesOnAfterADrainAFlushAndAStop) {
    Client client(mPlugin, kAvc);
    client.describeClip(128, 128);
    client->start();
    EXPECT_TRUE(client->drain(host::Session::DrainBy::Marker)) << "before any input";
    client.feedFrames(3);
    EXPECT_TRUE(client->drain());
    client.feedFrames(3);
    EXPECT_TRUE(client->drain(host::Session::DrainBy::Marker));
    // Frame 3 is a key frame, because the drain after frame 2 ended the sequence.
    EXPECT_EQ(expectClip(client, VideoCodec::H264, 0, 6).types, "KPPKPP");

    // A flush brings no new header, so the first output stays to supply it.
    const Bytes header = client.outputs[0].infos.at(C2StreamInitDataInfo::output::kIndex);
    // Frames 6 to 8 go to the flush, so the next ones fed are 9 to 11.
    client.feedFrames(3);
    client->flush();
    // Drops whatever frames 6 to 8 still yielded along with the earlier output, and leaves an
    // entry that holds nothing but the header for the decoder.
    client.outputs = {{.bitstream = header}};
    client.feedFrames(3);
    EXPECT_TRUE(client->drain());
    EXPECT_EQ(expectClip(client, VideoCodec::H264, 9, 3).types, "KPP");

    // Frames 12 to 14 are given up by the stop, and the restart begins with 15.
    client.feedFrames(3);
    client->stop();
    // Unlike after the flush, no header is kept: the new start has to supply one for the new size.
    client.outputs.clear();
    client.describeClip(160, 144);
    client->start();
    client.feedFrames(3);
    EXPECT_TRUE(client->drain());
    EXPECT_EQ(expectClip(client, VideoCodec::H264, 15, 3).types, "KPP");
}

TEST_F(EncodeSession, TuningsTakeEffectWithTheirOwnFrame) {
    // With the inputs held, a tuning that did not wait for its frame would reach an earlier one.
    emulator::setScript({.holdInputsFrom = 0});
    Client client(mPlugin, kAvc);
    client.describeClip(128, 128);
    client->start();
    client.feedFrames(2);
    client.feedFrame({"coding.request-sync-frame=1"});
    client.feedFrame({"coded.bitrate=3000000"});
    client.feedFrame();
    client.feedFrame({"coding.request-sync-frame=1"});
    emulator::release();
    ASSERT_TRUE(client->drain());

    // Key frames at 2 and 5 are the requested ones, and the one at 0 opens the stream. One frame
    // early or late would shift a K.
    EXPECT_EQ(expectClip(client, VideoCodec::H264, 0, 6).types, "KPKPPK");
    const std::vector<emulator::Input> inputs = emulator::inputs();
    ASSERT_EQ(inputs.size(), 6u);
    for (size_t i = 0; i < inputs.size(); ++i) {
        // The controls travel in the same request as the buffer, which is what binds them to that
        // frame.
        EXPECT_TRUE(inputs[i].viaRequest);
        const emulator::Control bitrate{V4L2_CID_MPEG_VIDEO_BITRATE, 3'000'000};
        // Frame 3 carries the new bitrate exactly once, and the other frames do not carry it.
        EXPECT_EQ(std::ranges::count(inputs[i].controls, bitrate), i == 3 ? 1 : 0) << "frame " << i;
    }
}

TEST_F(EncodeSession, ASuperFrameIsCodedAsTheFramesThatItHolds) {
    Client client(mPlugin, kHevc);
    client.describeClip(128, 128);
    client.set({"0xc200c022=03000000"});
    client->start();
    client.feedSuperFrame(3);
    client.feedSuperFrame(3);
    ASSERT_TRUE(client->drain());

    ASSERT_EQ(client.outputs.size(), 6u);
    for (size_t i = 0; i < client.outputs.size(); ++i) {
        // Outputs 0 to 2 answer the first super frame and 3 to 5 the second. All but the last of
        // each three are marked as having more to follow.
        EXPECT_EQ(client.outputs[i].index, i / 3) << "output " << i;
        EXPECT_EQ((client.outputs[i].flags & BufferFlag::InputPending) != 0, i % 3 != 2) << "output " << i;
    }
    expectClip(client, VideoCodec::Hevc, 0, 6);
}

TEST_F(EncodeSession, DolbyVisionGivesEachFrameItsOwnRpuBehindItsPicture) {
    // No codec entry has this media type: a framework that wants it makes the component itself.
    Client client([](const std::shared_ptr<EventHandler>& listener) -> std::unique_ptr<KV2Codec> {
        return std::make_unique<KV2V4l2Encoder>("c2.crv.dv.encoder", 0, "dvE_0", std::string(kMediaTypeDolbyVision), 0,
                                                listener);
    });
    client.describeClip(128, 128);
    client->start();
    // An RPU as a unit of a type that HEVC leaves unspecified (62), which a decoder passes over.
    const auto rpuOf = [](uint8_t frame) { return Bytes{0, 0, 0, 1, 0x7c, 0x01, 0x19, frame, 0x80}; };
    constexpr uint8_t kFrames = 4;
    for (uint8_t frame = 0; frame < kFrames; ++frame) {
        client.feedFrame({}, {C2StreamHdrDynamicMetadataInfo::input::MakeFrom(rpuOf(frame), {})});
    }
    ASSERT_TRUE(client->drain());

    ASSERT_EQ(client.outputs.size(), kFrames);
    for (uint8_t frame = 0; frame < kFrames; ++frame) {
        const Bytes& bitstream = client.outputs[frame].bitstream;
        const Bytes rpu = rpuOf(frame);
        // Larger and not equal: there has to be a picture ahead of the RPU. It also keeps the
        // subtraction below within the buffer.
        ASSERT_GT(bitstream.size(), rpu.size());
        EXPECT_TRUE(std::equal(rpu.begin(), rpu.end(), bitstream.end() - std::ssize(rpu))) << "frame " << +frame;
    }
    // The added units must not disturb the decoding of the pictures.
    expectClip(client, VideoCodec::Hevc, 0, kFrames);
}

TEST_F(EncodeSession, IsConfiguredFromASecondThreadWhileFramesFlow) {
    Client client(mPlugin, kAvc);
    client.describeClip(128, 128);
    client->start();

    // A round beside each frame, so that configuring and queueing overlap from the first frame to the last.
    constexpr uint32_t kFrames = 20;
    // Both loops have to make the same number of rounds, or one thread would wait at the barrier
    // for ever.
    std::barrier together(2);
    std::jthread configurer([&] {
        for (uint32_t round = 0; round < kFrames; ++round) {
            together.arrive_and_wait();
            client->configure(C2StreamBitrateInfo::output({2'000'000 + round}));
            client.set({"algo.rate=60", "algo.priority=0"});
        }
    });
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        together.arrive_and_wait();
        // An exception that left this loop would hang the test: the configurer's destructor joins
        // a thread that still waits at the barrier.
        EXPECT_NO_THROW(client.feedFrame());
    }
    // Joined first, so that the bitrate set next is the last one and can be checked at the end.
    configurer.join();

    client.set({"coded.bitrate=5000000"});
    client.feedFrame();
    ASSERT_TRUE(client->drain());
    expectClip(client, VideoCodec::H264, 0, kFrames + 1);
    EXPECT_EQ(emulator::control(V4L2_CID_MPEG_VIDEO_BITRATE), 5'000'000);
}

TEST_F(EncodeSession, AFractionalFrameRateGetsTheBitrateOfItsWholeNeighbour) {
    // On one thread the encoder codes alike what it is given alike, so that the measure is exact.
    const ScopedEnvironment threads("KV2_EMULATOR_THREADS", "1");
    emulator::reset();
    // The measure needs real coding, since the size of the packets has to follow from the bitrate.
    emulator::selectEngine(emulator::EngineKind::Codec);
    const auto bytesAt = [&](std::string_view rate) {
        Client client(mPlugin, kAvc);
        client.describeClip(320, 240);
        const std::string setting = "coded.frame-rate=" + std::string(rate);
        client.set({setting, "coded.bitrate=300000"});
        client->start();
        // The same 60 frames whatever the rate, so any difference in size comes from the bits
        // allotted to a frame.
        client.feedFrames(60);
        EXPECT_TRUE(client->drain());
        size_t bytes = 0;
        for (const Bytes& packet : client.bitstream()) bytes += packet.size();
        return static_cast<double>(bytes);
    };
    // The same frames, and so nearly the same number of them a second, take nearly the same bits.
    EXPECT_NEAR(bytesAt("29.97") / bytesAt("30"), 1, 0.01);
    EXPECT_NEAR(bytesAt("23.976") / bytesAt("24"), 1, 0.01);
}

TEST_F(EncodeSession, ColorAspectsInMidStreamLoseNoFrame) {
    Client client(mPlugin, kAvc);
    client.describeClip(128, 128);
    client->start();
    client.feedFrames(4);
    const C2ColorAspectsStruct bt2020{.range = C2Color::RANGE_LIMITED,
                                      .primaries = C2Color::PRIMARIES_BT2020,
                                      .transfer = C2Color::TRANSFER_ST2084,
                                      .matrix = C2Color::MATRIX_BT2020};
    // Goes with frame 4, the fifth one, which is where the second K is expected below.
    client.feedFrame({}, {C2StreamColorAspectsInfo::input::Make(bt2020)});
    client.feedFrames(3);
    ASSERT_TRUE(client->drain());

    // The device finishes what it holds before the input restarts with the new colour, and goes on with a key frame.
    EXPECT_EQ(expectClip(client, VideoCodec::H264, 0, 8).types, "KPPPKPPP");
    // For an encoder the V4L2 output queue is the one that takes the raw frames.
    EXPECT_EQ(emulator::format(V4L2_BUF_TYPE_VIDEO_OUTPUT_MPLANE).fmt.pix_mp.colorspace, V4L2_COLORSPACE_BT2020);
}

TEST_F(EncodeSession, QueuesOnlyTheBuffersThatTheDeviceGranted) {
    // The device may grant fewer buffers than are asked for, and an index beyond those granted
    // must not be queued.
    emulator::limitBuffers(6);
    // Held, the first inputs are still listed at the flush, whose stream-off hands their indices out last.
    emulator::setScript({.holdInputsFrom = 0});
    host::SessionOptions options;
    options.maxInputsInFlight = 4;
    Client client(mPlugin, kAvc, std::move(options));
    client.describeClip(128, 128);
    client->start();
    client.feedFrames(4);
    // Gives up frames 0 to 3 while the device still holds them. None has come out yet, so the
    // header arrives with frame 4 and nothing has to be kept for the decoder.
    client->flush();
    emulator::release();
    client.feedFrames(4);
    ASSERT_TRUE(client->drain());
    EXPECT_EQ(expectClip(client, VideoCodec::H264, 4, 4).types, "KPPP");
}

}  // namespace
}  // namespace kv2::test
