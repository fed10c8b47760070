// Drains, flushes and source changes, and the races between them.

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <random>
#include <thread>

#include "DriverRig.h"

namespace kv2::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using v4l2::PortType;
using DriverDrain = DriverTest;

// Both sides differ from the 320x240 that the emulated decoder has by default, so the crop seen
// after a source change tells the two sequences apart.
constexpr emulator::Stream kLarger{.width = 640, .height = 480};

// With a delay of 2 the device keeps back the pictures of inputs 0 and 1, and only the drain
// brings them out. The end must come after both.
TEST_F(DriverDrain, ADecoderReportsEveryFrameBeforeTheEnd) {
    script.delay = 2;
    emulator::setScript(script);
    DriverRig rig(ComponentKind::Decoder);
    rig.start();
    ASSERT_EQ(rig.queueInput(1), KV2_OK);
    ASSERT_EQ(rig->stopCmd(), KV2_OK);
    ASSERT_TRUE(rig.heard.waitFor("end"));

    EXPECT_THAT(rig.heard.story(), ElementsAre("output 0 0x4", "output 1 0x8", "drained", "end"));
    EXPECT_EQ(rig.heard.outputs().back()->flags(), 0x480u);
    // The end of stream belongs to no input, and this index says so.
    EXPECT_EQ(rig.heard.outputs().back()->inputIndex(), 0xFFFFFFFF);
    // Only the two pictures count as output buffers given back; the end of stream does not add a
    // third.
    EXPECT_EQ(*rig.deficit, 2u);
}

// After a drain the device needs a START before it accepts more. The host is told to send one but
// here queues and stops again first, so the driver has to send the owed START ahead of the second
// STOP.
TEST_F(DriverDrain, AStopNeverOvertakesTheStartThatIsOwed) {
    DriverRig rig(ComponentKind::Decoder);
    rig.start();
    ASSERT_EQ(rig->stopCmd(), KV2_OK);
    ASSERT_TRUE(rig.heard.waitFor("end"));
    ASSERT_EQ(rig.queueInput(1), KV2_OK);
    ASSERT_EQ(rig->stopCmd(), KV2_OK);
    ASSERT_TRUE(rig.heard.waitFor("end", 2));

    // One for each onDrainLastFlag, both late.
    EXPECT_EQ(rig->sessionContinueForDrain(), KV2_OK);
    EXPECT_EQ(rig->sessionContinueForDrain(), KV2_OK);
    // Two late calls must not add a START of their own: the list holds exactly one for each STOP.
    EXPECT_THAT(commandsSent(), ElementsAre("STOP", "START", "STOP", "START"));
    EXPECT_THAT(rig.heard.lines("output"), ElementsAre("output 0 0x4", "output 1 0x8"));
}

// Polling is paused so that the first drain is finished in the device but not yet noticed by the
// driver. A stop is refused until the end has been taken, and accepted again after that.
TEST_F(DriverDrain, ASecondStopIsRefusedAndTheFirstStillEnds) {
    for (const ComponentKind kind : {ComponentKind::Decoder, ComponentKind::Encoder}) {
        DriverRig rig(kind);
        rig.start();
        rig.pausePolling();
        ASSERT_EQ(rig->stopCmd(), KV2_OK);
        // The device has finished, and would accept a STOP without ever ending it.
        ASSERT_TRUE(deviceHas(kind == ComponentKind::Decoder ? POLLPRI : POLLIN, log));
        EXPECT_EQ(rig->stopCmd(), KV2_ERROR);
        rig.resumePolling();
        ASSERT_TRUE(rig.heard.waitFor("end"));

        EXPECT_EQ(rig->stopCmd(), KV2_OK);
        EXPECT_TRUE(rig.heard.waitFor("end", 2));
    }
}

// Only the input side runs and it is empty, so there is nothing for the device to drain. The end
// is checked without waiting, which means that it is heard before stopCmd returns, and no STOP is
// sent.
TEST_F(DriverDrain, WithNothingQueuedTheEndComesAtOnce) {
    DriverRig rig(ComponentKind::Decoder);
    rig.startInput();
    EXPECT_EQ(rig->stopCmd(), KV2_OK);
    EXPECT_THAT(rig.heard.lines(), ElementsAre("end"));
    EXPECT_THAT(commandsSent(), IsEmpty());
}

