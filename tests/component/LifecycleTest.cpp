/*
 * Drives a hosted codec component through init, start, stop, release and destruction against an
 * emulated V4L2 device, then checks the returned status, the log, the recorded device calls and
 * what the host heard. Faults, scripts and call records are set through the emulator and not
 * through the component, so their order relative to start and stop decides what a test sees. After
 * a provoked failure, several tests start the same component again to show that nothing of it
 * stuck. The last four tests turn to the processor mask of the process, which sessions share and
 * have to hand back.
 */
#include <sched.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "ComponentFixture.h"
#include "CpuAffinity.h"

namespace kv2::test {
namespace {

using testing::ElementsAre;

TEST(Lifecycle, OnlyAStartedComponentTakesWork) {
    const ScopedTargetSpec target(R"({"presets": {"private_max_retry_alloc_output_timeout": 100}})");
    Hosted codec(kAvcDecoder);
    // Runs once before the first start and once after a stop, so both states have to refuse work
    // in the same way.
    const auto expectRefusals = [&codec] {
        emulator::clearRecords();
        EXPECT_EQ(codec->flush(), KV2_BAD_STATE);
        EXPECT_EQ(codec->drain(), KV2_BAD_STATE);
        EXPECT_EQ(codec->reconfigure({}), KV2_BAD_STATE);
        EXPECT_EQ(codec.offer({codec.input(0)}), std::pair(KV2_BAD_STATE, 0U));
        // The null arguments are reported ahead of the wrong state: this call gets KV2_BAD_ARG
        // where its neighbours get KV2_BAD_STATE.
        EXPECT_EQ(codec->queueInputs({}, nullptr, nullptr), KV2_BAD_ARG);
        // A refusal must not touch the device. The records were cleared at the top of the lambda,
        // so calls made by construction or by stop do not count here.
        EXPECT_TRUE(emulator::calls().empty());
    };
    expectRefusals();
    codec.start();
    EXPECT_EQ(codec->stop(), KV2_OK);
    expectRefusals();
    EXPECT_TRUE(codec.log.contains("Event handler has been released during reconfigure."));
}

TEST(Lifecycle, AFailedInitNamesItsStepAndLeavesNothingBehind) {
    const struct {
        std::function<void()> sabotage;
        KV2Status status;
        const char* line;
    } kCases[] = {
        {[] { emulator::failOpen("/dev/video33", ENOMEM); }, KV2_NO_MEMORY, "[codec_1] Failed to create mDriverFd"},
        {[] { emulator::inject({.control = 0x992041}); }, KV2_ERROR, "Failed to set Client Id"},
        {[] { emulator::inject({.request = VIDIOC_SUBSCRIBE_EVENT}); }, KV2_ERROR, "Failed to subscribe all events"},
        {[] { emulator::inject({.request = VIDIOC_S_FMT}); }, KV2_BAD_VALUE, "Failed to set default resolution"},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.line);
        // Init is left out of the construction so that the fault can be put in place before the
        // test calls it.
        Configured codec(kAvcEncoder, Configured::kWithoutInit);
        // Counted after construction and before init, so the comparison after release covers just
        // the descriptors that init opened.
        const size_t descriptors = openDescriptorCount();
        row.sabotage();
        EXPECT_EQ(codec.init(), row.status);
        EXPECT_TRUE(codec.log.contains(row.line));
        EXPECT_EQ(codec->release(), KV2_OK);
        EXPECT_EQ(openDescriptorCount(), descriptors);
        // Release does not make a component usable after a failed init. Which status start returns
        // is left open.
        EXPECT_NE(codec->start(), KV2_OK);
    }
}

// Tells whether start may survive the failure of this call. Only the first control is looked at,
// and a call without controls gets id 0 and counts as required. A refused stream or buffer request
// therefore has to fail start, as do the buffer tag and the two minimum buffer counts, while any
// other control may be refused.
bool enablesOptionalMetadata(const emulator::Call& call) {
    const uint32_t id = call.controls.empty() ? 0 : call.controls.front().id;
    return id != 0 && id != V4L2_CID_MPEG_ZDRV_METADATA_BUFFER_TAG && id != V4L2_CID_MIN_BUFFERS_FOR_CAPTURE &&
           id != V4L2_CID_MIN_BUFFERS_FOR_OUTPUT;
}

TEST(Lifecycle, StartFailsWithEveryCallButOptionalMetadataAndWorksTheNextTime) {
    for (const Codec& kind : {kAvcDecoder, kAvcEncoder}) {
        // The loop has no bound of its own: nth grows until it exceeds the number of device calls
        // that start makes. If start made 40 calls, round 41 would fire no fault and end the loop.
        for (uint32_t nth = 1;; ++nth) {
            Hosted codec(kind);
            // Calls from before start have to go, or the record at nth - 1 would not be the call
            // that failed.
            emulator::clearRecords();
            emulator::failNthIoctl(nth);
            const KV2Status status = codec->start();
            // Has to come before the lookup below, because without a fired fault there may be no
            // record at that index.
            if (emulator::faultsFired() == 0) break;

            const emulator::Call failed = emulator::calls().at(nth - 1);
            SCOPED_TRACE(failed.text);
            EXPECT_EQ(status, enablesOptionalMetadata(failed) ? KV2_OK : KV2_ERROR);
            // Stop succeeds after a failed start too, and brings the component back to where it
            // can be started.
            EXPECT_EQ(codec->stop(), KV2_OK);
            codec.start();
            codec.queueFrames(0, 2);
            // An assertion and not an expectation, so the first component that does not recover
            // ends the test instead of repeating the failure for each later nth.
            ASSERT_THAT(codec.finish().frames(), ElementsAre(0, 1));
        }
    }
}

TEST(Lifecycle, SlicesAndFencesDoNotStartWithoutTheMetadataThatTheyNeed) {
    const Param fences{0xD200C045, {1}};
    const Param slices{0xA000C011, {1}};
    // The third row asks for both features and expects the plural "need the picture type", which
    // the slice message of the first row, "slice decoding needs the picture type", would not
    // match.
    const struct {
        Params params;
        uint32_t refused;
        const char* reason;
    } kCases[] = {
        {{slices}, V4L2_CID_MPEG_ZDRV_METADATA_PICTURE_TYPE, "slice decoding needs the picture type"},
        {{fences}, V4L2_CID_MPEG_ZDRV_METADATA_PICTURE_TYPE, "output fences need the picture type"},
        {{fences, slices}, V4L2_CID_MPEG_ZDRV_METADATA_PICTURE_TYPE, "need the picture type"},
        {{fences}, V4L2_CID_MPEG_ZDRV_METADATA_OUTBUF_FENCE, "Failed to enable output fences"},
    };
    for (const auto& [params, refused, reason] : kCases) {
        SCOPED_TRACE(reason);
        Hosted codec({ComponentKind::Decoder, kMediaTypeAvc, kVariantLowLatency}, params);
        // The fault fires once, so the first start meets it and the second start, with the same
        // params, gets through.
        emulator::inject({.request = VIDIOC_S_CTRL, .control = refused, .times = 1});
        EXPECT_EQ(codec->start(), KV2_ERROR);
        EXPECT_TRUE(codec.log.contains(reason));
        EXPECT_EQ(codec->stop(), KV2_OK);

        codec.start();
        codec.queueFrames(0, 2);
        EXPECT_THAT(codec.finish().frames(), ElementsAre(0, 1));
    }
}

TEST(Lifecycle, ADecoderAsksForTheMetadataOfItsCodec) {
    // The order matters: each row of expected values below lists its numbers in the order of these
    // controls. For kVp9Decoder, {0x11, 0x11, 0, 0, 0, 0} means that subframe output and histogram
    // are enabled and the other four are not.
    constexpr uint32_t kWatched[] = {
        V4L2_CID_MPEG_ZDRV_METADATA_SUBFRAME_OUTPUT,   V4L2_CID_MPEG_ZDRV_METADATA_HISTOGRAM,
        V4L2_CID_MPEG_ZDRV_METADATA_MASTERING_DISPLAY, V4L2_CID_MPEG_ZDRV_METADATA_HDR10PLUS,
        V4L2_CID_MPEG_ZDRV_METADATA_DOLBY_RPU,         V4L2_CID_MPEG_ZDRV_METADATA_TRANSCODER_STATS};
    const std::pair<Codec, Words> kCases[] = {
        {kAvcDecoder, {0, 0, 0, 0, 0, 0x11}},
        {kHevcDecoder, {0, 0x11, 0x11, 0x11, 0, 0x11}},
        {kVp9Decoder, {0x11, 0x11, 0, 0, 0, 0}},
        {kAv1Decoder, {0x11, 0x11, 0x11, 0x11, 0, 0}},
        {kDolbyDecoder, {0, 0x11, 0x11, 0, 0x11, 0x11}},
    };
    const ScopedTargetSpec target(R"({"presets": {"private_transcode_metadata_stat": 1}})");
    for (const auto& [kind, expected] : kCases) {
        Hosted codec(kind);
        codec.start();
        Words enabled;
        for (const uint32_t control : kWatched) enabled.push_back(emulator::metadataEnabled(control));
        EXPECT_EQ(enabled, expected) << kind.mediaType;
        // The buffer tag does not depend on the codec, so it stands outside the table and has one
        // value for all rows.
        EXPECT_EQ(emulator::metadataEnabled(V4L2_CID_MPEG_ZDRV_METADATA_BUFFER_TAG), 0x13);
    }
}

TEST(Lifecycle, AnEncoderSizesAndProtectsItsBitstreamPool) {
    // The carveout feature changes the usage of a secure encoder only: it moves that from
    // 0x20410002 to 0x20410400, while the plain encoder stays at 0x20410001 with the feature on.
    const struct {
        Codec kind;
        const char* target;
        uint64_t usage;
        uint32_t extraBytes;
    } kCases[] = {
        {kAvcEncoder, R"({"features": {"hw_protected_carveout": true}})", 0x20410001, 0},
        {secure(kAvcEncoder), "{}", 0x20410002, 0},
        {secure(kAvcEncoder), R"({"features": {"hw_protected_carveout": true}})", 0x20410400, 0},
        {kDolbyEncoder, "{}", 0x20410001, 43008},
    };
    for (const auto& row : kCases) {
        const ScopedTargetSpec target(row.target);
        Hosted codec(row.kind);
        codec.start();
        const auto pool = codec.pools().linearPool();
        EXPECT_EQ(pool->usage(), row.usage);
        // The base size is read from the device's current format, so the row states just the
        // addition: 43008 bytes for kDolbyEncoder and an exact match for the others.
        EXPECT_EQ(pool->bufferSize(), emulator::format(kOut).fmt.pix_mp.plane_fmt[0].sizeimage + row.extraBytes);
    }
}

TEST(Lifecycle, StopRunsEveryStepInItsOrderAndReportsAFailure) {
    // A decoder takes down its input side first and an encoder its output side first, with each
    // buffer queue ahead of its metadata queue.
    const std::pair<Codec, Words> kCases[] = {{kAvcDecoder, {kIn, kInMeta, kOut, kOutMeta}},
                                              {kAvcEncoder, {kOut, kOutMeta, kIn, kInMeta}}};
    for (const auto& [kind, order] : kCases) {
        Hosted codec(kind);
        // With every input held, neither frame can finish, so both are still pending when stop
        // runs and must be reported as dropped.
        emulator::setScript({.holdInputsFrom = 0});
        codec.start();
        codec.queueFrames(0, 2);
        // Only the first stream-off fails. Stop still has to go through the remaining three queues
        // and free the buffers of all four, and then return the error.
        emulator::inject({.request = VIDIOC_STREAMOFF, .times = 1});
        // Start requests buffers too, so its records would otherwise mix with those of stop.
        emulator::clearRecords();
        EXPECT_EQ(codec->stop(), KV2_ERROR);

        for (const unsigned long request : {VIDIOC_STREAMOFF, VIDIOC_REQBUFS}) {
            Words types;
            for (const emulator::Call& call : emulator::calls(request)) types.push_back(call.type);
            EXPECT_EQ(types, order);
        }
        EXPECT_THAT(codec.heard().dropped, ElementsAre(0, 1));
    }
}

TEST(Lifecycle, AComponentRunsAgainAfterStop) {
    for (const Codec& kind : {kHevcDecoder, kHevcEncoder}) {
        Hosted codec(kind);
        for (uint64_t run = 0; run < 3; ++run) {
            codec.start();
            // Frame numbers go on across runs, so the last run queues 4 and 5, and the list at the
            // end shows a frame that was lost or repeated in any run.
            codec.queueFrames(run * 2, 2);
            // Waits for the frames to come out; a stop with frames still pending would drop them.
            codec.finish();
            EXPECT_EQ(codec->stop(), KV2_OK);
        }
        const Heard heard = codec.heard();
        EXPECT_THAT(heard.frames(), ElementsAre(0, 1, 2, 3, 4, 5));
        EXPECT_TRUE(heard.errors.empty());
    }
}

TEST(Lifecycle, ReleaseAndDestructionStopARunningComponent) {
    for (const bool releases : {true, false}) {
        for (const Codec& kind : {kAvcDecoder, kAvcEncoder}) {
            const size_t descriptors = openDescriptorCount();
            {
                Hosted codec(kind);
                // Frame 0 goes through while 1 and 2 stay with the device, which gives the
                // teardown both finished and pending work.
                emulator::setScript({.holdInputsFrom = 1});
                codec.start();
                codec.queueFrames(0, 3);
                // Without this wait, frame 0 could still be pending at the teardown and turn up
                // among the dropped ones.
                codec.waitFor([](const Heard& heard) { return !heard.done.empty() && !heard.outputs.empty(); });
                releases ? void(codec->release()) : codec.destroy();
                EXPECT_THAT(codec.heard().dropped, ElementsAre(1, 2));
                // Checked while the Hosted object still exists, so it is release or destroy that
                // has to close the session, not the end of the scope.
                EXPECT_EQ(emulator::openSessions(), 0);
            }
            EXPECT_EQ(openDescriptorCount(), descriptors);
        }
    }
}

TEST(Lifecycle, AnExceptionBecomesAStatusOrAnError) {
    Hosted codec(kAvcDecoder);
    // Thrown while start runs, so the exception can come back as the status of that call.
    codec.onPoolRequest = [] { throw std::bad_alloc(); };
    EXPECT_EQ(codec->start(), KV2_NO_MEMORY);
    EXPECT_EQ(codec->stop(), KV2_OK);

    codec.onPoolRequest = nullptr;
    // This hook runs for output buffers once frames are queued, when no start call is left to
    // return a status. The exception has to reach the host as an error, with its text in the log.
    codec.onOutputBuffer = [](KV2Buffer&) -> KV2Status { throw std::runtime_error("no surface"); };
    codec.start();
    codec.queueFrames(0, 1);
    EXPECT_EQ(codec.waitForError().first, KV2_ERROR);
    EXPECT_TRUE(codec.log.contains("no surface"));
}

TEST(Lifecycle, ADecoderPinsTheProcessWhileItRunsOnTheExpectedMachine) {
    const Logger log{"test"};
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const uint32_t original = getCpuAffinity(log);
    // Keeps just the lowest set bit: an original mask of 0b1100 gives 0b0100.
    const uint32_t first = original & -original;
    // The mask has 32 bits, and with a single allowed processor a pinned process would look the
    // same as an unpinned one.
    if (online > 32 || first == original) GTEST_SKIP() << "needs from 2 to 32 processors";

    // The preset names the processor count of the expected machine. With online the decoder pins;
    // with online + 1 the machine does not match and the mask must stay as it was.
    for (const long expected : {online, online + 1}) {
        const ScopedTargetSpec target(formatText(R"({"presets": {"private_cpu_count": %ld}})", expected));
        Hosted codec(kAvcDecoder, {{0x8200C050, {first}}});
        codec.start();
        // Linux keeps affinity per thread, so each thread of the process is asked, not just the
        // calling one.
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            cpu_set_t processors{};
            // A thread may end between the listing and this query, which then fails and is passed
            // over.
            if (sched_getaffinity(std::stoi(task.path().filename()), sizeof(processors), &processors) != 0) continue;
            EXPECT_EQ(CPU_COUNT(&processors), expected == online ? 1 : std::popcount(original));
        }
        EXPECT_EQ(codec->stop(), KV2_OK);
        EXPECT_EQ(getCpuAffinity(log), original);
    }
}

