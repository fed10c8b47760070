#include "InputLedger.h"

#include <algorithm>
#include <utility>

namespace kv2::host {

uint64_t InputLedger::enter(bool isPicture) {
    mOpen.push_back({.index = mNextIndex, .isBack = false, .isAnswered = !isPicture});
    ++mInFlight;
    ++mTaken;
    return mNextIndex++;
}

void InputLedger::withdraw(uint64_t index) {
    settle(index, true, Answer::Shown);
    --mTaken;
}

void InputLedger::abandon() {
    for (Entry& entry : mOpen) {
        if (!std::exchange(entry.isAnswered, true)) ++mAbandoned;
    }
    std::erase_if(mOpen, [](const Entry& entry) { return entry.isBack; });
    mAbandonedBefore = mNextIndex;
}

bool InputLedger::noteDone(uint64_t index) {
    const bool isRepeat = std::exchange(mLatelyDone[index % kRememberedDone], index) == index;
    return !isRepeat && settle(index, true, Answer::None);
}

bool InputLedger::noteDropped(uint64_t index) {
    return settle(index, true, Answer::Dropped);
}

bool InputLedger::noteOutput(uint64_t index, bool isEmpty) {
    return settle(index, false, isEmpty ? Answer::Dropped : Answer::Shown);
}

bool InputLedger::settle(uint64_t index, bool isBack, Answer answer) {
    const auto entry = std::ranges::lower_bound(mOpen, index, {}, &Entry::index);
    if (entry == mOpen.end() || entry->index != index) return index < mNextIndex;

    if (isBack && !std::exchange(entry->isBack, true)) --mInFlight;
    if (answer == Answer::Dropped && !entry->isAnswered) ++mDropped;
    if (answer != Answer::None) entry->isAnswered = true;
    if (entry->isBack && entry->isAnswered) mOpen.erase(entry);
    return true;
}

std::optional<uint64_t> InputLedger::oldestOpen() const {
    return mOpen.empty() ? std::nullopt : std::optional(mOpen.front().index);
}

}  // namespace kv2::host
