#include <random>
#include <set>
#include <thread>

#include "ComponentFixture.h"

namespace kv2::test {
namespace {

using testing::ElementsAre;

TEST(FlowControl, FlushDropsHeldInputsAndKeepsOutputs) {
    for (const Codec& kind : {kAvcDecoder, kAvcEncoder}) {
        Hosted codec(kind);
        emulator::setScript({.holdInputsFrom = 1});
        codec.start();
        codec.queueFrames(0, 3);
        codec.waitFor([](const Heard& heard) { return !heard.done.empty() && !heard.outputs.empty(); });

        EXPECT_EQ(codec->flush(), KV2_OK);
        EXPECT_THAT(codec.heard().dropped, ElementsAre(1, 2));
        EXPECT_EQ(countCalls(VIDIOC_STREAMOFF, kOut), 0);
        emulator::release();
        codec.queueFrames(3, 1);
        EXPECT_THAT(codec.finish().frames(), ElementsAre(0, 3));
    }
}

TEST(FlowControl, AFlushResumesTheAllocationThatWasHeldBack) {
    Hosted codec(kAvcDecoder);
    emulator::setScript({.holdOutputsFrom = 0});
    codec.start();
    codec.queueFrames(0, 1);
    ASSERT_TRUE(waitForHeldBuffers(kOut, 10));

    // A failed reconfiguration holds allocation back as a flush does, but for as long as we like. The device reports
    // a change that ends at once, so that the frame that it holds comes out afterwards.
    codec.answersReconfig = false;
    emulator::injectEvent(V4L2_EVENT_SOURCE_CHANGE, V4L2_EVENT_SRC_CH_RESOLUTION);
    emulator::injectEvent(V4L2_EVENT_EOS);
    codec.waitFor([](const Heard& heard) { return heard.reconfigRequests == 2; });
    emulator::inject({.request = VIDIOC_G_SELECTION, .times = 1});
    ASSERT_EQ(codec->reconfigure({}), KV2_ERROR);
    emulator::release();
    codec.waitForOutputs(1);
    EXPECT_EQ(emulator::buffersHeld(kOut), 9);

    EXPECT_EQ(codec->flush(), KV2_OK);
    EXPECT_TRUE(waitForHeldBuffers(kOut, 10));
}

TEST(FlowControl, AfterAFailedFlushInputsAreRefusedUntilOneSucceeds) {
    Hosted codec(kAvcDecoder);
    codec.start();
    emulator::inject({.request = VIDIOC_STREAMON, .type = kIn, .times = 1});
    EXPECT_EQ(codec->flush(), KV2_ERROR);
    EXPECT_EQ(codec.offer({codec.input(0)}), std::pair(KV2_ERROR, 0U));

    EXPECT_EQ(codec->flush(), KV2_OK);
    codec.queueFrames(1, 1);
    EXPECT_THAT(codec.finish().frames(), ElementsAre(1));
}

TEST(FlowControl, EveryDrainEndsOnceAndIsFollowedByItsStart) {
    constexpr uint64_t kDrains = 30;
    const std::pair<Codec, unsigned long> kCases[] = {{kAvcDecoder, VIDIOC_DECODER_CMD},
                                                      {kAvcEncoder, VIDIOC_ENCODER_CMD}};
    for (const auto& [kind, request] : kCases) {
        Hosted codec(kind);
        emulator::setScript({.delay = 2});
        emulator::setRandomDelays(1);
        codec.start();
        Words expected;
        for (uint64_t frame = 0; frame < kDrains; ++frame) {
            codec.queueFrames(frame, 1);
            ASSERT_EQ(codec.finish().outputs.size(), frame + 1);
            expected.insert(expected.end(), {V4L2_DEC_CMD_STOP, V4L2_DEC_CMD_START});
        }
        EXPECT_TRUE(emulator::waitUntil([&, kindOfCommand = request] { return commands(kindOfCommand) == expected; }));
        EXPECT_EQ(codec.heard().endsOfStream, kDrains);
    }
}

TEST(FlowControl, RefusedCommandsReachTheHost) {
    Hosted codec(kAvcDecoder);
    codec.start();
    codec.queueFrames(0, 1);
    codec.waitForOutputs(1);
    emulator::inject({.request = VIDIOC_DECODER_CMD, .command = V4L2_DEC_CMD_STOP, .times = 2});
    EXPECT_EQ(codec->drain(), KV2_ERROR);
    EXPECT_EQ(codec.offer({Hosted::endMarker(), codec.input(1)}), std::pair(KV2_ERROR, 0U));

    emulator::inject({.request = VIDIOC_DECODER_CMD, .command = V4L2_DEC_CMD_START});
    codec.finish();
    EXPECT_EQ(codec.waitForError(), Heard::Error(KV2_ERROR, "Drain Session Continue Error"));
}

TEST(FlowControl, ADrainAfterTheEndMarkerIsAcceptedWhileTheStopWaitsForTheSourceChange) {
    Hosted codec(kAvcDecoder);
    codec.answersReconfig = false;
    codec.start();
    codec.queueFrames(0, 1);
    codec.waitFor([](const Heard& heard) { return heard.reconfigRequests == 1; });
    ASSERT_EQ(codec.offer({Hosted::endMarker()}), std::pair(KV2_OK, 0U));
    EXPECT_EQ(codec->drain(), KV2_OK);

    ASSERT_EQ(codec->reconfigure({}), KV2_OK);
    const Heard heard = codec.waitFor([](const Heard& each) { return each.endsOfStream == 1; });
    EXPECT_THAT(heard.frames(), ElementsAre(0));
    EXPECT_THAT(heard.errors, testing::IsEmpty());
    // One STOP served both, and the START that follows the drain comes from the component's own queue.
    const Words oneDrain{V4L2_DEC_CMD_STOP, V4L2_DEC_CMD_START};
    EXPECT_TRUE(emulator::waitUntil([&] { return commands(VIDIOC_DECODER_CMD) == oneDrain; }));
    EXPECT_FALSE(codec.log.contains("Sending stop command to driver while drain failed"));
}

TEST(FlowControl, AnEncoderThatIsGivenOnlyTheEndMarkerEnds) {
    Hosted codec(kAvcEncoder);
    codec.start();
    EXPECT_EQ(codec.offer({Hosted::endMarker()}), std::pair(KV2_OK, 0U));
    codec.waitFor([](const Heard& heard) { return heard.endsOfStream == 1; });
}

TEST(FlowControl, WhatWasQueuedAheadOfAFailingInputIsStillCoded) {
    Hosted codec(kAvcEncoder);
    codec.start();
    EXPECT_EQ(codec.offer({codec.input(0), codec.input(0xFFFFFFFE)}), std::pair(KV2_CORRUPTED, 1U));
    EXPECT_THAT(codec.waitForOutputs(1).frames(), ElementsAre(0));
}

/// A decoder whose allocation time limit is over, with every input back and a request for outputs not yet made: the
/// host answers a change in mid-stream only then.
class IdleDecoder : public testing::Test {
protected:
    static constexpr std::chrono::milliseconds kLimit{1000};