// A stop that comes before the output side runs is held back, since the first picture would bring
// a source change and a set-up. If the inputs come back without one, as codec config or as a
// failed frame, the held stop has to end by itself.
TEST_F(DriverDrain, AHeldStopEndsWhenNoInputLedToAPicture) {
    for (const uint64_t flags : {BufferFlag::CodecConfig, uint64_t{0}}) {
        script.holdInputsFrom = 0;
        script.frames[0].error = true;
        emulator::setScript(script);
        DriverRig rig(ComponentKind::Decoder);
        rig.startInput();
        ASSERT_EQ(rig.queueInput(0, flags), KV2_OK);
        ASSERT_EQ(rig->stopCmd(), KV2_OK);
        // A second stop is held with the first, and ends with it.
        EXPECT_EQ(rig->stopCmd(), KV2_OK);
        // The input is still with the device, which may yet find a picture in it, so nothing may
        // be said before release().
        EXPECT_THAT(rig.heard.lines(), IsEmpty());

        emulator::release();
        ASSERT_TRUE(rig.heard.waitFor("end"));
        EXPECT_THAT(rig.heard.lines(), ElementsAre(flags != 0 ? "done 0" : "dropped 0", "end"));
    }
}

// The source change is raised while the input is being dequeued, after the poll that woke the
// thread. Judging by that poll alone, the driver would take the last input for one without a
// picture and end the stream too early.
TEST_F(DriverDrain, AHeldStopWaitsForASourceChangeThatThePollMissed) {
    script.holdInputsFrom = 0;
    emulator::setScript(script);
    DriverRig rig(ComponentKind::Decoder);
    rig.startInput();
    emulator::setHooks({.dequeued = [](v4l2_buffer& buffer, std::span<uint8_t>) {
        if (buffer.type != raw(PortType::IN)) return;
        emulator::injectEvent(V4L2_EVENT_SOURCE_CHANGE, V4L2_EVENT_SRC_CH_RESOLUTION);
    }});
    ASSERT_EQ(rig.queueInput(0, BufferFlag::CodecConfig), KV2_OK);
    ASSERT_EQ(rig->stopCmd(), KV2_OK);
    emulator::release();
    ASSERT_TRUE(rig.heard.waitFor("reconfig"));

    // As in a session that was started before, the set-up begins with a stream-off.
    rig.stopSide(PortType::OUT);
    emulator::injectEvent(V4L2_EVENT_VSYNC);
    // The second event fetched, after the source change itself, proves that the poll thread has
    // made a pass with the output side off. The held stop must not have ended in that pass.
    ASSERT_TRUE(emulator::waitUntil([] { return emulator::calls(VIDIOC_DQEVENT).size() == 2; }));
    // Starting the output side is what sends the held STOP to the device.
    rig.startOutput();
    ASSERT_TRUE(rig.heard.waitFor("end"));
    EXPECT_THAT(rig.heard.lines(), ElementsAre("done 0", "reconfig", "drained", "end"));
}

// A flush throws away the queued input and with it the stop that was waiting for it. If it stayed,
// starting the output side would send a STOP and drain the new stream.
TEST_F(DriverDrain, AHeldStopDoesNotOutliveAFlush) {
    DriverRig rig(ComponentKind::Decoder);
    rig.startInput();
    ASSERT_EQ(rig.queueInput(0), KV2_OK);
    ASSERT_EQ(rig->stopCmd(), KV2_OK);
    ASSERT_TRUE(rig.heard.waitFor("reconfig"));
    ASSERT_EQ(rig->flush(), KV2_OK);
    rig.startOutput();
    ASSERT_EQ(rig.queueInput(1), KV2_OK);
    ASSERT_TRUE(rig.heard.waitFor("output"));

    EXPECT_THAT(rig.heard.story(), ElementsAre("reconfig", "dropped 0", "output 1 0x4"));
    EXPECT_THAT(commandsSent(), IsEmpty());
}

TEST_F(DriverDrain, AFailedHeldStopIsReported) {
    DriverRig rig(ComponentKind::Decoder);
    rig.startInput();
    ASSERT_EQ(rig.queueInput(0), KV2_OK);
    ASSERT_EQ(rig->stopCmd(), KV2_OK);
    ASSERT_TRUE(rig.heard.waitFor("reconfig"));
    // The fault hits once, so it is spent on the held STOP that startOutput() sends.
    emulator::inject({.request = VIDIOC_DECODER_CMD, .times = 1});
    rig.startOutput();
    // No wait is needed, since the error is reported before startOutput() returns.
    EXPECT_THAT(rig.heard.lines("error"), ElementsAre("error: Failed to send STOP command"));

    // The failed stop must not count as a drain under way, or this one would be refused.
    EXPECT_EQ(rig->stopCmd(), KV2_OK);
    EXPECT_TRUE(rig.heard.waitFor("end"));
}

