#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KV2Buffer.h"
#include "Mutex.h"
#include "TestStreams.h"

namespace kv2::test {

/// What the surroundings of a session make acceptable.
struct Allowance {
    /// Calls may fail and errors be posted. Either excuses all that is lost or wrong until the next start.
    bool failures = false;
    bool drops = false;
};

/// Holds one component to what it owes its host, from nothing but the calls that were made and the events that came:
/// - Every input that was taken comes back, done or dropped, and is never done twice.
/// - Unless a flush or stop overtakes it, every picture ends in one output or a drop.
/// - Each drain that is not cancelled ends in exactly one end of stream, behind its last picture.
/// - Nothing is lost or wrong without a failure being reported.
/// - Whatever is waited for comes before the host would give up.
///
/// It shares nothing with the accounts of host::Session, which could hide a fault. Any thread may call it.
class Checker {
public:
    struct Input {
        bool isPicture = true;
        bool mustBeKeyFrame = false;
        const Picture* picture = nullptr;  ///< what it shows, where the device works on real pixels
        std::weak_ptr<const KV2Buffer> buffer;
        std::optional<int64_t> timestamp;  ///< by default TimestampOf its index
        bool isEmpty = false;              ///< it carries no bytes, and may be dropped
    };

    /// Since the component was made.
    struct Counts {
        uint64_t shown = 0;
        uint64_t unanswered = 0;  ///< at present
        uint64_t endsOfStream = 0;
        uint64_t changesDuringDrains = 0;
        uint64_t dryPools = 0;
        uint64_t failures = 0;
        uint64_t shownBackwards = 0;  ///< with an earlier timestamp than the output before
        uint64_t emptiesAnswered = 0;
        uint64_t roomsAwaited = 0;  ///< a host found no room for an input, and got it later
    };

    explicit Checker(Allowance allowance) : mAllowance(allowance) {}

    static int64_t TimestampOf(uint64_t index);

    // What the host does. Events may overtake a call's result, so each is entered ahead of its call.
    void enterStart() EXCLUDES(mLock);
    /// Returns its frame index.
    uint64_t enterInput(Input input) EXCLUDES(mLock);
    void withdrawInput(uint64_t index) EXCLUDES(mLock);
    struct DrainEntry {
        size_t othersOpen = 0;
        uint64_t endsBefore = 0;  ///< the ends of stream seen by then
    };
    DrainEntry enterDrain() EXCLUDES(mLock);
    void withdrawDrain() EXCLUDES(mLock);
    /// The drain just entered has none of its own: the end of stream of the one open before it ends it too.
    void joinDrain() EXCLUDES(mLock);
    /// A flush or a stop.
    void enterInterruption(const char* call) EXCLUDES(mLock);
    /// Once the call has returned and the events up to then have been seen.
    void leaveInterruption() EXCLUDES(mLock);
    /// A release or the destruction: it interrupts what follows too.
    void enterEnd(const char* call) EXCLUDES(mLock);

    // What the component does.
    void noteDone(uint64_t index) EXCLUDES(mLock);
    void noteDropped(uint64_t index) EXCLUDES(mLock);
    /// Returns the picture that the output has to show, if any.
    const Picture* noteOutput(const KV2Buffer& output) EXCLUDES(mLock);
    void noteReconfigurationRequest() EXCLUDES(mLock);
    void noteDryPool() EXCLUDES(mLock);
    /// A call that failed or an error that was posted.
    void noteFailure(const std::string& what) EXCLUDES(mLock);
    /// Something that only a reported failure excuses.
    void noteDamage(const std::string& what) EXCLUDES(mLock);
    /// Something that nothing excuses.
    void noteViolation(const std::string& what) EXCLUDES(mLock);
    /// For the history alone: it is no progress.
    void note(const std::string& what) EXCLUDES(mLock);
    /// As note; settings in a row share a line.
    void noteSetting(const std::string& what) EXCLUDES(mLock);