    void SetUp() override {
        emulator::Script script;
        script.frames[1].change = {.width = 320};
        emulator::setScript(script);
        codec.answersReconfig = false;
        codec.start();
        codec.queueFrames(0, 2);
        const auto expiry = std::chrono::steady_clock::now() + kLimit + std::chrono::milliseconds(2);
        codec.waitFor([](const Heard& heard) { return heard.reconfigRequests == 1; });
        ASSERT_EQ(codec->reconfigure({}), KV2_OK);
        codec.waitFor([](const Heard& heard) { return heard.reconfigRequests == 2 && heard.done.size() == 2; });
        std::this_thread::sleep_until(expiry);
    }

    const ScopedTargetSpec target{
        formatText(R"({"presets": {"private_max_retry_alloc_output_timeout": %d}})", static_cast<int>(kLimit.count()))};
    Hosted codec{kAvcDecoder};
};

TEST_F(IdleDecoder, AllocatesNothingUntilTheHostResumes) {
    ASSERT_EQ(codec->reconfigure({}), KV2_OK);
    // This one is handled after the first one's allocation event.
    ASSERT_EQ(codec->flush(), KV2_OK);
    EXPECT_TRUE(codec.log.contains("Allocating output buffer timedout"));
    EXPECT_EQ(emulator::buffersHeld(kOut), 0);

    EXPECT_EQ(codec->queueInputs({}, nullptr, nullptr), KV2_BAD_ARG);
    EXPECT_TRUE(waitForHeldBuffers(kOut, 10));
}

TEST_F(IdleDecoder, ADrainGivesItTimeAgain) {
    ASSERT_EQ(codec->drain(), KV2_OK);
    ASSERT_EQ(codec->reconfigure({}), KV2_OK);
    EXPECT_THAT(codec.waitFor([](const Heard& heard) { return heard.endsOfStream == 1; }).frames(), ElementsAre(0, 1));
}

TEST_F(IdleDecoder, AnEndMarkerGivesItTimeAgain) {
    ASSERT_EQ(codec.offer({Hosted::endMarker()}), std::pair(KV2_OK, 0U));
    ASSERT_EQ(codec->reconfigure({}), KV2_OK);
    EXPECT_THAT(codec.waitFor([](const Heard& heard) { return heard.endsOfStream == 1; }).frames(), ElementsAre(0, 1));
}

/// The ways in which a host ends a stream once it has given all that it has.
struct Ending {
    const char* name;
    void (*end)(Hosted& codec, uint64_t frames);
};

// clang-format off
const Ending kEndings[] = {
    {"a drain", [](Hosted& c, uint64_t frames) { c.queueFrames(0, frames); ASSERT_EQ(c->drain(), KV2_OK); }},
    {"the end marker", [](Hosted& c, uint64_t frames) {
        c.queueFrames(0, frames);
        ASSERT_EQ(c.offer({Hosted::endMarker()}), std::pair(KV2_OK, 0U));
    }},
    {"a flagged last frame", [](Hosted& c, uint64_t frames) {
        c.queueFrames(0, frames - 1);
        const Input last = c.input(frames - 1);
        last->buffer->setFlags(BufferFlag::EndOfStream);
        c.queue(last);
    }},
};
// clang-format on

TEST(FlowControl, TheAllocationTimeLimitNeverKeepsAStreamFromEnding) {
    constexpr std::chrono::milliseconds kLimit{50};
    constexpr uint64_t kFrames = 15;
    const ScopedTargetSpec target{
        formatText(R"({"presets": {"private_max_retry_alloc_output_timeout": %d}})", static_cast<int>(kLimit.count()))};
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.name);
        Hosted codec(kAvcDecoder);
        emulator::setScript({.holdOutputsFrom = 0});
        codec.start();
        ending.end(codec, kFrames);
        // The device has an output buffer for the first frames only, and gets the others' once those come back: long
        // after the host gave its last.
        ASSERT_TRUE(waitForHeldBuffers(kOut, 10));
        std::this_thread::sleep_for(kLimit * 2);
        emulator::release();