// The START that follows the LAST buffer is refused once. The error is heard before the end, and
// the second stop only works because the START is still owed and sent again ahead of it.
TEST_F(DriverDrain, AFailedStartAfterTheLastBufferIsReportedAndStaysOwed) {
    DriverRig rig(ComponentKind::Encoder);
    rig.start();
    emulator::inject({.request = VIDIOC_ENCODER_CMD, .command = V4L2_ENC_CMD_START, .times = 1});
    ASSERT_EQ(rig->stopCmd(), KV2_OK);
    ASSERT_TRUE(rig.heard.waitFor("end"));
    ASSERT_EQ(rig->stopCmd(), KV2_OK);
    ASSERT_TRUE(rig.heard.waitFor("end", 2));
    EXPECT_THAT(rig.heard.lines(), ElementsAre("error: Failed to send START command", "end", "end"));
}

// finishQueuedFrames drains without telling the host of an end. A stop that arrives meanwhile
// cannot be sent on top of the open drain, so it is held until the LAST buffer has been taken,
// even when the caller has already given up waiting.
TEST_F(DriverDrain, AStopDuringAQuietDrainIsSentAtItsEnd) {
    for (const bool ranOut : {false, true}) {
        SCOPED_TRACE(ranOut ? "after the wait ran out" : "during the wait");
        script.holdOutputsFrom = 0;
        emulator::setScript(script);
        DriverRig rig(ComponentKind::Encoder);
        rig.start();
        ASSERT_EQ(rig.queueInput(0), KV2_OK);
        ASSERT_EQ(rig.queueInput(1), KV2_OK);
        // The outputs are held, so that only the time-out can end a short wait.
        const std::chrono::milliseconds timeout = ranOut ? std::chrono::milliseconds(1) : std::chrono::minutes(1);
        // The call blocks until the frames are finished, so it gets its own thread. The future is
        // declared after the rig and on an early return waits for that thread while the rig still
        // exists.
        std::future<KV2Status> finished =
            std::async(std::launch::async, [&rig, timeout] { return rig->finishQueuedFrames(timeout); });
        ASSERT_TRUE(emulator::waitUntil([] { return commandsSent() == std::vector<std::string>{"STOP"}; }));
        if (ranOut) {
            // A future yields its result only once, so the other case asks for it further down.
            ASSERT_EQ(finished.get(), KV2_TIMED_OUT);
        }

        EXPECT_EQ(rig->stopCmd(), KV2_OK);
        EXPECT_EQ(rig->stopCmd(), KV2_OK) << "a second drain joins the held one";
        EXPECT_THAT(commandsSent(), ElementsAre("STOP"));
        emulator::release();
        ASSERT_TRUE(rig.heard.waitFor("end"));
        // The header, the two pictures and the empty LAST buffer of the quiet drain, which ends nothing for the host;
        // then the host's own end of stream.
        EXPECT_THAT(rig.heard.story(),
                    ElementsAre("output 0 0xc0", "output 0 0x4", "output 1 0x8", "output -1 0x80", "end"));
        EXPECT_THAT(rig.heard.lines("error"), IsEmpty());
        if (!ranOut) {
            EXPECT_EQ(finished.get(), KV2_OK);
        }
        // The first pair belongs to the quiet drain, the second to the stop that was held.
        EXPECT_THAT(commandsSent(), ElementsAre("STOP", "START", "STOP", "START"));
        // The next round compares the commands from the start of the list, so those of this round
        // have to go.
        emulator::clearRecords();
    }
}

