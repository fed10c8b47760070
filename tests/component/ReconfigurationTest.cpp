#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>

#include "ComponentFixture.h"

namespace kv2::test {
namespace {

using emulator::Script;
using emulator::Stream;
using testing::ElementsAre;

const Param kReferenceLists{0xD200C03D, Words(34)};
const Param kReorderDepth{0xD200C03F, {0}};

Script changingAt(uint64_t frame, const Stream& next) {
    Script script;
    script.frames[frame].change = next;
    return script;
}

/// Holds the threads that come to it until it opens, at the latest as it goes away.
class Gate {
public:
    ~Gate() { open(); }

    void open() {
        {
            const std::lock_guard lock(mLock);
            mIsOpen = true;
        }
        mOpened.notify_all();
    }
    void pass() {
        std::unique_lock lock(mLock);
        mOpened.wait(lock, [this] { return mIsOpen; });
    }

private:
    std::mutex mLock;
    std::condition_variable mOpened;
    bool mIsOpen = false;
};

void awaitRequest(Hosted& codec, size_t count) {
    codec.waitFor([count](const Heard& heard) { return heard.reconfigRequests >= count; });
}

TEST(Reconfiguration, OnlyAChangeThatTheBuffersCannotServeRebuildsTheOutputSide) {
    const struct {
        const char* name;
        Codec kind;
        Stream next;
        bool rebuilds;
        uint32_t format;
    } kCases[] = {
        {"nothing", kAvcDecoder, {}, false, PixFormat::NV12},
        {"more buffers", kAvcDecoder, {.minBuffers = 14}, false, PixFormat::NV12},
        {"size", kAvcDecoder, {.width = 640, .height = 480}, true, PixFormat::NV12},
        {"depth", kHevcDecoder, {.bitDepth = 10}, true, PixFormat::TP10_PKCM},
        {"film grain", kAv1Decoder, {.filmGrain = true}, true, PixFormat::NV12},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        Hosted codec(row.kind);
        emulator::setScript(changingAt(2, row.next));
        codec.start();
        codec.queueFrames(0, 4);
        const Heard heard = codec.finish();

        ASSERT_THAT(heard.frames(), ElementsAre(0, 1, 2, 3));
        EXPECT_EQ(heard.reconfigRequests, 2);
        EXPECT_EQ(countCalls(VIDIOC_STREAMOFF, kOut), row.rebuilds ? 1 : 0);
        const KV2Buffer::Graphic& last = *heard.outputs.back().buffer->graphic();
        EXPECT_EQ(last.width(), row.next.width != 0 ? row.next.width : Hosted::kWidth);
        EXPECT_EQ(last.format(), row.format);
        EXPECT_EQ(heard.delays.back(), std::max(10U, row.next.minBuffers));
    }
}

TEST(Reconfiguration, AFailureIsReturnedAndAnotherAttemptSucceeds) {
    const Stream larger{.width = 640, .height = 480};
    const std::pair<emulator::Fault, Stream> kCases[] = {
        {{.request = VIDIOC_G_FMT, .type = kOut}, {}},
        {{.request = VIDIOC_G_FMT, .type = kIn}, {}},
        {{.request = VIDIOC_DECODER_CMD, .command = V4L2_DEC_CMD_START}, {}},
        {{.request = VIDIOC_STREAMOFF, .type = kOut}, larger},
        {{.request = VIDIOC_REQBUFS, .type = kOutMeta}, larger},
        {{.request = VIDIOC_S_FMT}, larger},
        {{.request = VIDIOC_STREAMON, .type = kOut}, larger},
    };
    for (const auto& [fault, next] : kCases) {
        SCOPED_TRACE(formatText("request %#lx, type %u", *fault.request, fault.type.value_or(0)));
        Hosted codec(kAvcDecoder);
        codec.answersReconfig = false;
        emulator::setScript(changingAt(1, next));
        codec.start();
        codec.queueFrames(0, 3);
        awaitRequest(codec, 1);
        ASSERT_EQ(codec->reconfigure({}), KV2_OK);
        awaitRequest(codec, 2);

        emulator::inject(fault);
        EXPECT_NE(codec->reconfigure({}), KV2_OK);
        emulator::clearFaults();
        ASSERT_EQ(codec->reconfigure({}), KV2_OK);
        ASSERT_THAT(codec.finish().frames(), ElementsAre(0, 1, 2));
    }
}

TEST(Reconfiguration, AnAnswerToARequestFromBeforeAStopDoesNothingInTheNextSession) {
    Hosted codec(kAvcDecoder);
    codec.answersReconfig = false;
    codec.start();
    codec.queueFrames(0, 1);
    awaitRequest(codec, 1);
    ASSERT_EQ(codec->stop(), KV2_OK);

    // The next session's first picture is larger, and the device keeps it until it is let go.
    Script script;
    script.holdInputsFrom = 0;
    script.otherFrames.change = Stream{.width = 320};
    emulator::setScript(script);
    codec.start();
    codec.queueFrames(1, 1);

    // Should the late answer stream the output on, the device raises its source change just before that, so that the
    // poll thread finds the output streaming when it reads the event.
    std::latch atStreamOn(1);
    std::latch mayStreamOn(1);
    std::atomic<bool> staged = false;
    emulator::setHooks({.before = [&](const emulator::Call& call) {
        if (call.request == VIDIOC_STREAMON && call.type == kOut && !staged.exchange(true)) {
            atStreamOn.count_down();
            mayStreamOn.wait();
        }
        return 0;
    }});
    std::future<KV2Status> late = std::async(std::launch::async, [&codec] { return codec->reconfigure({}); });
    ASSERT_TRUE(emulator::waitUntil(
        [&] { return atStreamOn.try_wait() || late.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    if (atStreamOn.try_wait()) {
        emulator::release();
        emulator::waitUntil([] { return emulator::format(kOut).fmt.pix_mp.width == 320; });
    }
    mayStreamOn.count_down();
    ASSERT_EQ(late.get(), KV2_BAD_STATE);
    EXPECT_EQ(countCalls(VIDIOC_STREAMON, kOut), 0);
    EXPECT_TRUE(codec.log.contains("No reconfiguration request awaits an answer"));

    codec.answersReconfig = true;
    emulator::release();
    const Heard heard = codec.finish();
    ASSERT_THAT(heard.frames(), ElementsAre(1));
    EXPECT_EQ(heard.outputs[0].buffer->graphic()->width(), 320);
}

TEST(Reconfiguration, AChangeThatWaitsUnreadAcrossTheOutputStreamOnIsReportedAtOnce) {
    std::latch atStreamOn(1);
    Gate mayStreamOn;
    Gate mayQueueOutputs;
    std::atomic<bool> staged = false;
    Hosted codec(kAvcDecoder);
    codec.answersReconfig = false;
    emulator::setHooks({.before = [&](const emulator::Call& call) {
        if (call.request == VIDIOC_STREAMON && call.type == kOut && !staged.exchange(true)) {
            atStreamOn.count_down();
            mayStreamOn.pass();
        }
        // An output's metadata buffer goes first: held there, the output itself is not on its way to the device.
        if (call.request == VIDIOC_QBUF && call.type == kOutMeta) mayQueueOutputs.pass();
        return 0;
    }});
    codec.start();
    codec.queueFrames(0, 2);
    awaitRequest(codec, 1);

    // The stream-on holds the poll thread back, so that it reads the event only when the output streams, and before
    // any output is queued. No sequence end follows such a change: had the poll thread waited for one, it would take
    // the end of the drain for it.
    std::future<KV2Status> answer = std::async(std::launch::async, [&codec] { return codec->reconfigure({}); });
    ASSERT_TRUE(emulator::waitUntil([&] { return atStreamOn.try_wait(); }));
    emulator::injectEvent(V4L2_EVENT_SOURCE_CHANGE, V4L2_EVENT_SRC_CH_RESOLUTION);
    mayStreamOn.open();
    const size_t requests =
        codec.waitFor([](const Heard& heard) { return heard.reconfigRequests == 2; }).reconfigRequests;
    mayQueueOutputs.open();
    ASSERT_EQ(answer.get(), KV2_OK);
    ASSERT_EQ(requests, 2);

    ASSERT_EQ(codec->reconfigure({}), KV2_OK);
    const Heard heard = codec.finish();
    EXPECT_THAT(heard.frames(), ElementsAre(0, 1));
    EXPECT_EQ(heard.endsOfStream, 1);
}

TEST(Reconfiguration, ASecondAnswerToOneRequestLeavesTheDeviceAlone) {
    Hosted codec(kAvcDecoder);
    codec.answersReconfig = false;
    // The frame that changes the sequence waits, so that the second answer finds nothing owed.
    Script script = changingAt(1, {});
    script.holdInputsFrom = 1;
    emulator::setScript(script);
    codec.start();
    codec.queueFrames(0, 2);
    awaitRequest(codec, 1);
    ASSERT_EQ(codec->reconfigure({}), KV2_OK);
    const size_t formatReads = emulator::calls(VIDIOC_G_FMT).size();
    EXPECT_EQ(codec->reconfigure({}), KV2_BAD_STATE);
    EXPECT_EQ(emulator::calls(VIDIOC_G_FMT).size(), formatReads);
    EXPECT_THAT(commands(VIDIOC_DECODER_CMD), ElementsAre());

    // The answer to the next request still runs.
    emulator::release();
    awaitRequest(codec, 2);
    ASSERT_EQ(codec->reconfigure({}), KV2_OK);
    EXPECT_THAT(commands(VIDIOC_DECODER_CMD), ElementsAre(V4L2_DEC_CMD_START));
    EXPECT_THAT(codec.finish().frames(), ElementsAre(0, 1));
}

TEST(Reconfiguration, ANewPoolDoesNotHideAChangeOfSize) {
    Hosted codec(kAvcDecoder);
    codec.answersReconfig = false;
    emulator::setScript(changingAt(1, {.width = 640, .height = 480}));
    codec.start();
    codec.queueFrames(0, 2);
    awaitRequest(codec, 1);
    ASSERT_EQ(codec->reconfigure({}), KV2_OK);
    awaitRequest(codec, 2);
    codec.configure({{0x5001081A, {1, 0}}});
    ASSERT_EQ(codec->reconfigure({}), KV2_OK);

    const Heard heard = codec.finish();
    ASSERT_THAT(heard.frames(), ElementsAre(0, 1));
    EXPECT_EQ(heard.outputs[1].buffer->graphic()->width(), 640);
}

TEST(Reconfiguration, APixelFormatThatTheStreamingOutputRefusedIsNotTakenUpByTheNextSequence) {
    Hosted codec(kAvcDecoder, {{0xD2001802, {PixFormat::NV12_PKCM}}});
    codec.answersReconfig = false;
    emulator::setScript(changingAt(2, {}));
    codec.start();
    codec.queueFrames(0, 4);
    awaitRequest(codec, 1);
    ASSERT_EQ(codec->reconfigure({}), KV2_OK);
    Keys failures;
    EXPECT_EQ(codec->configureV2(makeAll({{0xD2001802, {PixFormat::NV12}}}), &failures), KV2_BAD_VALUE);
    EXPECT_EQ(emulator::format(kOut).fmt.pix_mp.pixelformat, V4L2_PIX_FMT_ZDRV_NV12_PKCM);

    awaitRequest(codec, 2);
    ASSERT_EQ(codec->reconfigure({}), KV2_OK);
    const Heard heard = codec.finish();
    ASSERT_THAT(heard.frames(), ElementsAre(0, 1, 2, 3));
    EXPECT_EQ(countCalls(VIDIOC_STREAMOFF, kOut), 0);
    for (const Heard::Output& output : heard.outputs) {
        EXPECT_EQ(output.buffer->graphic()->format(), PixFormat::NV12_PKCM);
    }
}

TEST(Reconfiguration, BuffersFollowTheNewMinimumEvenWhenReorderingHadRaisedTheDelayToIt) {
    Script script = changingAt(2, {.minBuffers = 16});
    script.reorderDepth = 2;
    Hosted codec(kAvcDecoder, {kReferenceLists, kReorderDepth});
    emulator::setScript(script);
    codec.start();
    codec.queueFrames(0, 4);

    const Heard heard = codec.waitForOutputs(4);
    EXPECT_THAT(heard.delays, ElementsAre(10, 3 * 2 + 10, 3 * 2 + 16));
    EXPECT_TRUE(waitForHeldBuffers(kOut, 16));
}

TEST(Reconfiguration, ThePoolTakesTheFormatThatTheDriverChoseAndKeepsItForALikeSequence) {
    Hosted codec(kAvcDecoder);
    emulator::setHooks({.after = [](unsigned long request, void* argument) {
        if (request == VIDIOC_S_FMT) static_cast<v4l2_format*>(argument)->fmt.pix_mp.pixelformat = V4L2_PIX_FMT_NV21;
    }});
    emulator::setScript(changingAt(1, {}));
    codec.start();
    codec.queueFrames(0, 2);

    const Heard heard = codec.finish();
    ASSERT_THAT(heard.frames(), ElementsAre(0, 1));
    EXPECT_EQ(heard.reconfigRequests, 2);
    EXPECT_EQ(countCalls(VIDIOC_STREAMOFF, kOut), 0);
    for (const Heard::Output& output : heard.outputs) EXPECT_EQ(output.buffer->graphic()->format(), PixFormat::NV21);
    EXPECT_EQ(codec.config().get(&ConfigurationState::mDriverPixelFormat), V4L2_PIX_FMT_NV21);
    EXPECT_EQ(codec.pools().graphicPool()->usage(), 0x10000020410300);
}

TEST(Reconfiguration, TheDelayIsCappedAndAbove4kLeavesOutTheHostsOwnBuffers) {
    const ScopedTargetSpec target(R"({"presets": {"private_smoothnessFactor": 4}})");
    const std::pair<uint32_t, uint32_t> kDelayByHeight[] = {{2304, 24}, {2320, 20}};
    for (const auto& [height, delay] : kDelayByHeight) {
        Hosted codec(kHevcDecoder);
        emulator::setScript({.stream = {.width = 4096, .height = height, .minBuffers = 30}});
        codec.start();
        codec.queueFrames(0, 1);
        EXPECT_TRUE(waitForHeldBuffers(kOut, 24));
        EXPECT_THAT(codec.heard().delays, ElementsAre(delay));
    }
}

TEST(Reconfiguration, EarlyNotificationGetsAnAlignedLineCount) {
    const std::pair<const char*, int32_t> kCases[] = {
        {"{}", 768},
        {R"({"presets": {"private_early_notify_alignment_size": 0}})", 768},
        {R"({"presets": {"private_early_notify_alignment_size": 64}})", 576},
        // Beyond the device's range: the picture is still decoded, notified at the lines that the device took.
        {R"({"presets": {"private_early_notify_alignment_size": 10000}})", 8192},
    };
    for (const auto& [json, lines] : kCases) {
        SCOPED_TRACE(json);
        const ScopedTargetSpec target(json);
        Hosted codec(kHevcDecoder, {{0x8200C051, {2}}});
        emulator::setScript({.stream = {.width = 1920, .height = 1080}});
        codec.start();
        codec.queueFrames(0, 1);
        const Heard heard = codec.finish();
        EXPECT_THAT(heard.frames(), ElementsAre(0));
        EXPECT_THAT(heard.errors, ElementsAre());
        EXPECT_EQ(emulator::control(0x992045), lines);
    }
}

TEST(Reconfiguration, ReferencesAreReleasedWithTheOutputSide) {
    Script script = changingAt(3, {.width = 640, .height = 480});
    script.references = 3;
    Hosted codec(kAvcDecoder, {kReferenceLists});
    emulator::setScript(script);
    codec.start();
    codec.queueFrames(0, 3);
    codec.waitForOutputs(3);
    const auto pool = codec.pools().graphicPool();
    EXPECT_EQ(pool->counts().held, 3);

    // The device's next list still names two frames of the old size.
    codec.queueFrames(3, 1);
    const uint64_t newest = codec.waitForOutputs(4).outputs.at(3).buffer->uid();
    EXPECT_THAT(pool->heldReferences(), ElementsAre(newest));
    EXPECT_EQ(codec->stop(), KV2_OK);
    EXPECT_EQ(pool->counts().held, 0);
}

}  // namespace
}  // namespace kv2::test
