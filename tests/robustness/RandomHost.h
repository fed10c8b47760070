#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>

#include "Client.h"

namespace kv2::test {

/// What breaks V4L2 clients in the field. Random sessions are worth little unless they get there.
enum class Situation {
    FramesInsideAtEndOfStream,
    PictureAfterDrainAndSeek,
    FlushDuringFirstSetUp,
    ChangeDuringDrain,
    RestAfterLastBuffer,
    EveryOutputHeld,
    FailedQueueing,
    DrainCancelled,
    Restart,
    ReleaseDuringCalls,
    AnswerAfterRestart,
    SlicesWithoutFence,
    SlicesWithFence,
    EndUnderTimeLimit,
    DecodeOrderUnderRenderRate,
    EndOnLastFrame,
    EmptyInputAnswered,
    RoomUnderTimeLimitWithoutResuming,
    Count,
};

const char* nameOf(Situation situation);

/// How often each was reached, by any thread.
using SituationCounts = std::array<std::atomic<uint64_t>, static_cast<size_t>(Situation::Count)>;

class Dice {
public:
    explicit Dice(uint32_t seed) : mEngine(seed) {}

    uint32_t seed() { return static_cast<uint32_t>(mEngine()); }
    uint32_t below(size_t end) { return static_cast<uint32_t>(mEngine() % end); }
    bool oneIn(uint32_t odds) { return below(odds) == 0; }
    template <class T>
    T oneOf(std::initializer_list<T> choices) {
        return choices.begin()[below(choices.size())];
    }

private:
    std::mt19937 mEngine;
};

/// Takes one component through a life of random but lawful calls, with a second thread that configures it meanwhile.
class RandomHost {
public:
    /// `isAlone`: no other session is under way, so the process can be expected to come to rest.
    RandomHost(Rig& rig, const Client::Options& options, uint32_t seed, bool isAlone, SituationCounts& situations);

    /// Returns the checker's verdict.
    std::string run();

    /// The device's hooks, through which a queueing is made to fail.
    static emulator::Hooks DeviceHooks();

private:
    struct Action {
        void (RandomHost::*act)();
        uint32_t weight;
    };

    void live();
    void meddle(uint32_t seed, bool endsInRelease);
    void act();

    void start();
    void queueSome();
    void drain();
    void drainAndSeek();
    void cancelDrain();
    void flush();
    void restart();
    void holdEveryOutput();
    void failQueueing();
    void queueEmpty();

    bool queueNext(bool mayFail = false);
    Client::Tunings nextTunings();
    /// Until there is room for another input, or the pool has run dry more than `dryPools` times.
    bool awaitRoom(uint64_t dryPools = UINT64_MAX);
    bool beginDrain();
    void cutToNewScene();
    void count(Situation situation, uint64_t times = 1);
    bool isDecoder() const { return mOptions.mode != Mode::Encode; }

    const Client::Options mOptions;
    const bool mIsAlone;
    SituationCounts& mSituations;
    const std::vector<Stream>& mScenes;
    Client mClient;
    Checker& mChecker;
    std::atomic<bool> mIsOver = false;
    std::atomic<bool> mIsResting = false;  ///< the second thread keeps still
    /// The first thread waits for room, and the second asks for allocation to resume meanwhile, if that is its habit.
    std::atomic<bool> mAwaitsRoom = false;

    // These belong to the thread that runs it.
    Dice mDice;
    const size_t mInputsInFlight;
    /// A device that is given slices cannot tell the last of a picture before the next input, unless it is marked.
    const bool mMarksEndOfPicture;
    const Stream* mScene = nullptr;
    size_t mPosition = 0;
    uint64_t mSceneStart = 0;  ///< in frame periods, where display order sets the timestamps
    bool mDrainsByLastFrame = false;
};

}  // namespace kv2::test
