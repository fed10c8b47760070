// Sessions of random calls against a device with random delays. Each test runs for KV2_SOAK_SECONDS, and then on
// until it has met every situation that it is there for. KV2_SOAK_SEED is the first seed, and the others count up from
// it. A seed fixes the calls and the device's script, not how the threads interleave. KV2_SOAK_HABITS, a list such as
// "slices,empty-inputs", keeps the hosts to the habits that it names.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <future>
#include <list>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KV2Utils.h"
#include "Plugin.h"
#include "RandomHost.h"

namespace kv2::test {
namespace {

using emulator::EngineKind;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kDefaultSeconds = 2;
/// Many times what it takes to meet every situation.
constexpr uint32_t kSeedsToMeetAll = 300;
// Four hosts for each of the four modes of SixteenAtOnce, since runHosts hands the modes out in
// turn.
constexpr uint32_t kCrowd = 16;
// Frames 1 to 399 may get an event from anyScript. Frame 0 gets none, as the script's own stream
// already describes it.
constexpr uint64_t kScriptedFrames = 400;

struct Population {
    const char* name;
    std::vector<Mode> modes;
    uint32_t components = 1;
};

const Population kPopulations[] = {
    {"Decoder", {Mode::Decode}},
    {"FencedDecoder", {Mode::DecodeWithFences}},
    {"LowLatencyDecoder", {Mode::LowLatencyDecode}},
    {"Encoder", {Mode::Encode}},
    {"SixteenAtOnce", {Mode::Decode, Mode::DecodeWithFences, Mode::Encode, Mode::LowLatencyDecode}, kCrowd},
};

enum class Habit { Slices, AllocationLimit, WaitWithoutResuming, DecodeOrder, EndOnLastFrame, EmptyInputs };

struct HabitSwitch {
    Habit habit;
    const char* name;
    bool isOn;
    uint32_t odds;  ///< one host in so many has it; for the time limit, one seed
};

/// Each can be switched off here or by KV2_SOAK_HABITS; the hosts without any do with a seed what they did before.
constexpr HabitSwitch kHabits[] = {
    {Habit::Slices, "slices", true, 2},
    {Habit::AllocationLimit, "allocation-limit", true, 4},
    {Habit::WaitWithoutResuming, "wait-without-resuming", true, 2},
    {Habit::DecodeOrder, "decode-order", true, 3},
    {Habit::EndOnLastFrame, "end-on-last-frame", true, 3},
    {Habit::EmptyInputs, "empty-inputs", true, 4},
};

// Dereferences the result of the search unchecked, so a new Habit needs its entry in kHabits
// before anything asks for it.
const HabitSwitch& switchOf(Habit habit) {
    return *std::ranges::find(kHabits, habit, &HabitSwitch::habit);
}

// The variable can narrow the table but not widen it: a habit that is off there stays off even
// when named. Set but empty, it switches all of them off.
bool isOn(Habit habit) {
    const HabitSwitch& entry = switchOf(habit);
    const char* chosen = std::getenv("KV2_SOAK_HABITS");
    if (chosen == nullptr) return entry.isOn;
    // With commas around both the list and the name, a name matches as a whole: ",slices," is
    // found in ",slices,empty-inputs,", while a part of a name is not.
    const std::string list = std::string(",") + chosen + ",";
    return entry.isOn && list.find(std::string(",") + entry.name + ",") != std::string::npos;
}

bool draws(Habit habit, Dice& dice) {
    // Rolled before the switch is looked at, so that a habit that is switched off uses up the same
    // draw and the later draws of the seed do not shift.
    const bool isDrawn = dice.oneIn(switchOf(habit).odds);
    return isOn(habit) && isDrawn;
}

constexpr char kAllocationLimitPreset[] = "private_max_retry_alloc_output_timeout";

/// The shipped target description with one more preset.
std::string targetWith(const char* preset, int value) {
    nlohmann::json description = nlohmann::json::parse(host::shippedTargetDescription());
    description["presets"][preset] = value;
    return description.dump();
}

// The members are initialized in the order written, which fixes the order of the draws. A habit
// that does not suit the mode is not rolled for at all. The time limit comes from outside, because
// it lies in the target description that the hosts of a seed share, whereas waiting without
// resuming is drawn for each host under it.
Client::Habits anyHabits(Mode mode, bool allocationLimit, Dice& dice) {
    const bool isDecoder = mode != Mode::Encode;
    return {.slices = (mode == Mode::LowLatencyDecode || mode == Mode::DecodeWithFences) && draws(Habit::Slices, dice),
            .decodeOrder = mode == Mode::Decode && draws(Habit::DecodeOrder, dice),
            .endsOnLastFrame = draws(Habit::EndOnLastFrame, dice),
            .emptyInputs = isDecoder && draws(Habit::EmptyInputs, dice),
            .allocationLimit = allocationLimit,
            .resumesAllocation = allocationLimit && !draws(Habit::WaitWithoutResuming, dice)};
}

// Unset and empty both give the default. Text that does not begin with a number makes std::stoul
// throw.
uint32_t numberIn(const char* variable, uint32_t otherwise) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? static_cast<uint32_t>(std::stoul(value)) : otherwise;
}

std::vector<VideoCodec> codecsFor(Mode mode) {
    if (mode == Mode::Decode) return {VideoCodec::H264, VideoCodec::Hevc, VideoCodec::Vp9};
    return {VideoCodec::H264};
}

// Repeated values are weights: 128 comes up twice as often as 320, and 8 bits three times as often
// as 10. Width and height are drawn apart, so 128x240 can occur as well.
emulator::Stream anyStream(Dice& dice) {
    return {.width = dice.oneOf({128u, 128u, 320u}),
            .height = dice.oneOf({96u, 96u, 240u}),
            .bitDepth = dice.oneOf({8u, 8u, 8u, 10u}),
            .minBuffers = dice.oneOf({1u, 4u, 8u})};
}

emulator::Script anyScript(Dice& dice, bool mayReorder, bool mayDrop) {
    emulator::Script script{.stream = anyStream(dice), .references = 1 + dice.below(4)};
    // One number from 0 to 3 serves as both, so a script that reorders by three pictures also
    // holds back three.
    if (mayReorder) script.delay = script.reorderDepth = dice.below(4);
    // Drawn once for the whole script, so that some streams change every few frames and others run
    // for about forty between changes.
    const uint32_t changeOdds = dice.oneOf({3, 10, 40});
    for (uint64_t frame = 1; frame < kScriptedFrames; ++frame) {
        if (dice.oneIn(changeOdds)) script.frames[frame].change = anyStream(dice);
        // Without permission to drop, the die is not rolled. With it, about one frame in eight
        // loses its picture in one of the four ways below.
        if (!mayDrop || !dice.oneIn(8)) continue;
        // In turn: the frame itself fails, it has no output at all, its output is empty, or its
        // output carries an error.
        switch (dice.below(4)) {
            case 0: script.frames[frame].error = true; break;
            case 1: script.frames[frame].outputs.clear(); break;
            case 2: script.output(frame).empty = true; break;
            default: script.output(frame).error = true; break;
        }
    }
    return script;
}

class RandomSessions : public testing::TestWithParam<Population> {
protected:
    RandomSessions() {
        for (const Mode mode : GetParam().modes) {
            // Called for its effect alone: the scenes are asked for here on one thread, before the
            // test's clock starts and before hosts run on threads of their own.
            for (const VideoCodec codec : codecsFor(mode)) scenesFor(mode, codec);
        }
    }