// The drain has finished in the device but its event or LAST buffer was never taken. The flush has
// to discard it, or the next stream would end on it before its first picture.
TEST_F(DriverDrain, WhatTheDeviceFinishedBeforeAFlushIsNotLeftForTheNextStream) {
    for (const ComponentKind kind : {ComponentKind::Decoder, ComponentKind::Encoder}) {
        emulator::setScript({});
        DriverRig rig(kind);
        rig.start();
        rig.pausePolling();
        ASSERT_EQ(rig->stopCmd(), KV2_OK);
        ASSERT_TRUE(deviceHas(kind == ComponentKind::Decoder ? POLLPRI : POLLIN, log));
        ASSERT_EQ(rig->flush(), KV2_OK);
        rig.heard.clear();

        // With a delay of 1, picture 5 appears only through the new drain, so a stale end would be
        // heard with no output at all.
        script.delay = 1;
        emulator::setScript(script);
        ASSERT_EQ(rig.queueInput(5), KV2_OK);
        ASSERT_EQ(rig->stopCmd(), KV2_OK);
        rig.resumePolling();
        ASSERT_TRUE(rig.heard.waitFor("end"));
        ASSERT_THAT(rig.heard.lines("output"), testing::Each(testing::StartsWith("output 5 ")));
        // Each in the line above is also true of an empty list, so this check is needed to prove
        // that the picture came.
        EXPECT_THAT(rig.heard.lines("output"), testing::Not(IsEmpty()));
        EXPECT_THAT(rig.heard.lines("error"), IsEmpty());
    }
}

// The inputs are held from frame 1 on, so the stop is sent before the device meets the new size.
// The end of the old sequence then looks much like the end of the drain, whether it comes by event
// or by flag, and must not be reported as one.
TEST_F(DriverDrain, ADrainGoesOnAcrossASourceChange) {
    for (const bool lastFlagEvent : {true, false}) {
        script.frames[1].change = kLarger;
        script.holdInputsFrom = 1;
        emulator::setScript(script);
        DriverRig rig(ComponentKind::Decoder);
        rig->setLastFlagEvent(lastFlagEvent);
        rig.start();
        ASSERT_EQ(rig.queueInput(1), KV2_OK);
        ASSERT_EQ(rig->stopCmd(), KV2_OK);
        emulator::release();
        ASSERT_TRUE(rig.heard.waitFor("reconfig"));
        rig.stopSide(PortType::OUT);
        EXPECT_THAT(rig.heard.lines("output 0"), ElementsAre("output 0 0x4"));
        EXPECT_THAT(rig.heard.lines("end"), IsEmpty());

        rig.heard.clear();
        rig.startOutput();
        // No second stop is given: the one sent before the source change still has to bring the
        // end.
        ASSERT_TRUE(rig.heard.waitFor("end"));
        EXPECT_THAT(rig.heard.lines("output"), ElementsAre(testing::StartsWith("output 1")));
        EXPECT_EQ(rig.heard.outputs().front()->graphic()->crop(), (C2Rect{640, 480, 0, 0}));
        // Output indices start again at 0 with each output stream.
        EXPECT_EQ(rig.heard.outputs().front()->outputIndex(), 0u);
    }
}

// The stop follows so closely that the event may still be pending or half handled. Either way the
// next stream must start without it, or its stop would wait for a set-up that nobody does.
TEST_F(DriverDrain, ASourceChangeDoesNotOutliveItsOutputStream) {
    DriverRig rig(ComponentKind::Decoder);
    rig.start();
    emulator::injectEvent(V4L2_EVENT_SOURCE_CHANGE, V4L2_EVENT_SRC_CH_RESOLUTION);
    rig.stop();
    rig.heard.clear();

    rig.start();
    ASSERT_EQ(rig->stopCmd(), KV2_OK);
    ASSERT_TRUE(rig.heard.waitFor("end"));
    EXPECT_THAT(rig.heard.lines("reconfig"), IsEmpty());
}

/// How the device came to keep its output queue readable after a LAST buffer: a drain whose START it refused once,
/// or a sequence whose source change awaits its answer.
struct PastLast {
    const char* name;
    ComponentKind kind;
    // True leads through a source change and false through a drain. It is also passed on to act as
    // answersChange.
    bool endsSequence;
};

const PastLast kPastLast[] = {
    {"an encoder's drain", ComponentKind::Encoder, false},
    {"a decoder's drain", ComponentKind::Decoder, false},
    {"a decoder's sequence", ComponentKind::Decoder, true},
};

/// What the host may do next: the START or the stream-off that ends it, or a flush or a stop, which need not.
struct FollowUp {
    const char* name;
    // answersChange is true while a source change is still open. A flush or a stop does not settle
    // that, so the action then has to restart the output side as well.
    void (*act)(DriverRig& rig, bool answersChange);
    size_t endsOfStream = 0;  ///< that it brings about itself
};

// The order matters: the stream-off answers the source change, and only then can the new sequence
// get its buffers.
void answerChange(DriverRig& rig) {
    rig.stopSide(PortType::OUT);
    rig.startOutput();
}

