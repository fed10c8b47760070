/*
 * Follows an output buffer from the host's pool through the hook onOutputBuffer to the device
 * queue and back as a delivered, dropped or referenced frame. The hook makes the pool refuse or
 * fail, while the emulator's scripts shape the outputs and hold them back. Scripts and limits are
 * in place before start, and device faults are injected after it. Where a test holds outputs, it
 * has to release them before it waits for the stream to finish.
 */
#include <set>

#include "ComponentFixture.h"
#include "Dravik.h"

namespace kv2::test {
namespace {

using emulator::Script;
using testing::ElementsAre;
using testing::UnorderedElementsAreArray;

const Param kReferenceLists{0xD200C03D, Words(34)};
const Param kReorderDepth{0xD200C03F, {0}};
const Param kDropCorrupt{0x9200C038, {1}};
const Param kFences{0xD200C045, {1}};

/// Answers `status` so many times, and lets every later buffer pass.
PoolHook refusing(KV2Status status, uint32_t times) {
    // The lambda counts down its own copy of times. The first comparison keeps the unsigned
    // counter at 0; without it the decrement would wrap and the refusals would begin again.
    return [=](KV2Buffer&) mutable { return times > 0 && times-- > 0 ? status : KV2_OK; };
}

TEST(OutputRoad, APoolWithNothingToGiveIsAskedAgainWithoutSpinning) {
    // Each pool refuses 12 times, and waits is the number of delays expected in the log. Written
    // as 12 / 4 it means one delay in four refusals, so 3; 12 / 5 gives 2; plain 12 means a delay
    // after each refusal. The comma in the text keeps 10000 from matching a longer number.
    const struct {
        KV2Status answer;
        Params session;
        const char* delay;
        size_t waits;
    } kCases[] = {
        {KV2_REFERENCED, {}, "delay of 10000,", 12 / 4},
        {KV2_TIMED_OUT, {{0x60000823, {word(120.0F)}}}, "delay of 10000,", 12 / 5},
        {KV2_TIMED_OUT, {{0x60000823, {word(60.0F)}}}, "delay of 33333,", 12},
    };
    const ScopedMask debug(gC2LogLevel, kLogDebug);
    for (const auto& row : kCases) {
        Hosted codec(kAvcDecoder, row.session);
        codec.onOutputBuffer = refusing(row.answer, 12);
        codec.start();
        codec.queueFrames(0, 1);
        EXPECT_TRUE(codec.waitForOutputs(1).errors.empty());
        EXPECT_EQ(codec.log.count(row.delay), row.waits);
    }
}

TEST(OutputRoad, AnAllocationThatKeepsFailingIsReportedAndAFlushTriesAgain) {
    // Of these answers only KV2_NO_INIT reaches the host unchanged; KV2_NO_MEMORY, a timeout in
    // the encoder and a refused queue call all arrive as KV2_ERROR. In the rows with a fault, the
    // pool itself answers KV2_OK.
    const struct {
        Codec kind;
        KV2Status outputAnswer;
        std::optional<emulator::Fault> fault;
        KV2Status reported;
    } kCases[] = {
        {kAvcDecoder, KV2_NO_INIT, {}, KV2_NO_INIT},
        {kAvcDecoder, KV2_NO_MEMORY, {}, KV2_ERROR},
        {kAvcEncoder, KV2_TIMED_OUT, {}, KV2_ERROR},
        {kAvcDecoder, KV2_OK, {{.request = VIDIOC_QBUF, .type = kOutMeta}}, KV2_ERROR},
        {kAvcDecoder, KV2_OK, {{.request = VIDIOC_QBUF, .type = kOut}}, KV2_ERROR},
        {kAvcEncoder, KV2_OK, {{.request = VIDIOC_QBUF, .type = kOut}}, KV2_ERROR},
    };
    for (const auto& row : kCases) {
        // Atomic because the test changes it while the component may be calling the hook, and
        // declared before the codec so that it outlives it.
        std::atomic<KV2Status> answer = row.outputAnswer;
        Hosted codec(row.kind);
        codec.onOutputBuffer = [&answer](KV2Buffer&) { return answer.load(); };
        codec.start();
        if (row.fault) emulator::inject(*row.fault);
        codec.queueFrames(0, 1);
        EXPECT_EQ(codec.waitForError(), Heard::Error(row.reported, "Buffer Allocation Error"));

        // The cause has to be gone before the flush, because the flush is what sets off the new
        // attempt.
        answer = KV2_OK;
        emulator::clearFaults();
        EXPECT_EQ(codec->flush(), KV2_OK);
        codec.queueFrames(1, 1);
        // Only frame 1 is required: frame 0 was queued before the flush, and its fate is left
        // open.
        EXPECT_THAT(codec.finish().frames(), testing::Contains(1));
    }
}

TEST(OutputRoad, ASingleRefusedBufferCostsNoFrame) {
    for (const uint32_t type : {kOut, kOutMeta}) {
        // With fences an output is found by the tag in its metadata, and by the one stored under its index.
        Hosted codec(kAvcDecoder, {kFences});
        codec.start();
        emulator::inject({.request = VIDIOC_QBUF, .type = type, .times = 1});
        codec.queueFrames(0, 3);
        const Heard heard = codec.finish();
        EXPECT_THAT(heard.frames(), ElementsAre(0, 1, 2));
        EXPECT_TRUE(heard.errors.empty());
        // Ten buffers rest with the device in the end, so the refused one did not drop out of
        // circulation.
        EXPECT_TRUE(waitForHeldBuffers(kOut, 10));
    }
}

TEST(OutputRoad, ASecureEncoderLendsEachBufferOnce) {
    std::set<uint64_t> allocated;
    Hosted codec(secure(kAvcEncoder));
    // The set keeps each uid once, so its size is the number of different buffers, however often
    // one is handed out.
    codec.onOutputBuffer = [&allocated](KV2Buffer& buffer) {
        allocated.insert(buffer.uid());
        return KV2_OK;
    };
    Script script;
    // Empty outputs give the host nothing to keep, so their buffers can go round to the device
    // again.
    script.otherFrames.outputs.at(0).empty = true;
    emulator::setScript(script);
    codec.start();
    codec.queueFrames(0, 20);
    EXPECT_TRUE(codec.finish().errors.empty());
    // Stop comes before the set is read, since the hook writes to it without a lock.
    EXPECT_EQ(codec->stop(), KV2_OK);

    // Proves that some buffer was queued more than once; otherwise one loan per buffer would show
    // nothing.
    EXPECT_LT(allocated.size(), countCalls(VIDIOC_QBUF, kOut));
    ASSERT_EQ(Dravik::Loans().size(), allocated.size());
    EXPECT_THAT(Dravik::Loans()[0].permissions, ElementsAre(std::pair(Dravik::FindVmByName("crvn,cp_bitstream"), 3)));
}

TEST(OutputRoad, AFailedLoanReachesTheHost) {
    Dravik rival;
    Hosted codec(secure(kAvcEncoder));
    codec.onOutputBuffer = [&rival](KV2Buffer& buffer) {
        // The rival lends the buffer first, so the component's own loan of the same buffer fails.
        rival.LendDmabuf(buffer.linear()->fd(), {{Dravik::FindVmByName("crvn,cp_bitstream"), Dravik::kRead}});
        return KV2_OK;
    };
    codec.start();
    codec.queueFrames(0, 1);
    EXPECT_EQ(codec.waitForError(), Heard::Error(KV2_NO_MEMORY, "Buffer Allocation Error"));
    // A buffer that could not be lent must not reach the device.
    EXPECT_EQ(countCalls(VIDIOC_QBUF, kOut), 0);
}

TEST(OutputRoad, NoMoreOutputBuffersAreWantedThanTheDeviceGranted) {
    const Param fast{0xD2002000, {word(120.F)}};
    const struct {
        Codec kind;
        Params params;
        uint32_t granted;
    } kCases[] = {
        {kAvcEncoder, {fast}, 4},
        {kAvcDecoder, {}, 8},
    };
    for (const auto& [kind, params, granted] : kCases) {
        SCOPED_TRACE(granted);
        Hosted codec(kind, params);
        // The grant cuts into what the component would take: a decoder without params holds 10
        // output buffers in other tests here, and gets 8.
        emulator::limitBuffers(granted);
        // Nothing comes back until the component has asked for all that it wants.
        emulator::setScript({.holdOutputsFrom = 0});
        codec.start();
        codec.queueFrames(0, 4);
        EXPECT_TRUE(waitForHeldBuffers(kOut, granted));
        emulator::release();
        const Heard heard = codec.finish();
        EXPECT_EQ(heard.frames().size(), 4);
        EXPECT_THAT(heard.errors, ElementsAre());
    }
}

TEST(OutputRoad, AGrantBelowWhatTheDeviceNeedsIsAFailureWithItsReason) {
    for (const Codec& kind : {kAvcEncoder, kAvcDecoder}) {
        SCOPED_TRACE(kind.mediaType);
        Hosted codec(kind);
        // The device grants 4 buffers and the stream needs 6, so the session cannot work and has
        // to say why.
        emulator::limitBuffers(4);
        emulator::setScript({.stream = {.minBuffers = 6}});
        // An encoder meets the shortage within start. A decoder starts normally and meets it when
        // its output is reconfigured for the stream.
        if (kind.kind == ComponentKind::Encoder) {
            EXPECT_EQ(codec->start(), KV2_NO_MEMORY);
        } else {
            // Keeps the host from answering by itself, so that the test can call reconfigure and
            // see its status.
            codec.answersReconfig = false;
            codec.start();
            codec.queueFrames(0, 1);
            codec.waitFor([](const Heard& heard) { return heard.reconfigRequests == 1; });
            EXPECT_EQ(codec->reconfigure({}), KV2_NO_MEMORY);
        }
        EXPECT_TRUE(codec.log.contains("The device granted 4 output buffers, fewer than the 6 that it needs"));
    }
}

TEST(OutputCompletion, EmptyAndCorruptOutputsAreDroppedPassedOnOrCleared) {
    Script script;
    script.output(1).empty = true;
    script.output(2).error = true;
    script.output(3) = {.error = true, .empty = true};
    script.frames[4].outputs = {{.error = true}, {.empty = true}, {}};
    // Frame 4 has a corrupt, an empty and a good output. By default the corrupt and the good one
    // are delivered, and with frame 2 that makes two corrupt buffers. The second row delivers the
    // same frames with the flag cleared. With kDropCorrupt, frame 4 comes out once and is not
    // reported as dropped, because one output is still good.
    const struct {
        Params session;
        Frames delivered;
        Frames dropped;
        size_t corrupt;
    } kCases[] = {
        {{}, {0, 2, 4, 4}, {1, 3}, 2},
        {{{0xD200C004, {0, 0}}}, {0, 2, 4, 4}, {1, 3}, 0},
        {{kDropCorrupt}, {0, 4}, {1, 2, 3}, 0},
    };
    for (const auto& row : kCases) {
        Hosted codec(kVp9Decoder, row.session);
        emulator::setScript(script);
        codec.start();
        codec.queueFrames(0, 5);
        const Heard heard = codec.finish();
        EXPECT_EQ(heard.frames(), row.delivered);
        EXPECT_EQ(heard.dropped, row.dropped);
        const auto isCorrupt = [](const Heard::Output& output) { return output.buffer->has(BufferFlag::Corrupt); };
        EXPECT_EQ(std::ranges::count_if(heard.outputs, isCorrupt), row.corrupt);
    }
}

TEST(OutputCompletion, AFrameDroppedInThePassOfTheEndOfStreamIsReportedBeforeIt) {
    Hosted codec(kAvcEncoder);
    Script script{.holdOutputsFrom = 2};
    script.output(2).empty = true;
    emulator::setScript(script);
    codec.start();
    codec.queueFrames(0, 3);
    // Frames 0 and 1 are out of the way before the drain, which leaves just the empty output and
    // the end for the last pass.
    codec.waitForOutputs(2);
    ASSERT_EQ(codec->drain(), KV2_OK);
    // The empty output and the end of the stream are finished at once, and dequeued in one pass.
    emulator::release();
    const Heard heard = codec.waitFor([](const Heard& all) { return all.endsOfStream == 1 && !all.dropped.empty(); });
    EXPECT_THAT(heard.dropped, ElementsAre(2));
    // The 1 stands for the drop already heard when the end arrived; a drop reported later would
    // not be in it.
    EXPECT_THAT(heard.droppedAtEnds, ElementsAre(1));
}

TEST(OutputCompletion, ACorruptEndOfStreamIsNeverDropped) {
    Hosted codec(kAvcEncoder, {kDropCorrupt});
    // Marks the last buffer as corrupt while the session drops corrupt outputs. Dropping this one
    // would take the end of the stream with it.
    emulator::setHooks({.dequeued = [](v4l2_buffer& buffer, std::span<uint8_t>) {
        if ((buffer.flags & V4L2_BUF_FLAG_LAST) != 0) buffer.flags |= V4L2_BUF_FLAG_ERROR;
    }});
    codec.start();
    codec.queueFrames(0, 1);
    EXPECT_THAT(codec.finish().dropped, ElementsAre());
}

TEST(OutputCompletion, ADroppedOutputIsQueuedAgainAheadOfANewOne) {
    std::atomic<size_t> fetched = 0;
    Hosted codec(kAvcDecoder);
    codec.onOutputBuffer = [&fetched](KV2Buffer&) { return ++fetched, KV2_OK; };
    Script script{.holdOutputsFrom = 0};
    script.output(0).empty = true;
    emulator::setScript(script);
    codec.start();
    codec.queueFrames(0, 1);
    // With all ten buffers at the device, any further queue call can be told apart from the first
    // fill.
    ASSERT_TRUE(waitForHeldBuffers(kOut, 10));
    emulator::release();
    EXPECT_TRUE(emulator::waitUntil([] { return countCalls(VIDIOC_QBUF, kOut) == 11; }));
    // The eleventh queue call used the buffer of the dropped frame, so the pool was asked no more
    // than ten times.
    EXPECT_EQ(fetched, 10);
}

TEST(OutputCompletion, AReferenceStaysHeldForAsManyOutputsAsTheStreamReorders) {
    // The expected number is the 2 references plus the reorder depth, with at most 9 counted for
    // the depth: depth 4 holds 6 buffers, and depth 12 holds 11, not 14. A stream without
    // reordering keeps the first delay of 10 and reports no second one.
    const struct {
        uint32_t reorderDepth;
        size_t held;
        std::vector<uint32_t> delays;
    } kCases[] = {{0, 2, {10}}, {4, 2 + 4, {10, 22}}, {12, 2 + 9, {10, 28}}};
    for (const auto& row : kCases) {
        Hosted codec(kHevcDecoder, {kReferenceLists, kReorderDepth});
        emulator::setScript({.reorderDepth = row.reorderDepth, .references = 2});
        codec.start();
        // More frames than the 11 buffers of the largest case, so that older ones must have been
        // let go.
        codec.queueFrames(0, 14);
        const Heard heard = codec.finish();

        Frames newest;
        for (const auto& output : std::span(heard.outputs).last(row.held)) newest.push_back(output.buffer->uid());
        EXPECT_THAT(codec.pools().graphicPool()->heldReferences(), UnorderedElementsAreArray(newest));
        EXPECT_EQ(heard.delays, row.delays);
    }
}

TEST(OutputCompletion, ADroppedFrameThatIsAReferenceIsHeldAndNotOverwritten) {
    Hosted codec(kHevcDecoder, {kReferenceLists, kDropCorrupt});
    // Sixteen references exceed the 14 frames, so no buffer may be let go during the test.
    Script script{.references = 16};
    script.output(0).error = true;
    emulator::setScript(script);
    codec.start();
    codec.queueFrames(0, 14);
    EXPECT_EQ(codec.finish().outputs.size(), 13);
    // One more than the 13 delivered outputs: the dropped frame 0 counts as held too.
    EXPECT_EQ(codec.pools().graphicPool()->counts().held, 14);
}

TEST(OutputCompletion, AnEncodersDelayRidesWithItsFirstOutput) {
    Hosted codec(kAvcEncoder);
    emulator::setScript({.stream = {.minBuffers = 6}});
    codec.start();
    // Start alone queues no output buffer for the encoder; that waits until frames are queued.
    EXPECT_EQ(countCalls(VIDIOC_QBUF, kOut), 0);
    codec.queueFrames(0, 2);
    const Heard heard = codec.waitForOutputs(2);
    const auto* delay = heard.outputs.at(0).update<C2PortActualDelayTuning::output>();
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->value, 6);
    // The delay is sent once and not repeated with later outputs.
    EXPECT_TRUE(heard.outputs.at(1).updates.empty());
    EXPECT_TRUE(waitForHeldBuffers(kOut, 6));
}

}  // namespace
}  // namespace kv2::test
