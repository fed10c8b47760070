// Sessions on the null engine, as a client sees them.
#include <poll.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "V4l2Client.h"
#include "ZdrvFrameLayout.h"

namespace kv2::test {
namespace {

using namespace v4l2;
using emulator::Payload;
using emulator::Script;
using testing::ElementsAre;
using testing::IsEmpty;

// Marks the tag of an output that more outputs of the same input will follow: an input tagged 2
// with two outputs gives 2 | kPending and then 2.
constexpr uint64_t kPending = kTagInputPending;

// Field may be a member pointer or a callable, as std::invoke takes both. The reference is
// stripped from the result type because a vector cannot hold references; the values are copies, so
// items may be a temporary.
template <typename Item, typename Field>
auto each(const std::vector<Item>& items, Field field) {
    std::vector<std::remove_cvref_t<std::invoke_result_t<Field, const Item&>>> values;
    for (const Item& item : items) values.push_back(std::invoke(field, item));
    return values;
}

class ProtocolTest : public testing::Test {
protected:
    explicit ProtocolTest(const char* node) : client(node) {}

    // Hands the script over before the client starts, so a test fills in script first and calls
    // this afterwards.
    void start() {
        emulator::setScript(script);
        client.start();
    }
    /// Inputs are tagged 1, 2, 3 and stamped with a thousand times their tag.
    void feed(int count) {
        // nextTag runs on through flushes, drains and restarts: feed(5) followed by feed(1) sends
        // tags 1 to 5 and then 6.
        for (int i = 0; i < count; ++i, ++nextTag)
            client.feed({.bytes = {1}, .tag = nextTag, .timestamp = int64_t(nextTag) * 1000});
    }
    // count is the total in client.outputs, not the number still to come. After one output,
    // awaitOutputs(3) waits for two more.
    void awaitOutputs(size_t count) {
        client.pumpUntil([&] { return client.outputs.size() >= count; });
    }
    std::vector<uint64_t> tags() const { return each(client.outputs, &V4l2Client::Buffer::tag); }
    // Returns whole tags, so a pending output would show up with its kPending bit.
    std::vector<uint64_t> tagsFlagged(uint32_t flag) const {
        std::vector<uint64_t> found;
        for (const V4l2Client::Buffer& output : client.outputs) {
            if (output.flags & flag) found.push_back(output.tag);
        }
        return found;
    }

    // Declared ahead of the client, so the device scope begins before the client opens its node
    // and ends after the client has closed it.
    emulator::Scope device;
    Script script;
    V4l2Client client;
    uint64_t nextTag = 1;
};

struct Decoding : ProtocolTest {
    Decoding() : ProtocolTest(kZdrvDecoderNode) {}

