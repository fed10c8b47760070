// What a session does when the device or the component lets it down.
#include <future>
#include <thread>

#include "CallWatchdog.h"
#include "SessionFixture.h"

namespace kv2::test {
namespace {

using namespace std::chrono_literals;
using Kind = host::Failure::Kind;

// The base fixture's members are built first, with the emulator on EngineKind::Codec, so this
// constructor can switch it to EngineKind::Null before a test body runs.
class SessionFailure : public SessionTest {
protected:
    SessionFailure() { emulator::selectEngine(emulator::EngineKind::Null); }

    std::unique_ptr<host::Session> makeDecoder(host::SessionOptions options = {}) {
        return std::make_unique<host::Session>(*mPlugin.codec("c2.crv.avc.decoder").factory, std::move(options));
    }
    // The bytes are a start code and 0x65, whose low five bits make 5, the H.264 type of an IDR
    // slice; no slice data follows.
    static void queueOne(host::Session& session) { session.queue(session.makeBitstream(Bytes{0, 0, 1, 0x65})); }
};

TEST_F(SessionFailure, AWaitInWhichNothingHappensIsGivenUp) {
    emulator::setScript({.holdInputsFrom = 0});
    const auto session = makeDecoder({.maxInputsInFlight = 2, .stallTimeout = 500ms});
    session->start();
    queueOne(*session);
    queueOne(*session);
    // Both places of maxInputsInFlight are taken by inputs that the script holds back, so the
    // third call waits until stallTimeout ends it, and its input is not counted.
    EXPECT_EQ(failureOf([&] { queueOne(*session); }), Kind::Stalled);
    EXPECT_EQ(session->counts().inputs, 2u);
}

TEST_F(SessionFailure, ACallThatDoesNotReturnIsNoticed) {
    std::promise<std::string> hungCall;
    host::CallWatchdog watchdog(20ms, [&](const char* call) { hungCall.set_value(call); });
    {
        // This watch ends with its block; a report of it would put "start" into the promise first
        // and fail the comparison below.
        const host::CallWatchdog::Watch returns(&watchdog, "start");
    }
    const host::CallWatchdog::Watch hangs(&watchdog, "stop");
    EXPECT_EQ(hungCall.get_future().get(), "stop");
}

TEST_F(SessionFailure, AnErrorOfTheComponentEndsTheWaitAndEveryInputStillComesBack) {
    emulator::setScript({.holdInputsFrom = 0});
    const auto session = makeDecoder();
    session->start();
    queueOne(*session);
    session->beginDrain();
    emulator::failSession();
    EXPECT_EQ(failureOf([&] { session->finishDrain(); }), Kind::Reported);
    // The failure stays with the session: a later queue() throws the same kind, while release()
    // must still get through.
    EXPECT_EQ(failureOf([&] { queueOne(*session); }), Kind::Reported);
    EXPECT_EQ(failureOf([&] { session->release(); }), std::nullopt);
}

TEST_F(SessionFailure, AnInputThatWasRefusedIsNotWaitedFor) {
    const auto session = makeDecoder();
    session->start();
    // In V4L2 the OUTPUT queue carries data to the device, here the bitstream; with times = 1 the
    // second queueOne() gets through.
    emulator::inject({.request = VIDIOC_QBUF, .type = V4L2_BUF_TYPE_VIDEO_OUTPUT_MPLANE, .times = 1});
    EXPECT_EQ(failureOf([&] { queueOne(*session); }), Kind::Refused);

    session->flush();
    queueOne(*session);
    EXPECT_TRUE(session->drain());
    EXPECT_EQ(session->counts().inputs, 1u);
    EXPECT_EQ(session->counts().outputs, 1u);
}

TEST_F(SessionFailure, AFlushFromAnotherThreadCancelsADrain) {
    emulator::setScript({.holdInputsFrom = 0});
    const auto session = makeDecoder();
    session->start();
    queueOne(*session);
    session->beginDrain();
    // beginDrain() has already run, so the flush finds a drain whichever thread goes on first. The
    // jthread joins before the session, declared earlier, is destroyed.
    const std::jthread flusher([&] { session->flush(); });
    EXPECT_FALSE(session->finishDrain());
    EXPECT_EQ(session->counts().flushed, 1u);
}

TEST_F(SessionFailure, TheDeviceMayRefuseADefaultButNotWhatTheClientSet) {
    emulator::inject({.request = VIDIOC_S_CTRL, .control = V4L2_CID_MPEG_VIDEO_GOP_SIZE});
    Client untouched(mPlugin, "c2.crv.avc.encoder");
    EXPECT_EQ(failureOf([&] { untouched->start(); }), std::nullopt);
    // Without this check the first half would also pass if the control were never set.
    EXPECT_GT(emulator::faultsFired(), 0u);

    Client demanding(mPlugin, "c2.crv.avc.encoder");
    demanding.set({"coding.sync-frame-interval=500000"});
    EXPECT_EQ(failureOf([&] { demanding->start(); }), Kind::Refused);
}

TEST_F(SessionFailure, AReportOfAnInputThatTheComponentDoesNotHoldIsCaught) {
    // With one input queued and its output awaited, index 0 names an input that is already back
    // and index 1 one that was never queued.
    for (uint64_t index : {0, 1}) {
        std::shared_ptr<EventHandler> listener;
        const auto create = [&](const std::shared_ptr<EventHandler>& given) {
            std::unique_ptr<KV2Codec> component;
            // The assignment keeps the session's own listener while handing it on, so that the
            // test can post events in the component's place.
            mPlugin.codec("c2.crv.avc.decoder").factory->createCodec(0, 0, 0, listener = given, &component);
            return component;
        };
        host::Session session(create, {});
        session.start();
        queueOne(session);
        session.awaitOutputs();

        const auto done = std::make_shared<KV2Codec::InputBuffersDoneInfo>();
        done->frameIndices = {index};
        const auto event = std::make_shared<Event>(KV2Codec::kInputsDone);
        event->params().emplace(KV2Codec::kKeyBuffers, done);
        listener->postSyncAndWait(event, 0);
        EXPECT_EQ(failureOf([&] { session.drain(); }), Kind::Broken) << "input " << index;
    }
}

}  // namespace
}  // namespace kv2::test