    bool has(Mode mode) const { return std::ranges::count(GetParam().modes, mode) > 0; }

    bool hasDecoder() const { return has(Mode::Decode) || has(Mode::DecodeWithFences) || has(Mode::LowLatencyDecode); }

    // Tells whether this population, with the habits that are switched on, can meet the situation.
    // One that is wrongly due keeps the test running up to kSeedsToMeetAll and then fails it; one
    // that is wrongly not due goes unnoticed. A new situation is due everywhere until it gets a
    // case here.
    bool isDue(Situation situation) const {
        switch (situation) {
            // Rest is judged for the whole process, so with several hosts the others would disturb
            // it.
            case Situation::RestAfterLastBuffer: return GetParam().components == 1;
            case Situation::SlicesWithoutFence: return isOn(Habit::Slices) && has(Mode::LowLatencyDecode);
            case Situation::SlicesWithFence: return isOn(Habit::Slices) && has(Mode::DecodeWithFences);
            case Situation::EndUnderTimeLimit: return isOn(Habit::AllocationLimit) && hasDecoder();
            case Situation::RoomUnderTimeLimitWithoutResuming:
                return isOn(Habit::AllocationLimit) && isOn(Habit::WaitWithoutResuming) && hasDecoder();
            case Situation::DecodeOrderUnderRenderRate: return isOn(Habit::DecodeOrder) && has(Mode::Decode);
            case Situation::EndOnLastFrame: return isOn(Habit::EndOnLastFrame);
            case Situation::EmptyInputAnswered: return isOn(Habit::EmptyInputs) && hasDecoder();
            case Situation::FlushDuringFirstSetUp:
            case Situation::ChangeDuringDrain:
            case Situation::AnswerAfterRestart: return hasDecoder();
            default: return true;
        }
    }

    /// The first that has not been met, or null.
    const char* missingSituation() const {
        // The counts are indexed by the value of the enumerator, here and when they are printed.
        for (size_t i = 0; i < mSituations.size(); ++i) {
            if (mSituations[i] == 0 && isDue(Situation(i))) return nameOf(Situation(i));
        }
        return nullptr;
    }

