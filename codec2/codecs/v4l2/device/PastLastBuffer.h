#pragma once

#include <atomic>
#include <cstdint>

namespace kv2 {

/// Whether the device's output queue is past its LAST buffer. From the dequeue of that buffer until a START or a
/// stream-off, the device keeps the queue readable and answers EPIPE, so that a waiting client learns that the drain
/// or the sequence is over. The poll thread then waits without watching the output queue, lest it spin or take the
/// readability for a fault; whoever sends the START or the stream-off wakes it, to watch again.
///
/// The poll thread reads it outside the dispatch lock, and any thread that resumes the device writes it; so it is
/// lock-free. A resume is counted rather than flagged: an EPIPE that was answered before a resume, and noted after
/// it, then stands for nothing.
class PastLastBuffer {
public:
    /// Read ahead of a dequeue from the output queue, and handed to noteEpipe if that answers EPIPE.
    uint32_t resumes() const { return mResumes; }
    void noteEpipe(uint32_t resumesBefore) { mPastAt = resumesBefore; }

    /// A START or a stream-off has gone to the device. Answers whether the poll thread may be waiting without
    /// watching the output queue, and has to be woken.
    bool noteResume() {
        ++mResumes;
        return mPastAt != kNotPast;
    }

    /// Whether the output queue is past its LAST buffer still. For the poll thread, ahead of each wait.
    bool isPast() {
        int64_t pastAt = mPastAt;
        if (pastAt == kNotPast) return false;
        if (pastAt == mResumes) return true;
        mPastAt.compare_exchange_strong(pastAt, kNotPast);
        return false;
    }

private:
    static constexpr int64_t kNotPast = -1;

    std::atomic<uint32_t> mResumes = 0;
    /// The count of resumes at the EPIPE, or kNotPast.
    std::atomic<int64_t> mPastAt = kNotPast;
};

}  // namespace kv2
