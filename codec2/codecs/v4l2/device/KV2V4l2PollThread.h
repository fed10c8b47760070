#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "KV2Thread.h"
#include "KV2V4l2Driver.h"
#include "RenderRateLimiter.h"
#include "SequenceHeaderHolder.h"

namespace kv2 {

/// Waits on the device, and turns the events and buffers that it has finished into calls on the driver's Notifier.
///
/// The driver owns it. All but the waiting happens under the driver's dispatch lock: on this thread, or on one that
/// streams a queue off. So a dequeued index always means the buffer that is listed under it.
class KV2V4l2PollThread : public KV2Thread {
public:
    using Infos = KV2MetadataTranslator::InfoList;
    using InputsDone = KV2Codec::InputBuffersDoneInfo;
    using OutputsDone = KV2Codec::OutputBuffersDoneInfo;

    KV2V4l2PollThread(const std::string& name, KV2V4l2Driver* driver);
    ~KV2V4l2PollThread() override;

    void threadLoop() override;

    KV2Status start();
    /// Wakes the thread and joins it.
    KV2Status stop();

    /// For the driver, which holds its dispatch lock, between a stream-off and the release of the queue's buffers.
    void onStreamOff(v4l2::PortType port);

private:
    enum class Wake { Continue, Exit, Failed };

    /// A frame's v4l2_buffer, with the planes that it points to.
    struct Frame : v4l2_buffer {
        Frame(v4l2::PortType port, uint32_t planeCount);
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;

        bool isLast() const { return (flags & V4L2_BUF_FLAG_LAST) != 0; }

        std::array<v4l2_plane, VIDEO_MAX_PLANES> planes{};
    };

    /// Which input an output answers.
    struct Origin {
        uint32_t tag = 0;  ///< its frame index plus one; 0 when there is none
        bool inputPending = false;
    };

#define DISPATCHING REQUIRES(mDriver.mDispatchLock)

    // The loop and the events (KV2V4l2PollThread.cpp).
    Wake pollUntilExit();
    Wake pollOnce();
    Wake dispatch(int ready);
    void handleTimeout();
    /// Handles one; KV2_NOT_FOUND when there is none.
    KV2Status deQueueEvents() DISPATCHING;
    KV2Status handleLastFlagEvent() DISPATCHING;
    void handleSourceChange(uint32_t changes) DISPATCHING;
    /// Whether there was an event and all went well; a failure is reported.
    bool handleEvent() DISPATCHING;
    void handlePendingEvents() DISPATCHING;
    void handleBuffers(v4l2::PortType port) DISPATCHING;
    void reportError(KV2Status status, const std::string& text) DISPATCHING;
    void dispatchSourceChangeEventToClient() DISPATCHING;
    void dispatchDrainLastFlagEventToClient() DISPATCHING;

    // Taking buffers back (DequeuePasses.cpp).
    /// Takes every finished buffer of a frame queue, and reports them in one call.
    KV2Status deQueueBufs(v4l2::PortType port) DISPATCHING;
    // These two answer null when there was no buffer.
    std::shared_ptr<InputsDone> deQueueInputs() DISPATCHING;
    std::shared_ptr<OutputsDone> deQueueOutputs() DISPATCHING;
    bool dequeue(v4l2_buffer& buffer) DISPATCHING;
    // These two answer the index of the metadata buffer, if there was one.
    std::optional<uint32_t> takeInputMeta() DISPATCHING;
    std::optional<uint32_t> takeOutputMeta() DISPATCHING;
    /// In fence mode, takes every input metadata buffer and hands over the output that it names.
    void takeAnnouncements() DISPATCHING;
    void takeMetaOfInput(uint32_t index) DISPATCHING;
    std::optional<v4l2_buffer> takeMetaOfOutput(uint32_t index) DISPATCHING;
    /// False when the frame matches no metadata buffer or no listed buffer.
    bool takeOutput(const Frame& frame, std::shared_ptr<OutputsDone>& done) DISPATCHING;
    void readOutputInfos(const Frame& frame, const v4l2_buffer& meta) DISPATCHING;
    void freeOutputIndex(int index) DISPATCHING;
    void prepareInputsForDispatch(const Frame& frame, InputsDone& done) DISPATCHING;
    bool isFinalSubFrame(uint32_t index) DISPATCHING;
    void reportDropped(uint64_t frameIndex) DISPATCHING;