    // Derives everything from the seed: the engine, the script, the delays and the hosts.
    // Inserting or reordering a draw changes what existing seeds do. Returns false when the trial
    // has failed.
    bool runSeed(uint32_t seed) {
        Dice dice(seed);
        // Apart from the first, so that the habits leave the other draws of a seed as they were.
        Dice habitDice(~seed);
        const EngineKind engine = dice.oneIn(3) ? EngineKind::Codec : EngineKind::Null;
        const bool mayDrop = engine == EngineKind::Null && dice.oneIn(3);
        // Drawn once, since the target description below applies to all hosts of the seed.
        const bool hasLimit = draws(Habit::AllocationLimit, habitDice);
        // Declared outside the trial, so that the changed description is in place before the first
        // host is made and until the last is gone.
        std::optional<ScopedTargetSpec> target;
        // In milliseconds: short enough that a host which waits between its inputs meets it.
        if (hasLimit) target.emplace(targetWith(kAllocationLimitPreset, habitDice.oneOf({2, 5})));
        return mRig.trial(formatText("KV2_SOAK_SEED=%u", seed), engine, [&] {
            // A low-latency decoder's device does not reorder.
            const bool mayReorder = !has(Mode::DecodeWithFences) && !has(Mode::LowLatencyDecode);
            // Set inside the trial, because Rig::trial puts a fresh device in place first. The
            // codec engine gets no script.
            if (engine == EngineKind::Null) emulator::setScript(anyScript(dice, mayReorder, mayDrop));
            const std::chrono::microseconds longestDelay(dice.oneOf({0, 100, 500}));
            emulator::setRandomDelays(dice.seed(), longestDelay);
            emulator::setHooks(RandomHost::DeviceHooks());
            return runHosts(dice, habitDice, hasLimit, {.engine = engine, .allowance = {.drops = mayDrop}});
        });
    }

    // Runs the hosts side by side, each on its own thread, and returns their verdicts joined
    // together, which is empty when each of them is.
    std::string runHosts(Dice& dice, Dice& habitDice, bool hasLimit, Client::Options options) {
        const Population& population = GetParam();
        // A list, since it keeps its elements in place: the threads hold pointers to earlier hosts
        // while later ones are added.
        std::list<RandomHost> hosts;
        // Declared after the hosts and so destroyed before them. A future from std::async waits
        // for its thread on destruction, so no host goes away under its thread even if an
        // exception ends the loop.
        std::vector<std::future<std::string>> verdicts;
        for (uint32_t i = 0; i < population.components; ++i) {
            // Host 5 of SixteenAtOnce gets mode 5 % 4 = 1, DecodeWithFences.
            options.mode = population.modes[i % population.modes.size()];
            options.habits = anyHabits(options.mode, hasLimit, habitDice);
            const std::vector<VideoCodec> codecs = codecsFor(options.mode);
            options.codec = codecs[dice.below(codecs.size())];
            options.answering = {.delayMs = dice.oneOf({0u, 0u, 1u, 4u}),
                                 .acrossRestarts = dice.oneIn(3),
                                 .twice = dice.oneIn(3),
                                 .fromOtherThread = dice.oneIn(2)};
            // Each host gets a seed of its own, drawn here on one thread, so the order in which
            // the hosts run does not affect their choices.
            hosts.emplace_back(mRig, options, dice.seed(), population.components == 1, mSituations);
            verdicts.push_back(std::async(std::launch::async, &RandomHost::run, &hosts.back()));
        }
        std::string all;
        for (auto& verdict : verdicts) all += verdict.get();
        return all;
    }

    Rig mRig;
    // Shared by the hosts of all seeds and added up over the whole test.
    SituationCounts mSituations{};
};

TEST_P(RandomSessions, KeepEveryPromise) {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(numberIn("KV2_SOAK_SECONDS", kDefaultSeconds));
    const uint32_t firstSeed = numberIn("KV2_SOAK_SEED", 1);
    uint32_t seeds = 0;
    // Time alone ends the test once nothing is missing. If a situation is still missing when the
    // time is up, seeds go on until it is met or 300 have run; before that time the cap has no
    // effect.
    while (Clock::now() < end || (missingSituation() != nullptr && seeds < kSeedsToMeetAll)) {
        // The trial has already reported the failure and printed its seed, so the first bad seed
        // ends the test.
        if (!runSeed(firstSeed + seeds++)) return;
    }

    std::printf("seeds: %u\n", seeds);
    for (size_t i = 0; i < mSituations.size(); ++i) {
        std::printf("%8" PRIu64 " %s\n", mSituations[i].load(), nameOf(Situation(i)));
    }
    EXPECT_STREQ(missingSituation(), nullptr);
}

// With the empty prefix a test is called RandomSessions.KeepEveryPromise/Decoder, for instance.
INSTANTIATE_TEST_SUITE_P(, RandomSessions, testing::ValuesIn(kPopulations),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace kv2::test
