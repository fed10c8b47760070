/*
 * Keeps a ledger of one component: an entry for each input, whose flags follow it from queueing to
 * its return and its output, and a boundary in that ledger for each open drain. The enter methods
 * log what the host is about to do and the note methods what came back, all under one lock. A
 * fault is a violation at once, a failure that disables the session until the next start, or
 * damage that is held until it is known whether a failure excuses it. The await methods sleep
 * until the ledger reaches a state, and report a stall if news stays away too long. The verdict
 * gives the first violation and the history behind it.
 */
#include "Checker.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cinttypes>
#include <optional>

#include "Census.h"
#include "Emulator.h"
#include "KV2Utils.h"
#include "Session.h"

namespace kv2::test {
namespace {

constexpr int64_t kFramePeriodUs = 33'333;
constexpr size_t kHistoryLength = 120;
/// A stall is counted in steps, so that time which the process spent suspended does not make one.
constexpr int kStallSteps = 20;

/// What the device holds, where only one session is open, so that its queues are known to be this session's.
std::string deviceState() try {
    // The session can still close between this check and the queries below. The exception is
    // turned into text so that the stall report around it is not lost.
    if (emulator::openSessions() != 1) return formatText("%zu sessions are open\n", emulator::openSessions());
    std::string text = "the device holds:";
    constexpr std::pair<uint32_t, const char*> kQueues[] = {
        {V4L2_BUF_TYPE_VIDEO_OUTPUT_MPLANE, "inputs"},
        {V4L2_BUF_TYPE_META_OUTPUT, "input metadata"},
        {V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE, "outputs"},
        {V4L2_BUF_TYPE_META_CAPTURE, "output metadata"},
    };
    for (const auto& [type, name] : kQueues) {
        text += formatText(" %zu %s%s,", emulator::buffersHeld(type), name,
                           emulator::isStreaming(type) ? "" : " (not streaming)");
    }
    // Replaces the comma behind the last queue.
    text.back() = '\n';
    return text;
} catch (const std::logic_error&) {
    return "the session has just closed\n";  // the device's answer when none is open
}

std::string about(uint64_t index, const char* what) {
    return formatText("input %" PRIu64 " %s", index, what);
}

}  // namespace

// Each index has a timestamp of its own, 99,999 us for input 3, so that an output with another
// input's timestamp stands out.
int64_t Checker::TimestampOf(uint64_t index) {
    return static_cast<int64_t>(index) * kFramePeriodUs;
}

void Checker::remember(std::string what) {
    // The history freezes at the first violation, so that later events do not push out the lines
    // that led to it.
    if (!mViolations.empty()) return;
    // Any other line ends a run of settings; otherwise the next setting would overwrite this line.
    mSettingsInLastLine = 0;
    mHistory.push_back(std::move(what));
    if (mHistory.size() > kHistoryLength) mHistory.pop_front();
}

void Checker::record(std::string what) {
    remember(std::move(what));
    mChanged.notify_all();
}

void Checker::violate(const std::string& what) {
    // Recorded before it is stored, because remember ignores everything once a violation exists.
    // The waiters that this wakes need the lock, so they see the violation as well.
    record("!! " + what);
    mViolations.push_back(what);
}

// The failure that excuses it may be reported later.
void Checker::damage(const std::string& what) {
    // Where failures are not allowed, nothing can excuse the damage later, so it counts at once.
    if (!mAllowance.failures) return violate(what);
    record("?? " + what);
    mDamage.push_back(what + ", and no failure was reported");
}

void Checker::fail(const std::string& what) {
    if (!mAllowance.failures) return violate(what);
    record(what);
    // From here on isAlive is false, and waits for progress give up, until the next start clears
    // this.
    mHasFailed = true;
    ++mCounts.failures;
}

void Checker::settleDamage() {
    // One failure since the last start excuses all the damage since then, whichever of the two
    // came first.
    if (!mHasFailed) mViolations.insert(mViolations.end(), mDamage.begin(), mDamage.end());
    mDamage.clear();
}

void Checker::enterStart() {
    const MutexLock lock(mLock);
    // Must precede the reset of mHasFailed: it is the failure of the run now ending that excuses
    // the damage of that run.
    settleDamage();
    record("> start");
    mHasFailed = false;
    mRequestsSinceStart = 0;
}

uint64_t Checker::enterInput(Input input) {
    const MutexLock lock(mLock);
    record("> queue " + about(mEntries.size(), input.isPicture ? "" : "(configuration)"));
    mEntries.push_back({std::move(input)});
    // After a release has begun, a new input counts as overtaken from the outset, so that dropping
    // it is no damage.
    mEntries.back().isOvertaken = mHasEnded;
    return mEntries.size() - 1;
}

void Checker::withdrawInput(uint64_t index) {
    const MutexLock lock(mLock);
    Entry& entry = mEntries.at(index);
    record(about(index, "was refused"));
    // Events can arrive before the call returns its refusal. This has to be tested before
    // isWithdrawn is set, since isOut would be false from then on.
    if (!entry.isOut() || entry.isShown) damage(about(index, "was refused, yet reported"));
    entry.isWithdrawn = true;
}

Checker::DrainEntry Checker::enterDrain() {
    const MutexLock lock(mLock);
    record("> drain");
    // Taken before this drain is added, so that it does not count itself among the others.
    const DrainEntry entry{mDrains.size(), mCounts.endsOfStream};
    // The boundary is the number of inputs so far: with five entries, inputs 0 to 4 belong ahead
    // of this end of stream.
    mDrains.push_back(mEntries.size());
    return entry;
}

void Checker::withdrawDrain() {
    const MutexLock lock(mLock);
    record("the drain was refused");
    // Its entry can only be missing if an end of stream has already used it up.
    if (mDrains.empty()) return violate("a drain that was refused had an end of stream");
    mDrains.pop_back();
}

void Checker::joinDrain() {
    const MutexLock lock(mLock);
    record("the drain joined the one before it");
    if (mDrains.empty()) return violate("a drain joined no other");
    const uint64_t boundary = mDrains.back();
    mDrains.pop_back();
    // A held drain also takes in what was queued after it.
    if (!mDrains.empty()) {
        // With drains at 3 and 5, joining leaves one drain at 5, whose end of stream covers inputs
        // 0 to 4.
        mDrains.back() = boundary;
    } else {
        // The drain that it joined has already ended, and that end of stream counts for this one
        // too, so its inputs are closed now.
        closeDrainUpTo(boundary);
    }
}

void Checker::overtakeAll() {
    // Inputs that are back and answered keep their state; the mark is never taken away again.
    for (Entry& entry : mEntries) entry.isOvertaken |= entry.isOut() || entry.isUnanswered();
}

void Checker::enterInterruption(const char* call) {
    const MutexLock lock(mLock);
    record(std::string("> ") + call);
    overtakeAll();
}

void Checker::leaveInterruption() {
    MutexLock lock(mLock);
    record("< returned");
    // The interruption cancels the open drains. An end of stream that still comes later finds none
    // waiting and is damage.
    mDrains.clear();
    // Being overtaken excuses a missing output, but not an input that is never returned.
    await(lock, "the inputs to come back", [this]() REQUIRES(mLock) { return inputsOut() == 0; });
}

void Checker::enterEnd(const char* call) {
    const MutexLock lock(mLock);
    record(std::string("> ") + call);
    mHasEnded = true;
    overtakeAll();
}

// A host can tell that it never sent this input, so it knows of the failure.
Checker::Entry* Checker::find(uint64_t index, const char* report) {
    record(about(index, report));
    // A refused input is treated like an unknown one. The pointer is valid only under the lock, as
    // a new input may move the entries.
    if (index < mEntries.size() && !mEntries[index].isWithdrawn) return &mEntries[index];
    fail(about(index, "is reported but was never taken"));
    return nullptr;
}

void Checker::noteDone(uint64_t index) {
    const MutexLock lock(mLock);
    Entry* entry = find(index, "done");
    // The exchange sets the flag and tells whether it was set before. A second return is a
    // violation even where failures are allowed.
    if (entry != nullptr && std::exchange(entry->isDone, true)) violate(about(index, "is done twice"));
    if (entry != nullptr && entry->isEmpty) ++mCounts.emptiesAnswered;
}

void Checker::noteDropped(uint64_t index) {
    const MutexLock lock(mLock);
    if (Entry* entry = find(index, "dropped")) drop(*entry, index);
}

void Checker::drop(Entry& entry, uint64_t index) {
    entry.isDropped = true;
    if (entry.isEmpty) ++mCounts.emptiesAnswered;
    // A drop needs one of three excuses: an interruption, an input without bytes, or an allowance
    // for drops.
    if (!entry.isOvertaken && !entry.isEmpty && !mAllowance.drops) damage(about(index, "is dropped without a reason"));
}

const Picture* Checker::noteOutput(const KV2Buffer& output) {
    const MutexLock lock(mLock);
    const uint64_t index = output.inputIndex();
    const bool isEmpty = output.has(BufferFlag::Empty);
    // Only an empty output may come without an index; it can still carry the end of stream handled
    // below.
    if (index == KV2Buffer::kNoIndex && !isEmpty) damage("an output answers no input");

    Entry* entry = index == KV2Buffer::kNoIndex ? nullptr : find(index, isEmpty ? "has an empty output" : "shown");
    // An empty output answers its input as a drop does, and is judged by the same rules.
    if (entry != nullptr) isEmpty ? drop(*entry, index) : show(*entry, output);
    // Has to follow show: ending the stream first would mark a picture that carries the flag
    // itself as shown after its own end of stream.
    if (output.has(BufferFlag::EndOfStream)) endStream();
    return entry != nullptr && !isEmpty ? entry->picture : nullptr;
}

void Checker::show(Entry& entry, const KV2Buffer& output) {
    const uint64_t index = output.inputIndex();
    ++mCounts.shown;
    if (std::exchange(entry.isShown, true)) damage(about(index, "is shown twice"));
    if (entry.isBehindEndOfStream) damage(about(index, "is shown after its end of stream"));
    if (output.timestamp() != entry.timestamp.value_or(TimestampOf(index))) {
        damage(about(index, "is shown with another's timestamp"));
    }
    // Compared with the output just before, not with the latest time seen, and only counted.
    // Timestamps 0, 3, 1, 2 count once, at the 1.
    if (mLastShownTimestamp && output.timestamp() < *mLastShownTimestamp) ++mCounts.shownBackwards;
    mLastShownTimestamp = output.timestamp();
    if (output.has(BufferFlag::Corrupt) && !mAllowance.drops) damage(about(index, "is flagged corrupt"));

    // A device that refuses the marking of a configuration, or a tuning, costs no frame; that is only logged.
    if (mAllowance.failures) return;
    if (!entry.isPicture) violate(about(index, "is shown but was no picture"));
    if (entry.mustBeKeyFrame && !output.has(BufferFlag::KeyFrame)) violate(about(index, "is no key frame"));
}

void Checker::endStream() {
    record("end of stream");
    ++mCounts.endsOfStream;
    if (mDrains.empty()) return damage("an end of stream that no drain waits for");
    // Drains end in the order in which they were entered, so an end of stream belongs to the
    // oldest.
    closeDrainUpTo(mDrains.front());
    mDrains.pop_front();
}

void Checker::closeDrainUpTo(uint64_t boundary) {
    // The mark only moves forward, so each entry is passed once: after a boundary of 3, one of 5
    // marks inputs 3 and 4.
    for (; mDrainedUpTo < boundary; ++mDrainedUpTo) mEntries[mDrainedUpTo].isBehindEndOfStream = true;
}

void Checker::noteReconfigurationRequest() {
    const MutexLock lock(mLock);
    record("reconfiguration requested");
    // The first request after a start is not counted as a change; a later one is, if a drain is
    // open.
    if (mRequestsSinceStart++ > 0 && !mDrains.empty()) ++mCounts.changesDuringDrains;
}

void Checker::noteDryPool() {
    const MutexLock lock(mLock);
    ++mCounts.dryPools;
    // For any other waiter it is no progress: a component that retries for ever has stalled.
    if (mAwaitsDryPool) mChanged.notify_all();
}

void Checker::noteFailure(const std::string& what) {
    const MutexLock lock(mLock);
    fail(what);
}

void Checker::noteDamage(const std::string& what) {
    const MutexLock lock(mLock);
    damage(what);
}

void Checker::noteViolation(const std::string& what) {
    const MutexLock lock(mLock);
    violate(what);
}

void Checker::note(const std::string& what) {
    const MutexLock lock(mLock);
    remember(what);
}

// A second thread that configures all along would otherwise leave nothing else in the history.
void Checker::noteSetting(const std::string& what) {
    const MutexLock lock(mLock);
    if (mSettingsInLastLine > 0 && mViolations.empty()) {
        // The line is rewritten in place, so a third setting in a row reads "the last of 3 in a
        // row". Nobody is woken, because a setting is no progress.
        mHistory.back() = formatText("%s (the last of %" PRIu64 " in a row)", what.c_str(), ++mSettingsInLastLine);
        return;
    }
    remember(what);
    // Set after remember, which resets it to 0.
    mSettingsInLastLine = 1;
}

size_t Checker::inputsOut() const {
    return static_cast<size_t>(std::ranges::count_if(mEntries, &Entry::isOut));
}

void Checker::await(MutexLock& lock, const char* what, const std::function<bool()>& isReached) {
    const auto step = std::chrono::milliseconds(host::kStallTimeout) / kStallSteps;
    // From the first step without news, so that a stall report can tell a lost wake-up from threads that got no
    // processor.
    std::optional<Census> census;
    for (int stepsWaited = 0; mViolations.empty() && !isReached();) {
        // Any notification starts the count anew, even if the awaited state is not reached; only
        // twenty timeouts in a row make a stall.
        stepsWaited = mChanged.wait_for(lock, step) == std::cv_status::timeout ? stepsWaited + 1 : 0;
        if (stepsWaited == 0) census.reset();
        if (stepsWaited == 1) census.emplace();
        if (stepsWaited == kStallSteps) {
            // The census is there, since step 1 takes it and only news discards it. The violation
            // also ends the loop.
            violate(std::string("stalled while waiting for ") + what + "\n" + census->describeSince() + deviceState());
        }
    }
}

bool Checker::awaitRoom(size_t limit, uint64_t dryPools) {
    MutexLock lock(mLock);
    // Noted before the wait, so that roomsAwaited counts only a host that was held up and then got
    // room, not one released by a dry pool.
    const bool isFull = inputsOut() >= limit;
    // No count can exceed UINT64_MAX, so the default switches this way out off.
    mAwaitsDryPool = dryPools != UINT64_MAX;
    await(lock, "room for an input",
          [&]() REQUIRES(mLock) { return !isAlive() || inputsOut() < limit || mCounts.dryPools > dryPools; });
    mAwaitsDryPool = false;
    if (isFull && inputsOut() < limit) ++mCounts.roomsAwaited;
    return isAlive();
}

bool Checker::hasOpenDrain() const {
    const MutexLock lock(mLock);
    return !mDrains.empty();
}

bool Checker::awaitDrains() {
    MutexLock lock(mLock);
    await(lock, "the end of the stream", [this]() REQUIRES(mLock) { return !isAlive() || mDrains.empty(); });
    // The last inputs and drops may be reported just after it.
    const auto isOpen = [](const Entry& entry) {
        // Inputs queued behind the last closed drain are left out, as no end of stream has
        // promised them yet.
        return entry.isBehindEndOfStream && (entry.isOut() || entry.isUnanswered());
    };
    await(lock, "the inputs ahead of the end of the stream",
          [&]() REQUIRES(mLock) { return !isAlive() || std::ranges::none_of(mEntries, isOpen); });
    return isAlive();
}

bool Checker::awaitReconfigurationRequest() {
    MutexLock lock(mLock);
    // Returns at once if the request overtook the result of the start call, because the count is
    // cleared before that call.
    await(lock, "the first reconfiguration request",
          [this]() REQUIRES(mLock) { return !isAlive() || mRequestsSinceStart > 0; });
    return isAlive();
}

void Checker::checkInputBuffersFreed() {
    const MutexLock lock(mLock);
    // An entry made without a buffer counts as freed, since an empty weak pointer is expired.
    const auto kept = std::ranges::find_if(mEntries, [](const Entry& entry) { return !entry.buffer.expired(); });
    if (kept != mEntries.end()) violate(about(static_cast<uint64_t>(kept - mEntries.begin()), "is still held"));
}

bool Checker::canGoOn() const {
    const MutexLock lock(mLock);
    return isAlive();
}

bool Checker::hasEnded() const {
    const MutexLock lock(mLock);
    return mHasEnded;
}

bool Checker::wasOvertaken(uint64_t index) const {
    const MutexLock lock(mLock);
    return mEntries.at(index).isOvertaken;
}

Checker::Counts Checker::counts() const {
    const MutexLock lock(mLock);
    Counts counts = mCounts;
    // Worked out on request from the entries; the field in mCounts itself is not kept up to date.
    counts.unanswered = static_cast<uint64_t>(std::ranges::count_if(mEntries, &Entry::isUnanswered));
    return counts;
}

std::string Checker::verdict() {
    const MutexLock lock(mLock);
    // Damage since the last start has no later start to settle it, so it is judged here.
    settleDamage();
    if (mViolations.empty()) return {};
    std::string text = mViolations.front() + "\nThe history:\n";
    for (const std::string& line : mHistory) text += "    " + line + "\n";
    return text;
}

}  // namespace kv2::test