    // Makes the returned inputs carry the payloads that the fence and slice tests read from them.
    // Both tests call it before start().
    void enableFences() {
        client.setControl(V4L2_CID_MPEG_ZDRV_METADATA_OUTBUF_FENCE, 0x9);
        client.setControl(V4L2_CID_MPEG_ZDRV_METADATA_PICTURE_TYPE, 0x9);
        client.setControl(V4L2_CID_MPEG_ZDRV_METADATA_BUFFER_TAG, 0xd);
    }
};

struct Encoding : ProtocolTest {
    Encoding() : ProtocolTest(kZdrvEncoderNode) {}
};

/// With the end of a sequence as an event, and as a LAST buffer.
struct DecodingEitherWay : Decoding, testing::WithParamInterface<bool> {
    // Set in the constructor, so the choice is made before a test starts streaming.
    DecodingEitherWay() { client.setControl(V4L2_CID_MPEG_ZDRV_LAST_FLAG_EVENT_ENABLE, GetParam()); }
};
INSTANTIATE_TEST_SUITE_P(Emulator, DecodingEitherWay, testing::Bool());

TEST_P(DecodingEitherWay, ADrainSurvivesTheSourceChangesAheadOfIt) {
    script.delay = 2;
    // Frames count from 0, so the change comes with the input tagged 3. The visible height of 476
    // differs from the coded 480 to tell the two apart below.
    script.frames[2].change = {.width = 640, .height = 480, .visible = {0, 0, 640, 476}, .bitDepth = 10};
    // The same change again on the next picture: it alters nothing, yet it is announced as a
    // source change of its own.
    script.frames[3].change = script.frames[2].change;
    start();
    feed(5);
    client.drain();

    // One change for the start of the stream, one at picture 3 and one at picture 4. The drain was
    // requested before the client had answered them all and still has to deliver all five
    // pictures.
    EXPECT_EQ(client.sourceChanges, 3);
    EXPECT_THAT(tags(), ElementsAre(1, 2, 3, 4, 5));
    EXPECT_THAT(each(client.outputs, [](const auto& output) { return output.visible.height; }),
                ElementsAre(240, 240, 476, 476, 476));
    EXPECT_EQ(client.outputs[4].timestamp, 5000);
    // Ten bits turn the output into P010, and its size follows from the coded height of 480, not
    // the visible 476.
    EXPECT_EQ(client.outputs[4].bytes.size(), FrameLayout::Of(V4L2_PIX_FMT_P010, 640, 480).size);
    EXPECT_EQ(client.format(kIn).width, 640u);
    EXPECT_EQ(client.poll(0), 0);

    // The drained session takes new input without being stopped and set up again.
    feed(1);
    client.drain();
    EXPECT_EQ(tags().back(), 6u);
    EXPECT_EQ(client.endsOfStream, 2);
}

TEST_P(DecodingEitherWay, AFlushCancelsADrainAndResumesADrainedSession) {
    // Output 0 gets through and later ones are held, so pictures 2 and 3 are still inside when the
    // STOP and the flush arrive.
    script.holdOutputsFrom = 1;
    start();
    feed(3);
    awaitOutputs(1);
    ASSERT_EQ(client.sendStop(), 0);
    client.flush();
    emulator::release();
    feed(1);
    ASSERT_EQ(client.sendStop(), 0);
    // The first drain was cancelled, so the end counted here belongs to the second one. Had the
    // flush left the first drain alive, the total further down would be 2.
    client.pumpUntil([&] { return client.endsOfStream == 1; });

    // A STOP in a session that is already drained is accepted, but brings no second end of stream.
    EXPECT_EQ(client.sendStop(), 0);
    client.flush();
    feed(1);
    // Three in total: 1 from before the first flush, 4 from the drain and 5 after the second
    // flush. Tags 2 and 3 went with the first flush, and neither flush made the device announce
    // the source again.
    awaitOutputs(3);
    EXPECT_THAT(tags(), ElementsAre(1, 4, 5));
    EXPECT_EQ(client.endsOfStream, 1);
    EXPECT_EQ(client.sourceChanges, 1);
}

// Goes past the client's own bookkeeping to see the bare answer of the queue: 0 or an errno. A
// buffer taken this way is not added to client.outputs.
int dequeueOutput(const V4l2Client& client) {
    v4l2_plane plane{};
    v4l2_buffer buffer{.type = kOut, .memory = V4L2_MEMORY_DMABUF, .m = {.planes = &plane}, .length = 1};
    return client.call(VIDIOC_DQBUF, &buffer);
}

/// What a client does once it has taken the LAST buffer of a drain, and how the output queue answers afterwards.
struct AfterTheLast {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*act)(V4l2Client&);
    // Whether poll reports POLLIN once act has run.
    bool readable;
    // The errno of the next VIDIOC_DQBUF. EINVAL means the queue no longer streams, EAGAIN that it
    // streams but has nothing ready, and EPIPE that it is still past its LAST buffer.
    int dequeueError;
};

// clang-format off
const AfterTheLast kAfterTheLast[] = {
    {"START", [](V4l2Client& c) { c.sendStart(); }, false, EAGAIN},
    {"an output stream-off", [](V4l2Client& c) { c.streamOff(kOut); }, false, EINVAL},
    {"an input stream-off", [](V4l2Client& c) { c.streamOff(kIn); }, false, EAGAIN},
    {"a flush", [](V4l2Client& c) { c.flush(); }, false, EAGAIN},
    {"another STOP", [](V4l2Client& c) { c.sendStop(); }, true, EPIPE},
};
// clang-format on

TEST(AfterTheLastBuffer, TheOutputQueueStaysReadableUntilStartOrAStreamOff) {
    const emulator::Scope device;
    for (const char* node : {kZdrvDecoderNode, kZdrvEncoderNode}) {
        for (const AfterTheLast& row : kAfterTheLast) {
            SCOPED_TRACE(std::string(node) + ", " + row.name);
            // A new session for each row, because every act leaves the queue in a state of its
            // own.
            V4l2Client client(node);
            client.start();
            client.feed({.bytes = {1}, .tag = 1});
            ASSERT_EQ(client.sendStop(), 0);
            client.pumpUntil([&] { return client.endsOfStream == 1; });
            // A client that waits in poll wakes, and learns from the EPIPE that the drain is over.
            EXPECT_TRUE(client.poll(0) & POLLIN);
            // The failed dequeue must not use up the drained state: the STOP row expects POLLIN
            // and EPIPE a second time.
            EXPECT_EQ(dequeueOutput(client), EPIPE);

            row.act(client);
            EXPECT_EQ((client.poll(0) & POLLIN) != 0, row.readable);
            EXPECT_EQ(dequeueOutput(client), row.dequeueError);
        }
    }
}

TEST_F(Decoding, TheFirstPictureIsHeldUntilItsSourceChangeIsAnswered) {
    // Script frames count pictures and not configuration, so this is the input tagged 1, although
    // the one tagged 9 goes first.
    script.frames[0].error = true;
    start();
    client.feed({.bytes = {1}, .tag = 9, .codecConfig = true});
    feed(2);
    pollfd event{client.fd(), POLLPRI, 0};
    // Polls without pumping the client, so the source change stays unanswered. Until it is
    // answered the device has taken the configuration and the first picture, and the second
    // picture has to wait.
    ASSERT_EQ(poll(&event, 1, 20'000), 1);
    EXPECT_THAT(emulator::inputs(), ElementsAre(testing::Field(&emulator::Input::codecConfig, true),
                                                testing::Field(&emulator::Input::codecConfig, false)));

    client.drain();
    // The inputs come back in the order they were fed: configuration, the bad picture, the good
    // one. The bad picture is flagged on its input and yields no output.
    EXPECT_THAT(each(client.returnedInputs, [](const auto& input) { return bool(input.flags & V4L2_BUF_FLAG_ERROR); }),
                ElementsAre(false, true, false));
    EXPECT_THAT(tags(), ElementsAre(2));

    client.stop();
    client.start();
    feed(1);
    client.drain();
    // A stop and a new start make the device announce its source again, even though the stream is
    // the same.
    EXPECT_EQ(client.sourceChanges, 2);
}

TEST_F(Decoding, APictureIsTakenOnlyWhileAnOutputBufferIsQueued) {
    script.stream.minBuffers = 2;
    start();
    // The client now holds on to what it dequeues, so the device runs out of output buffers after
    // two pictures.
    client.keepsOutputs = true;
    feed(2);
    awaitOutputs(2);
    // Both output buffers are the client's now. Configuration needs none.
    client.feed({.bytes = {1}, .tag = 9, .codecConfig = true});
    feed(2);
    // Idle means the device has taken all it can. Without the wait, a picture missing from the
    // list could merely be late.
    ASSERT_TRUE(emulator::waitUntil(emulator::isIdle));
    const auto taken = [] { return each(emulator::inputs(), &emulator::Input::tag); };
    EXPECT_THAT(taken(), ElementsAre(1, 2, 9));

    // Cleared before the buffers go back, so that the outputs that follow are returned as well;
    // two buffers have to serve pictures 3 and 4.
    client.keepsOutputs = false;
    client.giveBackOutputs();
    client.drain();
    EXPECT_THAT(taken(), ElementsAre(1, 2, 9, 3, 4));
    EXPECT_THAT(tags(), ElementsAre(1, 2, 3, 4));
}

TEST_F(Decoding, AnInputWithNoBytesUsedIsTakenAsItsWholePlane) {
    start();
    client.feed({.bytes = {7, 8, 9}, .tag = 1});
    client.drain();
    // The same buffer again, as a client that fills nothing in it sends it.
    client.feed({.tag = 2});
    // Drained before and after, so the buffer is back with the client when the second input needs
    // one.
    client.drain();

    const std::vector<emulator::Input> inputs = emulator::inputs();
    ASSERT_EQ(inputs.size(), 2);
    // The old bytes can only be found again if the second input reuses the first one's buffer, so
    // this has to hold for the checks that follow.
    EXPECT_EQ(inputs[1].index, inputs[0].index);
    EXPECT_EQ(inputs[1].size, 3);
    EXPECT_THAT(inputs[1].bytes, ElementsAre(7, 8, 9));
}

TEST_F(Decoding, AnEventThatIsNotSubscribedIsNotDelivered) {
    script.stream = {.width = 640, .height = 480};
    start();
    v4l2_event_subscription change{.type = V4L2_EVENT_SOURCE_CHANGE};
    // Comes after start(), so that no subscription made while starting can undo it.
    ASSERT_EQ(client.call(VIDIOC_UNSUBSCRIBE_EVENT, &change), 0);
    feed(1);
    // The new width shows that the source change has taken place, so the missing event is neither
    // late nor still to come.
    ASSERT_TRUE(emulator::waitUntil([] { return emulator::format(kOut).fmt.pix_mp.width == 640; }));

    pollfd entry{client.fd(), POLLPRI, 0};
    EXPECT_EQ(poll(&entry, 1, 0), 0);
    v4l2_event event{};
    EXPECT_EQ(client.call(VIDIOC_DQEVENT, &event), ENOENT);
}

TEST_F(Decoding, ScriptedOutputsCarryTheirFlagsTagsAndEnabledPayloads) {
    const Payload concealed = Payload::Of(METADATA_CONCEALED_MB_COUNT, 7u);
    // Only the concealed count is enabled here. The interlace payload scripted beside it is not,
    // and so must be absent from the output.
    client.setControl(V4L2_CID_MPEG_ZDRV_METADATA_CONCEALED_MB_COUNT, 0x11);
    script.output(0) = {.error = true, .payloads = {concealed, Payload::Of(METADATA_INTERLACE, 4u)}};
    script.frames[1].outputs.resize(2);
    // Picture 3 has no output of its own, and the output of picture 4 is paired with it. One
    // buffer serves both: it carries tag 3, with tag 4 in a second tag payload.
    script.frames[2].outputs.clear();
    script.output(3).paired = true;
    // Nothing is paired with picture 5, so its tag comes back during the drain, after 6 and in an
    // empty buffer.
    script.frames[4].outputs.clear();
    start();
    feed(6);
    client.drain();

    EXPECT_THAT(tags(), ElementsAre(1, 2 | kPending, 2, 3, 6, 5));
    EXPECT_THAT(tagsFlagged(V4L2_BUF_FLAG_ERROR), ElementsAre(1));
    EXPECT_THAT(client.outputs[0].payloads, ElementsAre(testing::_, concealed));
    EXPECT_EQ(client.outputs[3].payloads.at(1), (Payload{METADATA_BUFFER_TAG, {4, 0, 0, 0, 0, 0, 0, 0}, 2}));
    EXPECT_THAT(client.outputs[5].bytes, IsEmpty());
}

TEST_F(Decoding, ReportsTheReorderDepthAheadOfTheReferences) {
    client.setControl(V4L2_CID_MPEG_ZDRV_METADATA_BUFFER_TAG, 0x5);
    // Enabled before the reorder depth, yet expected after it: the order of the payloads does not
    // follow the order of the controls.
    client.setControl(V4L2_CID_MPEG_ZDRV_METADATA_DPB_TAG_LIST, 0x11);
    client.setControl(V4L2_CID_MPEG_ZDRV_METADATA_MAX_NUM_REORDER_FRAMES, 0x11);
    script.reorderDepth = 3;
    script.references = 2;
    start();
    EXPECT_EQ(client.control(V4L2_CID_MPEG_ZDRV_METADATA_BUFFER_TAG), 0x13);
    feed(3);
    client.drain();

    // References are named by the tags of output buffers, which are kOutputTag plus a number, and
    // not by the tags of the inputs.
    const uint64_t references[] = {V4l2Client::kOutputTag + 2, V4l2Client::kOutputTag + 1};
    // The third output is the first with two pictures before it, as many as references asks for.
    // The reorder depth sits in the upper half of its word: 3 << 16 is 0x30000.
    EXPECT_THAT(client.outputs.at(2).payloads,
                ElementsAre(testing::_, Payload::Of(METADATA_MAX_NUM_REORDER_FRAMES, 3u << 16),
                            Payload::Of(METADATA_DPB_TAG_LIST, references)));
}

TEST_F(Decoding, AFenceIsAnnouncedWithTheInputAndSignalledWithThePixels) {
    enableFences();
    // Holds the very first output, so the input comes back while its pixels are still outstanding.
    script.holdOutputsFrom = 0;
    start();
    feed(1);
    client.pumpUntil([&] { return !client.returnedInputs.empty(); });
    const V4l2Client::Buffer input = client.returnedInputs[0];
    EXPECT_EQ(input.payload(METADATA_PICTURE_TYPE)->as<uint32_t>(), kMetaPictureIdr);

    // The id has to be set first: reading the second control then gives a descriptor for that
    // fence.
    client.setControl(V4L2_CID_MPEG_ZDRV_SW_FENCE_ID, input.payload(METADATA_FENCE)->as<int32_t>());
    pollfd fence{client.control(V4L2_CID_MPEG_ZDRV_SW_FENCE_FD), POLLIN, 0};
    EXPECT_EQ(poll(&fence, 1, 0), 0);
    emulator::release();
    awaitOutputs(1);
    EXPECT_EQ(poll(&fence, 1, 0), 1);
    // The returned input already named the output buffer that its picture would land in.
    EXPECT_EQ(input.payload(METADATA_BUFFER_TAG)->as<uint64_t>(), V4l2Client::kOutputTag + client.outputs[0].index);
    // The descriptor belongs to whoever asked for it, so the test closes it.
    close(fence.fd);
}

TEST_F(Decoding, SlicesGatherUntilTheMarkTheNextTimestampOrADrain) {
    enableFences();
    client.setControl(V4L2_CID_MPEG_VIDEO_DECODER_SLICE_INTERFACE, 1);
    start();
    // Inputs 1 to 3 share timestamp 0. Input 1 has no mark, so it waits and is joined by 2, whose
    // mark ends the picture.
    client.feed({.tag = 1});
    client.feed({.tag = 2, .payloads = {Payload::Of(METADATA_PICTURE_TYPE, kMetaPictureEnd)}});
    client.feed({.tag = 3});
    // The new timestamp ends the picture of input 3, and the drain ends that of input 4. That
    // makes three pictures from four inputs, each with the tag of its last slice.
    client.feed({.tag = 4, .timestamp = 1});
    client.drain();

    EXPECT_THAT(tags(), ElementsAre(2, 3, 4));
    const auto type = [](const V4l2Client::Buffer& input) {
        return input.payload(METADATA_PICTURE_TYPE)->as<uint32_t>();
    };
    // The 0 belongs to input 1, which completed no picture; the other three each completed one.
    EXPECT_THAT(each(client.returnedInputs, type), ElementsAre(0, 0x81, 0x82, 0x82));
}

TEST(Formats, OnlyAnEncodersCodedFormatsHaveAFrameIntervalOfTheirOwn) {
    const emulator::Scope device;
    const struct {
        const char* node;
        uint32_t type;
        uint32_t flags;
    } kQueues[] = {
        {kZdrvEncoderNode, kOut, V4L2_FMT_FLAG_COMPRESSED | V4L2_FMT_FLAG_ENC_CAP_FRAME_INTERVAL},
        {kZdrvEncoderNode, kIn, 0},
        {kZdrvDecoderNode, kIn, V4L2_FMT_FLAG_COMPRESSED},
        {kZdrvDecoderNode, kOut, 0},
    };
    for (const auto& queue : kQueues) {
        SCOPED_TRACE(testing::Message() << queue.node << " type " << queue.type);
        const V4l2Client client(queue.node);
        v4l2_fmtdesc entry{.type = queue.type};
        while (client.call(VIDIOC_ENUM_FMT, &entry) == 0) {
            EXPECT_EQ(entry.flags, queue.flags) << "format " << entry.index;
            // Starts from a fresh entry, so flags left over from the previous format cannot
            // satisfy the check.
            entry = {.index = entry.index + 1, .type = queue.type};
        }
        // The loop ends on the first index refused, which is the number of formats. Without this
        // check a queue that offers none would pass unnoticed.
        EXPECT_GT(entry.index, 0U);
    }
}

TEST_F(Encoding, TheHeaderComesOnceAndKeyFramesFollowTheControls) {
    // With a size of 2, two frames follow a key frame before the next: 1 is a key frame, then 4.
    // Frame 5 is forced, and 7 comes too early for the size but is the first after a drain.
    client.setControl(V4L2_CID_MPEG_VIDEO_GOP_SIZE, 2);
    start();
    feed(4);
    client.setControl(V4L2_CID_MPEG_VIDEO_FORCE_KEY_FRAME, 1);
    feed(2);
    client.drain();
    feed(1);
    client.drain();

    // The header goes out ahead of frame 1 and is not repeated after the drain. Its buffer is not
    // flagged as a key frame.
    EXPECT_THAT(tags(), ElementsAre(1 | kPending, 1, 2, 3, 4, 5, 6, 7));
    EXPECT_THAT(tagsFlagged(V4L2_BUF_FLAG_KEYFRAME), ElementsAre(1, 4, 5, 7));
    // A copy, because the outputs are cleared before the header is compared again.
    const std::vector<uint8_t> header = client.outputs[0].bytes;
    EXPECT_EQ(client.outputs[0].payload(METADATA_SEQ_HEADER_NAL)->bytes, header);

    client.stop();
    client.outputs.clear();
    client.setControl(V4L2_CID_MPEG_VIDEO_HEADER_MODE, V4L2_MPEG_VIDEO_HEADER_MODE_JOINED_WITH_1ST_FRAME);
    client.start();
    feed(2);
    client.drain();
    EXPECT_THAT(tags(), ElementsAre(8, 9));
    EXPECT_EQ(client.outputs[0].payload(METADATA_SEQ_HEADER_NAL)->bytes, header);
    // The second frame has no header, so its size stands for that of a bare frame.
    EXPECT_EQ(client.outputs[0].bytes.size(), header.size() + client.outputs[1].bytes.size());
}

TEST_F(Encoding, ARequestsControlsApplyWithItsFrame) {
    const emulator::Control bitrate{V4L2_CID_MPEG_VIDEO_BITRATE, 4'000'000};
    client.useRequests = true;
    // Keeps the second input from being processed, which leaves time to look at the control while
    // the request is queued.
    script.holdInputsFrom = 1;
    start();
    feed(1);
    client.feed({.tag = 2, .controls = {bitrate}});
    // The two outputs are the header and frame 1.
    awaitOutputs(2);
    // Queuing the request must not touch the control; the new value shows once the frame has been
    // let through.
    EXPECT_EQ(client.control(bitrate.id), 20'000'000);

    emulator::release();
    client.drain();
    EXPECT_EQ(client.control(bitrate.id), bitrate.value);
    EXPECT_THAT(emulator::inputs().at(1).controls, ElementsAre(bitrate));
}

TEST_F(Encoding, TheOutputFollowsCropAndComposeButATileIsAsSet) {
    const auto outputSize = [&] { return std::pair(client.format(kOut).width, client.format(kOut).height); };
    // The odd width is rounded up to 1280 and the format that is not offered becomes NV12.
    client.setFormat(kIn, V4L2_PIX_FMT_YUYV, 1279, 720);
    EXPECT_EQ(client.format(kIn).pixelformat, V4L2_PIX_FMT_NV12);
    client.setFormat(kOut, V4L2_PIX_FMT_HEVC, 128, 128);
    EXPECT_EQ(outputSize(), std::pair(1280u, 720u));
    client.setSelection(V4L2_SEL_TGT_CROP, {16, 16, 1000, 600});
    EXPECT_EQ(outputSize(), std::pair(1000u, 600u));
    // A compose height of 2000 cannot exceed the crop, so it comes down to 600.
    client.setSelection(V4L2_SEL_TGT_COMPOSE, {0, 0, 640, 2000});
    EXPECT_EQ(outputSize(), std::pair(640u, 600u));

    // For this format the size asked for is kept, as that of a tile. A picture of 640x600 needs
    // two tiles of 512 each way, four in all. With the header that makes five outputs, and the
    // last is the one without kPending.
    client.setFormat(kOut, V4L2_PIX_FMT_HEIC, 512, 512);
    EXPECT_EQ(client.format(kIn).width, 1280u);
    start();
    feed(1);
    client.drain();
    EXPECT_THAT(tags(), ElementsAre(1 | kPending, 1 | kPending, 1 | kPending, 1 | kPending, 1));
}

TEST_F(Encoding, EachSubFrameHasItsOwnMetadataAndBadMetadataIsIgnored) {
    // Rows are 32-bit words. In the first, the tag entry names 8 bytes at offset 64, which are
    // words 16 and 17: a 5 with the top bit set above it, so 5 | kPending. In the second, the
    // offset plus 8 would wrap round to 4 in 32 bits; the entry must be ignored, and the tag is 0.
    const std::vector<std::vector<uint32_t>> subFrames = {
        {1, 72, 0, 0, 0, 0, 0, 0, METADATA_BUFFER_TAG, 8, 0, 64, 0, 0, 0, 0, 5, 0x80000000},
        {UINT32_MAX, 0, 0, 0, 0, 0, 0, 0, METADATA_BUFFER_TAG, 8, 0, UINT32_MAX - 3},
        {1, 72, 0, 0, 0, 0, 0, 0, METADATA_BUFFER_TAG, 8, 0, 64, 0, 0, 0, 0, 5, 0},
    };
    start();
    // An ordinary frame goes first to get the header out of the way, and its outputs are dropped,
    // so three sub-frames give exactly three outputs.
    feed(1);
    client.drain();
    client.outputs.clear();
    client.setControl(V4L2_CID_MPEG_ZDRV_SUPERFRAME, 3);
    // One metadata buffer serves the whole superframe, with the block of sub-frame i at i *
    // stride.
    const size_t stride = client.bufferSize(kInMeta);
    const DmaBuffer metadata(3 * stride);
    for (size_t i = 0; i < 3; ++i)
        std::memcpy(&metadata.bytes()[i * stride], subFrames[i].data(), subFrames[i].size() * 4);
    const DmaBuffer pixels(client.bufferSize(kIn));
    v4l2_plane plane{.m = {.fd = pixels.fd()}};
    v4l2_buffer frame{.type = kIn, .memory = V4L2_MEMORY_DMABUF, .m = {.planes = &plane}, .length = 1};
    v4l2_buffer meta{.type = kInMeta, .memory = V4L2_MEMORY_DMABUF, .m = {.fd = metadata.fd()}};
    // The frame goes first: it has to wait for its metadata.
    ASSERT_EQ(client.call(VIDIOC_QBUF, &frame), 0);
    ASSERT_EQ(client.call(VIDIOC_QBUF, &meta), 0);

    client.drain();
    EXPECT_THAT(tags(), ElementsAre(5 | kPending, 0, 5));
}

}  // namespace
}  // namespace kv2::test