TEST(Lifecycle, TheLastPinnedDecoderToStopGivesTheProcessItsProcessorsBack) {
    const Logger log{"test"};
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const uint32_t original = getCpuAffinity(log);
    const uint32_t first = original & -original;
    const uint32_t rest = original & ~first;
    // The second lowest set bit: from 0b1011, first is 0b0001, rest is 0b1010 and second is
    // 0b0010. It is 0 if only one processor is allowed.
    const uint32_t second = rest & -rest;
    if (online > 32 || second == 0) GTEST_SKIP() << "needs from 2 to 32 processors";
    const ScopedTargetSpec target(formatText(R"({"presets": {"private_cpu_count": %ld}})", online));

    for (const bool inStartingOrder : {true, false}) {
        SCOPED_TRACE(inStartingOrder ? "stopped in the order of their start" : "stopped in the other order");
        // The second is configured while the first pins the process.
        Hosted earlier(kAvcDecoder, {{0x8200C050, {first}}});
        earlier.start();
        Hosted later(kAvcDecoder, {{0x8200C050, {second}}});
        later.start();
        // While both run, the mask of the latest start is in force.
        EXPECT_EQ(getCpuAffinity(log), second);

        Hosted& stopsFirst = inStartingOrder ? earlier : later;
        Hosted& stopsLast = inStartingOrder ? later : earlier;
        EXPECT_EQ(stopsFirst->stop(), KV2_OK);
        EXPECT_EQ(getCpuAffinity(log), inStartingOrder ? second : first) << "the mask of the one that still runs";
        EXPECT_EQ(stopsLast->stop(), KV2_OK);
        EXPECT_EQ(getCpuAffinity(log), original);
        // A repeated stop must not count as another session letting go, so the mask has to stay
        // untouched.
        EXPECT_EQ(stopsLast->stop(), KV2_OK);
        EXPECT_EQ(getCpuAffinity(log), original);
    }
}