// clang-format off
const FollowUp kFollowUps[] = {
    {"START", [](DriverRig& rig, bool answersChange) {
        // The same START is reached by two calls, one for each way into this state.
        EXPECT_EQ(answersChange ? rig->sessionContinueForReconfig() : rig->sessionContinueForDrain(), KV2_OK);
    }},
    {"an output stream-off", [](DriverRig& rig, bool) { answerChange(rig); }},
    {"a flush", [](DriverRig& rig, bool answersChange) {
        EXPECT_EQ(rig->flush(), KV2_OK);
        if (answersChange) answerChange(rig);
    }},
    {"a stop", [](DriverRig& rig, bool answersChange) {
        EXPECT_EQ(rig->stopCmd(), KV2_OK);
        if (answersChange) answerChange(rig);
        // The end is awaited here so that the stop the test sends next starts a drain of its own
        // instead of meeting this one.
        EXPECT_TRUE(rig.heard.waitFor("end"));
    }, 1},
};
// clang-format on

void reachPastLast(DriverRig& rig, const PastLast& end, const LogCapture& log) {
    // Without the event the driver learns of the end only from the LAST buffer in the output
    // queue, which is the queue this test watches.
    rig->setLastFlagEvent(false);
    rig.start();
    if (end.endsSequence) {
        // Input 1 still belongs to the old sequence; the change is scripted ahead of input 2.
        ASSERT_EQ(rig.queueInput(1), KV2_OK);
        ASSERT_EQ(rig.queueInput(2), KV2_OK);
        ASSERT_TRUE(rig.heard.waitFor("reconfig"));
    } else {
        const bool decodes = end.kind == ComponentKind::Decoder;
        // V4L2_DEC_CMD_START and V4L2_ENC_CMD_START are both 0, so one constant serves both kinds.
        emulator::inject(
            {.request = decodes ? VIDIOC_DECODER_CMD : VIDIOC_ENCODER_CMD, .command = V4L2_DEC_CMD_START, .times = 1});
        ASSERT_EQ(rig.queueInput(1), KV2_OK);
        ASSERT_EQ(rig->stopCmd(), KV2_OK);
        ASSERT_TRUE(rig.heard.waitFor("end") && rig.heard.waitFor("error: Failed to send START command"));
    }
    // The pass that took the LAST buffer goes on until a dequeue answers EPIPE.
    ASSERT_TRUE(emulator::waitUntil([] {
        return std::ranges::any_of(emulator::calls(VIDIOC_DQBUF), [](const emulator::Call& call) {
            return call.type == raw(PortType::OUT) && call.error == EPIPE;
        });
    }));
    // The queue still polls readable although a dequeue only answers EPIPE. A thread that kept
    // watching it would spin.
    ASSERT_TRUE(deviceHas(POLLIN, log));
    rig.heard.clear();
}

// The count covers every attempt, including those that failed, which is what shows whether the
// queue was looked at.
size_t outputDequeues() {
    return std::ranges::count(emulator::calls(VIDIOC_DQBUF), raw(PortType::OUT), &emulator::Call::type);
}

TEST_F(DriverDrain, PastALastBufferThePollThreadWaitsForTheStartOrStreamOffThatEndsIt) {
    for (const PastLast& end : kPastLast) {
        for (const FollowUp& followUp : kFollowUps) {
            SCOPED_TRACE(std::string("after ") + end.name + ", " + followUp.name);
            // The script is shared by all rounds, so a source change left from an earlier row
            // would disturb a drain.
            script.frames.clear();
            // Ahead of the third picture: that of rig.start(), and frame 1, come before it.
            if (end.endsSequence) script.frames[2].change = emulator::Stream{};
            emulator::setScript(script);
            emulator::clearFaults();
            DriverRig rig(end.kind);
            reachPastLast(rig, end, log);

            // Each event wakes the poll thread once, and none makes it look at the output queue.
            const size_t dequeues = outputDequeues();
            const uint64_t polls = emulator::counts().polls;
            for (int woken = 0; woken < 3; ++woken) {
                const size_t events = emulator::calls(VIDIOC_DQEVENT).size();
                emulator::injectEvent(V4L2_EVENT_VSYNC);
                ASSERT_TRUE(emulator::waitUntil([&] { return emulator::calls(VIDIOC_DQEVENT).size() > events; }));
            }
            EXPECT_EQ(outputDequeues(), dequeues);
            // Three events need three polls, and two more may overlap with the start and the end
            // of the count. A spinning thread would make far more.
            EXPECT_LE(emulator::counts().polls - polls, 5u);

            followUp.act(rig, end.endsSequence);
            ASSERT_EQ(rig.queueInput(9), KV2_OK);
            ASSERT_EQ(rig->stopCmd(), KV2_OK);
            // A follow-up that stops the stream has already brought one end, so the one for input
            // 9 is the second.
            ASSERT_TRUE(rig.heard.waitFor("end", followUp.endsOfStream + 1));
            EXPECT_THAT(rig.heard.lines("output 9"), testing::Not(IsEmpty()));
            EXPECT_THAT(rig.heard.lines("error"), IsEmpty());
        }
    }
}