    // Describing an output (OutputPreparation.cpp).
    void prepareOutputsForDispatch(const Frame& frame, const std::shared_ptr<KV2Buffer>& output, const Infos& infos,
                                   OutputsDone& done) DISPATCHING;
    /// Returns whether the infos name a fence.
    bool attachFences(const Frame& frame, KV2Buffer& output, const Infos& infos) DISPATCHING;
    Origin findOrigin(const Frame& frame, const Infos& infos, bool announced) DISPATCHING;
    /// In slice mode an input's tag stays listed until the output that finishes the input takes it.
    bool hasInputTag(uint32_t tag) DISPATCHING;
    bool claimInputTag(uint32_t tag) DISPATCHING;
    /// Takes the tag of an output handed over in fence mode once its own metadata says that it finishes its input.
    void claimTagOfAnnounced(const v4l2_buffer& meta) DISPATCHING;
    /// Resumes the device after a drain, and sends the host's STOP that was held behind it, if there is one.
    void continueAfterDrain(const Frame& frame, bool hostStopHeld) DISPATCHING;
    void describeOutput(const Frame& frame, KV2Buffer& output, const Infos& infos, bool inputPending) DISPATCHING;
    /// Returns whether the output has any content.
    bool setFilledSize(const v4l2_plane& plane, KV2Buffer& output) DISPATCHING;
    /// False for an output ahead of the first key frame, which is left empty.
    bool passBitstream(KV2Buffer& output, const Infos& infos) DISPATCHING;
    void limitRenderRate(const Frame& frame, KV2Buffer& output) DISPATCHING;
    void attachFrameTiming(KV2Buffer& output) DISPATCHING;
    void attachInfos(KV2Buffer& output, const Infos& infos) DISPATCHING;

    // Handing an output over before it is written (FencedOutputs.cpp).
    struct Announcement;
    /// An announcement that matches no listed buffer is logged and skipped, which is no failure.
    KV2Status prepareFencedOutputsForEarlyDispatch(const v4l2_buffer& meta) DISPATCHING;
    KV2Status matchAnnouncement(const v4l2_buffer& meta, Announcement& announcement) DISPATCHING;
    void dispatchEarly(uint32_t outputIndex, const Announcement& announcement, int64_t timestamp) DISPATCHING;

#undef DISPATCHING

    KV2V4l2Driver& mDriver;
    const std::string mInstanceName;
    const Logger mLog{"KV2V4L2PollThread", mInstanceName.c_str()};
    bool mStarted = false;  ///< belongs to the thread that starts and stops this one

    /// Wake-ups in a row that brought neither an event nor a buffer.
    int mFruitlessWakeUps GUARDED_BY(mDriver.mDispatchLock) = 0;
    /// The present pass has met something that costs a frame. It goes on, and fails in the end.
    bool mPassFailed GUARDED_BY(mDriver.mDispatchLock) = false;
    /// Output metadata buffers that have come back ahead of their frame, by index.
    std::array<std::optional<v4l2_buffer>, kZdrvMaxBuffers> mOutputMetas GUARDED_BY(mDriver.mDispatchLock);
    /// Those of the output at hand; a member so that its memory is used again.
    Infos mInfos GUARDED_BY(mDriver.mDispatchLock);
    uint32_t mOutputIndex GUARDED_BY(mDriver.mDispatchLock) = 0;
    uint32_t mFrameTimestampCount GUARDED_BY(mDriver.mDispatchLock) = 0;
    SequenceHeaderHolder mSequenceHeader GUARDED_BY(mDriver.mDispatchLock);
    RenderRateLimiter mRenderRate GUARDED_BY(mDriver.mDispatchLock);
};

}  // namespace kv2
