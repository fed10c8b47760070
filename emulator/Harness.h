#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>

#include "Emulator.h"

namespace kv2::emulator {

class DeviceSession;

/// All that the environment and Emulator.h set for the whole process, and what is recorded for them. Any thread calls
/// it; its lock is taken last, and on a frame's path only while `isWatching`.
class Harness {
public:
    struct OpenFault {
        std::string path;
        int error = 0;
        uint32_t times = 0;
    };

    /// What `reset` forgets.
    struct State {
        EngineKind engine = EngineKind::Codec;
        int threads = 0;
        std::shared_ptr<const Script> script = std::make_shared<Script>();
        std::shared_ptr<const Hooks> hooks = std::make_shared<Hooks>();
        std::vector<std::string> mediaModels{kZdrvMediaModel};
        uint32_t bufferLimit = kZdrvMaxBuffers;  ///< granted at most by each queue
        std::vector<Fault> faults;
        std::vector<OpenFault> openFaults;
        uint32_t faultsFired = 0;
        std::minstd_rand random;
        std::chrono::microseconds longestDelay{};
        bool recording = false;
        std::vector<Call> calls;
        std::vector<Input> inputs;
        Counts countsAtReset;
    };

    Harness();

    void reset();
    void change(const std::function<void(State&)>& edit);
    template <typename T>
    T read(T State::* field) {
        const std::lock_guard lock(mMutex);
        return mState.*field;
    }

    /// False while ioctls need not be traced, recorded, delayed, hooked or failed.
    bool isWatching() const { return mWatching.load(std::memory_order_relaxed); }
    bool isRecording() const { return mRecording.load(std::memory_order_relaxed); }
    /// Rises with every change.
    uint64_t version() const { return mVersion; }
    std::shared_ptr<const Hooks> hooks() { return read(&State::hooks); }
    std::optional<std::string> mediaModel(size_t number);

    struct Refusal {
        int error = 0;                    ///< the errno with which the call is to fail, or 0
        std::optional<uint32_t> control;  ///< the one that the fault names
    };
    Refusal faultFor(const Call& call);
    int faultForOpen(const char* path);
    void delayAtRandom();

    void record(Call call);
    void record(Input input);
    void noteProgress();
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
    void noteMapping() { ++mMappings; }
    Counts totalCounts() const;

    void add(std::shared_ptr<DeviceSession> session);
    void remove(const DeviceSession& session);
    /// Oldest first.
    std::vector<std::shared_ptr<DeviceSession>> sessions();

private:
    std::atomic<bool> mWatching = false;
    std::atomic<bool> mRecording = false;
    std::atomic<uint64_t> mVersion = 0;
    std::atomic<uint64_t> mMappings = 0;

    std::mutex mMutex;  ///< guards everything below
    std::condition_variable mProgressed;
    uint64_t mProgress = 0;
    State mState;
    std::vector<std::shared_ptr<DeviceSession>> mSessions;
    std::FILE* mTrace = nullptr;
};

/// Never destroyed: sessions may still run while the process exits.
Harness& harness();

/// One thread's view of the script, which costs no lock while the script stays the same.
class ScriptView {
public:
    /// Valid until the next call.
    const Script& get();
    const Frame& frame(uint64_t number);

private:
    std::shared_ptr<const Script> mScript;
    uint64_t mVersion = 0;
};

}  // namespace kv2::emulator