        const Heard heard = codec.waitFor([](const Heard& each) { return each.endsOfStream == 1; });
        EXPECT_EQ(heard.frames().size(), kFrames);
    }
}

TEST(FlowControl, TheAllocationTimeLimitNeverStallsAHostThatWaitsForItsInputs) {
    constexpr std::chrono::milliseconds kLimit{50};
    constexpr uint64_t kInFlight = 4;
    const ScopedTargetSpec target{
        formatText(R"({"presets": {"private_max_retry_alloc_output_timeout": %d}})", static_cast<int>(kLimit.count()))};
    Hosted codec(kAvcDecoder);
    // The pool has no buffer for the device until long after the last input, and the device keeps every input for
    // want of one.
    std::atomic<bool> isDry = true;
    codec.onOutputBuffer = [&](KV2Buffer&) { return isDry ? KV2_TIMED_OUT : KV2_OK; };
    codec.start();
    codec.queueFrames(0, kInFlight);
    std::this_thread::sleep_for(kLimit * 2);
    isDry = false;

    // Like every host, it waits for an input to come back before it queues another, and makes no other call.
    codec.waitFor([](const Heard& heard) { return !heard.done.empty(); });
    codec.queueFrames(kInFlight, 1);
    EXPECT_THAT(codec.finish().frames(), ElementsAre(0, 1, 2, 3, 4));
}

TEST(FlowControl, HostThreadsMayCallAtAnyMoment) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const bool encodes = seed % 3 == 0;
        Hosted codec(encodes ? kAvcEncoder : kAvcDecoder);
        emulator::Script script;
        for (uint32_t frame = 3; frame < 60; frame += 4) script.frames[frame].change = {.width = 256 + frame / 8 * 16};
        emulator::setScript(script);
        emulator::setRandomDelays(seed, std::chrono::microseconds(200));
        codec.start();

        std::jthread configurer([&](const std::stop_token& stop) {
            const Param setting = encodes ? Param{0xD2001000, {2'000'000}} : Param{0x5001081A, {1, 0}};
            Keys failures;
            while (!stop.stop_requested()) {
                codec->configureV2(makeAll({setting}), &failures);
                std::this_thread::yield();
            }
        });
        std::mt19937 random(seed);
        std::set<uint64_t> taken;
        for (uint64_t frame = 0; frame < 50; ++frame) {
            if (codec.offer({codec.input(frame)}) == kTookOne) taken.insert(frame);
            switch (random() % 16) {
                case 0: EXPECT_EQ(codec->flush(), KV2_OK); break;
                case 1: codec->drain(); break;
                case 2:
                    EXPECT_EQ(codec->stop(), KV2_OK);
                    codec.start();
                    break;
                default: break;
            }
        }
        EXPECT_EQ(codec->flush(), KV2_OK);
        codec.queueFrames(50, 1);
        taken.insert(50);
        EXPECT_THAT(codec.finish().frames(), testing::Contains(50));
        EXPECT_EQ(codec->release(), KV2_OK);

        const Heard heard = codec.heard();
        std::set<uint64_t> returned(heard.done.begin(), heard.done.end());
        EXPECT_EQ(returned.size(), heard.done.size());
        returned.insert(heard.dropped.begin(), heard.dropped.end());
        EXPECT_EQ(returned, taken);
        EXPECT_EQ(taken.size(), 51);
    }
}

}  // namespace
}  // namespace kv2::test