TEST(Lifecycle, ASessionMayLetGoOfTheProcessorsAfterStaticDestructorsRan) {
    // This style runs the binary anew for the child process, so no earlier test there has already
    // touched the record of the processors.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Logger log{"test"};
    const uint32_t original = getCpuAffinity(log);
    EXPECT_EXIT(
        {
            // Made before the record of the processors, so destroyed after it: a host's component held by a static.
            struct LateSession {
                // Refers to a local of the test body. That works at exit because std::exit
                // destroys statics without unwinding the stack, so the logger still exists.
                const Logger& log;
                ~LateSession() { unpinProcess(this, log); }
            };
            static LateSession late{log};
            pinProcess(&late, log, original & -original);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Lifecycle, SessionsOnManyThreadsShareOneRecordOfTheProcessors) {
    constexpr int kSessions = 4;
    constexpr int kRounds = 20;
    const Logger log{"test"};
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const uint32_t original = getCpuAffinity(log);
    // With one processor, the mask of the odd rounds below would be empty.
    if (online > 32 || std::popcount(original) < 2) GTEST_SKIP() << "needs from 2 to 32 processors";
    const ScopedTargetSpec target(formatText(R"({"presets": {"private_cpu_count": %ld}})", online));

    // Only the addresses matter: each element gives one thread its own session identity, and the
    // values are not read.
    const int sessions[kSessions] = {};
    {
        // The threads join when the vector leaves this scope, so the final check runs after the
        // last unpin.
        std::vector<std::jthread> threads;
        for (const int& session : sessions) {
            threads.emplace_back([&] {
                const uint32_t mask = original & -original;
                for (int round = 0; round < kRounds; ++round) {
                    // Alternates between two masks without a common bit: with 0b1111, even rounds
                    // take 0b0001 and odd rounds 0b1110. A mask remembered wrongly in between
                    // would show in the final comparison.
                    pinProcess(&session, log, round % 2 == 0 ? mask : original & ~mask);
                    unpinProcess(&session, log);
                }
            });
        }
    }
    EXPECT_EQ(getCpuAffinity(log), original);
}

}  // namespace
}  // namespace kv2::test