/// Queues, drains and flushes at random, while another thread changes the bitrate.
void runRandomSession(ComponentKind kind, uint32_t seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // The same seed drives the delays of the device and the choices below; the timing of the
    // threads still varies between runs.
    emulator::setRandomDelays(seed, std::chrono::microseconds(200));
    DriverRig rig(kind);
    rig.start({}, 0);
    // This thread sets the frame rate and reads the cached port properties, while the bitrate is
    // changed from the main loop. It is declared after the rig, so it is stopped and joined before
    // the rig goes.
    const std::jthread configuring([&rig](const std::stop_token& stop) {
        while (!stop.stop_requested() && rig->setFrameRate(30) == KV2_OK) rig->getPortPropsCached(PortType::OUT);
    });

    // A decoder rig has already queued input 0, so the test goes on at 1. first still starts at 0,
    // so that this input is counted in the first round.
    uint64_t frame = kind == ComponentKind::Decoder ? 1 : 0;
    uint64_t first = 0;
    // Setting first to frame after each round makes the checks cover only that round's inputs.
    for (int round = 0; round < 25; ++round, first = frame) {
        // Tops up what the last round used, so that the driver starts each round with its full set
        // of output buffers.
        rig.queueOutputs(DriverRig::kOutputCount - static_cast<int>(rig.outputs->listDepth()));
        for (uint32_t count = random() % 4; count > 0; --count) {
            if (kind == ComponentKind::Encoder) rig->setBitrate(1'000'000 + frame);
            ASSERT_EQ(rig.queueInput(frame++), KV2_OK);
        }
        const bool flushes = random() % 2 == 0;
        // A round without a flush always stops, as nothing else would end it. A round with one
        // stops half the time, so that flushes also meet an open drain.
        if (!flushes || random() % 2 == 0) {
            ASSERT_EQ(rig->stopCmd(), KV2_OK);
        }
        if (flushes) {
            // After a flush nothing is awaited: when it returns, each input must already have been
            // answered.
            ASSERT_EQ(rig->flush(), KV2_OK);
        } else {
            ASSERT_TRUE(rig.heard.waitFor("end"));
            ASSERT_TRUE(rig.heard.waitFor("done", frame - first));
        }

        ASSERT_THAT(rig.heard.lines("error"), IsEmpty());
        // Each input is settled once. If a decoder queues two inputs in the first round, frame is
        // 3 and first is 0, so three answers are due.
        ASSERT_EQ(rig.heard.lines("done").size() + rig.heard.lines("dropped").size(), frame - first);
        ASSERT_LE(rig.heard.lines("end").size(), 1u);
        uint64_t shown = 0;
        for (const auto& output : rig.heard.outputs()) {
            if (output->has(BufferFlag::Empty)) continue;
            // Pictures must come in input order and without gaps. Outputs flagged Empty, such as
            // an end of stream, stand for no picture and are skipped.
            ASSERT_EQ(output->inputIndex(), first + shown++);
        }
        // Only a flush may cut the sequence short, and then only at its tail.
        ASSERT_TRUE(flushes || first + shown == frame);
        rig.heard.clear();
    }
}

// Even seeds run a decoder and odd ones an encoder, four of each. A failed ASSERT ends only its
// own session, and the remaining seeds still run.
TEST_F(DriverDrain, RandomSessionsLoseNothingAndMixNothingUp) {
    for (uint32_t seed = 0; seed < 8; ++seed) {
        runRandomSession(seed % 2 == 0 ? ComponentKind::Decoder : ComponentKind::Encoder, seed);
    }
}

}  // namespace
}  // namespace kv2::test
