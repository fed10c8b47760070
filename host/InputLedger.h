#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv2::host {

/// The account of a session's inputs. An input is open until it has come back and, if it is a picture, has been
/// answered by an output or a drop; those reports arrive in any order. It has no lock: its listener guards it.
class InputLedger {
public:
    /// Returns the frame index of the new input.
    uint64_t enter(bool isPicture);
    /// The component did not take the input.
    void withdraw(uint64_t index);
    /// The inputs so far need no answer any more, but must still come back.
    void abandon();

    // False for a report that cannot be true: of an input that never was, or that was done before.
    [[nodiscard]] bool noteDone(uint64_t index);
    [[nodiscard]] bool noteDropped(uint64_t index);
    [[nodiscard]] bool noteOutput(uint64_t index, bool isEmpty);

    uint64_t nextIndex() const { return mNextIndex; }
    bool isAbandoned(uint64_t index) const { return index < mAbandonedBefore; }
    size_t inFlight() const { return mInFlight; }
    std::optional<uint64_t> oldestOpen() const;

    uint64_t taken() const { return mTaken; }
    uint64_t dropped() const { return mDropped; }
    uint64_t abandoned() const { return mAbandoned; }

private:
    struct Entry {
        uint64_t index;
        bool isBack;
        bool isAnswered;
    };
    enum class Answer { None, Shown, Dropped };

    /// Well beyond the inputs that a component can hold.
    static constexpr size_t kRememberedDone = 256;

    bool settle(uint64_t index, bool isBack, Answer answer);

    std::vector<Entry> mOpen;  ///< the oldest first
    std::array<std::optional<uint64_t>, kRememberedDone> mLatelyDone;
    size_t mInFlight = 0;
    uint64_t mNextIndex = 0;
    uint64_t mAbandonedBefore = 0;
    uint64_t mTaken = 0;
    uint64_t mDropped = 0;
    uint64_t mAbandoned = 0;
};

}  // namespace kv2::host