    // Each of these also ends when the session cannot go on, and returns whether it can.
    /// Until fewer than `limit` inputs are out, or the pool has run dry more than `dryPools` times.
    bool awaitRoom(size_t limit, uint64_t dryPools = UINT64_MAX) EXCLUDES(mLock);
    bool awaitDrains() EXCLUDES(mLock);
    bool hasOpenDrain() const EXCLUDES(mLock);
    bool awaitReconfigurationRequest() EXCLUDES(mLock);

    /// For a component that has stopped or is gone: it must have let go of every input buffer.
    void checkInputBuffersFreed() EXCLUDES(mLock);

    bool canGoOn() const EXCLUDES(mLock);
    bool hasEnded() const EXCLUDES(mLock);
    bool wasOvertaken(uint64_t index) const EXCLUDES(mLock);
    Counts counts() const EXCLUDES(mLock);
    /// Empty if all was well; otherwise what was not, and the latest history.
    std::string verdict() EXCLUDES(mLock);

private:
    struct Entry : Input {
        bool isWithdrawn = false;
        bool isOvertaken = false;
        bool isBehindEndOfStream = false;
        bool isDone = false;
        bool isDropped = false;
        bool isShown = false;

        bool isOut() const { return !isWithdrawn && !isDone && !isDropped; }
        bool isUnanswered() const { return isPicture && !isWithdrawn && !isOvertaken && !isShown && !isDropped; }
    };

    void remember(std::string what) REQUIRES(mLock);
    /// Also wakes whoever waits, whose patience then begins anew.
    void record(std::string what) REQUIRES(mLock);
    void violate(const std::string& what) REQUIRES(mLock);
    void damage(const std::string& what) REQUIRES(mLock);
    void fail(const std::string& what) REQUIRES(mLock);
    void settleDamage() REQUIRES(mLock);
    void overtakeAll() REQUIRES(mLock);
    Entry* find(uint64_t index, const char* report) REQUIRES(mLock);
    void drop(Entry& entry, uint64_t index) REQUIRES(mLock);
    void show(Entry& entry, const KV2Buffer& output) REQUIRES(mLock);
    void endStream() REQUIRES(mLock);
    /// Marks the inputs ahead of this one as behind an end of stream.
    void closeDrainUpTo(uint64_t boundary) REQUIRES(mLock);

    bool isAlive() const REQUIRES(mLock) { return mViolations.empty() && !mHasFailed && !mHasEnded; }
    size_t inputsOut() const REQUIRES(mLock);
    void await(MutexLock& lock, const char* what, const std::function<bool()>& isReached) REQUIRES(mLock);

    const Allowance mAllowance;

    mutable Mutex mLock;
    std::condition_variable mChanged;
    std::vector<Entry> mEntries GUARDED_BY(mLock);  ///< by frame index
    /// For each open drain, the index of the first input behind it.
    std::deque<uint64_t> mDrains GUARDED_BY(mLock);
    uint64_t mDrainedUpTo GUARDED_BY(mLock) = 0;
    uint64_t mRequestsSinceStart GUARDED_BY(mLock) = 0;
    bool mAwaitsDryPool GUARDED_BY(mLock) = false;
    bool mHasFailed GUARDED_BY(mLock) = false;
    bool mHasEnded GUARDED_BY(mLock) = false;
    std::optional<int64_t> mLastShownTimestamp GUARDED_BY(mLock);
    Counts mCounts GUARDED_BY(mLock);
    std::vector<std::string> mDamage GUARDED_BY(mLock);
    std::vector<std::string> mViolations GUARDED_BY(mLock);
    std::deque<std::string> mHistory GUARDED_BY(mLock);
    /// The settings that the latest line of the history stands for; 0 when it is none.
    uint64_t mSettingsInLastLine GUARDED_BY(mLock) = 0;
};

}  // namespace kv2::test
