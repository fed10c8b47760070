#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "AllocationDeadline.h"
#include "BufferList.h"
#include "CapsFactories.h"
#include "Configuration.h"
#include "FrameSyncParams.h"
#include "KV2Codec.h"
#include "KV2DVUtils.h"
#include "KV2Log.h"
#include "KV2V4L2MetadataTranslator.h"
#include "KV2V4l2Driver.h"
#include "MetaBufferPool.h"
#include "Mutex.h"
#include "OutputDecisions.h"
#include "OutputPools.h"
#include "PendingUpdates.h"
#include "PortSetup.h"
#include "ReferenceTracker.h"
#include "SecureLender.h"

namespace kv2 {

namespace v4l2 {
struct CompressedPortProps;
}

/// What a decoder and an encoder have in common: one session with the device, its configuration, and the roads on
/// which inputs and outputs travel. The host owns it.
///
/// Three kinds of thread run its code:
/// - The host's. `mMutex` serialises every call that changes the flow of buffers, and `mConfigureLock`, which is
///   taken after it, every call that configures, builds or closes the session. All other locks come after both.
/// - Its event queue's, from start to stop, which flushes, reconfigures and supplies the driver with outputs.
/// - The driver's poll thread, from init to release, which makes the Notifier calls.
///
/// The last two take neither `mMutex` nor `mConfigureLock`: a host thread holds these while it waits for them.
class KV2V4l2Codec : public KV2Codec, public KV2V4l2Driver::Notifier {
public:
    ~KV2V4l2Codec() override;

    std::shared_ptr<KV2MetadataTranslator> getMetadataTranslator() override { return mTranslator; }
    KV2Status init(std::unique_ptr<BufferPoolProvider> poolProvider) override;
    KV2Status configure(const C2Param&) override { return KV2_NOT_IMPLEMENTED; }
    KV2Status configureV2(const ParamVector& params, std::vector<uint32_t>* failures) override;
    KV2Status queryRequiredInfos(ParamList*) override { return KV2_NOT_IMPLEMENTED; }
    KV2Status query(C2Param*) override { return KV2_OK; }
    /// Without inputs and without a count it resumes a paused output allocation, and answers KV2_BAD_ARG even so.
    KV2Status queueInputs(const InputList& inputs, TuningCallback callback, uint32_t* queuedCount) override;
    KV2Status flush() override;
    KV2Status drain() override;
    KV2Status reconfigure(ParamList params) override;
    /// Stops the component first if it still runs.
    KV2Status release() override;
    KV2Status getCapsHelpers(CapsHelperMap* helpers) override;

    void onInputsDone(std::shared_ptr<InputBuffersDoneInfo> info) override;
    void onOutputsDone(std::shared_ptr<OutputBuffersDoneInfo> info) override;
    void onInputsDropped(std::shared_ptr<InputBuffersDroppedInfo> info) override;
    void onReconfig(ParamList params) override;
    void onDrainLastFlag() override;
    void onError(KV2Status status, const std::string& text) override;

    bool isDV() const { return mDVUtils.isDolbyVision(); }
    bool isDVEncoder() const { return isEncoder() && isDV(); }
    bool isDVDecoder() const { return isDecoder() && isDV(); }

protected:
    /// A derived class calls release() from its destructor, while the threads can still call its overrides.
    KV2V4l2Codec(const std::string& name, uint32_t id, const std::string& instanceName,
                 const std::string& inputMediaType, const std::string& outputMediaType, ComponentKind kind,
                 uint32_t variantFlags, std::shared_ptr<EventHandler> listener);

    /// Runs on the event queue's thread, while the host thread that called reconfigure() holds both locks.
    virtual KV2Status handleReconfigure(ParamList) { return KV2_OK; }
    virtual KV2Status setOutputDelay(uint32_t) { return KV2_OK; }
    /// Chooses the configuration's `mDriverPixelFormat`.
    virtual KV2Status decideDriverColorFormat() { return KV2_OK; }

    bool isDecoder() const { return mKind == ComponentKind::Decoder; }
    bool isEncoder() const { return mKind == ComponentKind::Encoder; }
    bool isSecure() const { return (mVariantFlags & kVariantSecure) != 0; }
    bool isLowLatency() const { return (mVariantFlags & kVariantLowLatency) != 0; }

    // What start and stop are made of: Lifecycle.cpp.
    KV2Status requirePoolProvider() const;
    /// `side` is "input" or "output".
    KV2Status requestMetaMemory(const char* side, std::unique_ptr<KV2LinearBufferPool>& memory);
    /// Has the driver send the metadata that was configured, and `own`. Only the buffer tag is indispensable, and what
    /// slice decoding and output fences rest on when they are asked for.
    KV2Status enableMetadata(std::span<const KV2V4l2Driver::KV2MetaConfig> own);
    KV2Status requireMetadataOfModes(std::span<const KV2V4l2Driver::KV2MetaConfig> configs);
    /// Fails where the device granted fewer output buffers than it says it needs.
    KV2Status requireOutputGrant();
    struct OutputWant {
        uint32_t queued = 0;
        uint32_t deficit = 0;
    };
    /// Sets the output deficit so that `count` output buffers are at the device, or all that it granted.
    OutputWant wantOutputBuffers(uint32_t count);
    /// Fixes what the number of output buffers depends on, until the output side is built again.
    void recordOutputSize(const KV2PortProps& output);
    /// Takes the session down and lets go of all that it held. Every step runs, whatever fails.
    KV2Status stopSession(const std::array<v4l2::PortType, 4>& order) REQUIRES(mMutex);
    /// Lets go of the buffers that were kept for an output side that no longer streams.
    void dropIdleOutputs();

    // The component's own queue, and events for the host: Events.cpp.
    KV2Status startEventQueue() REQUIRES(mMutex);
    /// Sends the host the pending delays at once.
    void updateCodecConfig();

    // Configuration: Configure*.cpp and EarlyConfiguration.cpp.
    /// Gives an open session its codec, and what its variant implies.
    KV2Status earlyConfigure();
    /// KV2_CANNOT_DO for a format that the device, or this codec, does not take.
    KV2Status getV4L2PixFormat(uint32_t format, v4l2::PixFmtV4L2* out) const;
    /// Leaves an aspect as it was when the driver has no word for it.
    void mapColorAspectsToV4L2(const C2ColorAspectsStruct& aspects, v4l2::ColorAspects::Primaries* primaries,
                               v4l2::ColorAspects::Transfer* transfer, v4l2::ColorAspects::Matrix* matrix,
                               v4l2::ColorAspects::Range* range) const;

    const std::string mInstanceName;
    const std::string mCodecMediaType;  ///< of the coded side
    const Logger mLog;
    const Logger mSessionLog;  ///< with the decoder's or the encoder's tag

    Mutex mMutex;
    Mutex mConfigureLock;

    // Shared with the driver. Each locks itself, but for the translator, whose two directions share nothing.
    const std::shared_ptr<BufferList> mInputList;
    const std::shared_ptr<BufferList> mOutputList;
    const std::shared_ptr<MetaBufferPool> mOutputMetaPool;
    const std::shared_ptr<MetaBufferPool> mInputMetaPool;
    const std::shared_ptr<KV2V4L2MetadataTranslator> mTranslator;
    /// How many output buffers the driver lacks. It changes together with `mOutputList`, under that list's lock.
    const std::shared_ptr<std::atomic<uint32_t>> mOutputDeficit;
    const std::shared_ptr<KV2V4l2Driver::RequestFdList> mRequestFdList;
    const std::shared_ptr<KV2V4l2Driver> mDriver;
    const PortSetup mPorts;

    // Each locks itself.
    Configuration mConfig;
    PendingUpdates mCurrentInfos;
    OutputPools mOutputPools;
    SecureLender mSecureLender;
    KV2DVUtils mDVUtils;

    /// Held until the host has been sent a new delay, so that it learns of changes in their order.
    Mutex mOutputDelayLock;
    uint32_t mOutputDelay GUARDED_BY(mOutputDelayLock) = 0;
    OutputBufferNeeds mOutputNeeds GUARDED_BY(mOutputDelayLock);

    /// No output may be allocated: the component does not run, or a decoder has no output side yet.
    std::atomic<bool> mStopped = false;
    bool mIsFirstInput GUARDED_BY(mMutex) = false;

private:
    friend class ConfigureCall;
    class Handler;
    struct AllocationPass;
    using InfoMap = KV2MetadataTranslator::InfoMap;

    enum OwnEvent : uint32_t { kFlush = 1, kReconfigure = 2, kAllocateOutputs = 3, kContinueAfterDrain = 4 };

    static constexpr const char* kLogTag = "KV2V4l2Codec";
    static constexpr const auto& sCapsFactories = kCapsFactories;

    // KV2V4l2Codec.cpp
    KV2Status openSession();

    // EarlyConfiguration.cpp
    KV2Status getCodecProperties(v4l2::CompressedPortProps* out) const;
    KV2Status enterSecureMode();
    KV2Status enableLastFlagEvent();

    // Events.cpp
    void stopEventQueue() REQUIRES(mMutex);
    /// Null unless the component is started.
    std::shared_ptr<EventHandler> ownHandler();
    bool isAnswerOwed();
    void settleAnswer();
    /// Asks for an allocation pass, unless the driver lacks nothing.
    void requestOutputs(uint32_t delayMilliseconds = 0);
    KV2Status handleMessage(const std::shared_ptr<Event>& event);
    KV2Status handleAllocateEvent();
    bool mayPauseAllocation();
    KV2Status handleContinueEvent();
    void postToHost(HostEvent id, std::string_view key, std::shared_ptr<Bundle::Storable> payload);
    void reportDropped(std::vector<uint64_t> frameIndices);

    // FlowControl.cpp
    /// Holds output allocation back and waits for `event` to be handled.
    KV2Status runOnOwnQueue(const std::shared_ptr<Event>& event) REQUIRES(mMutex);
    KV2Status handleFlushEvent(Event& event);
    KV2Status handleFlush();
    KV2Status handleReconfigureEvent(Event& event);
    void resumeAllocation();

    // InputRoad.cpp
    void resumePausedAllocation();
    void bypassDevice(const InputList& inputs, uint32_t& queuedCount);
    KV2Status queuePacks(const InputList& inputs, uint32_t& queuedCount, bool& sentStop) REQUIRES(mMutex);
    /// False, with nothing done, unless the session may do without the frame.
    bool dropIncompatible(const KV2Buffer& input);
    KV2Status queuePack(InputBufferPack& pack) REQUIRES(mMutex);
    KV2Status prepareAndQueueInputBuffer(InputBufferPack& pack) REQUIRES(mMutex);
    KV2Status storeFrameState(const KV2Buffer& input);
    /// Drops what was kept for the output of a frame that will have none.
    void forgetFrame(uint64_t frameIndex);
    KV2Status queueStoredInput(int index, InputBufferPack& pack) REQUIRES(mMutex);
    KV2Status queueInputMetaBuffer(int index, const KV2Buffer& input, InfoMap& infos, const ConfigurationState& config);
    KV2Status fillInputMetaBuffer(std::span<uint8_t> bytes, InfoMap& infos, uint64_t superFrame, uint32_t* usedSize);
    KV2Status queueInputFrame(int index, const KV2Buffer& input, const ConfigurationState& config);
    void logBuffer(const KV2Buffer& buffer, const char* tag) const;

    // InputFormat.cpp
    KV2Status checkQueuedBufferCompatibility(const KV2Buffer* buffer);
    KV2Status checkPictureSize(const KV2Buffer::Graphic& frame);
    /// Fails only when it has left the input port stopped.
    KV2Status followColorAspects(const KV2Buffer& input) REQUIRES(mMutex);
    KV2Status reconfigureColorAspects(const C2ColorAspectsStruct& current,
                                      const C2StreamColorAspectsInfo::input& incoming) REQUIRES(mMutex);
    /// Before the input restarts in mid-stream, which would discard what the device holds.
    KV2Status finishQueuedFrames() REQUIRES(mMutex);
    KV2Status streamInputOn();

    // OutputRoad.cpp
    /// KV2_TIMED_OUT is no failure: the pool is dry, and a later pass has been scheduled.
    KV2Status allocateAndQueueOutputs(bool force);
    void logBufferCounts(const KV2GraphicBufferPool* pool);
    // Each takes a buffer from its pool unless `output` is a recycled one. Success without a buffer means "again".
    KV2Status takeLinearOutput(AllocationPass& pass, std::shared_ptr<KV2Buffer>& output);
    KV2Status takeGraphicOutput(AllocationPass& pass, std::shared_ptr<KV2Buffer>& output);
    /// Schedules another pass and ends this one with KV2_TIMED_OUT; without a delay this one goes on.
    KV2Status retryAllocation(const AllocationPass& pass, std::chrono::microseconds delay);
    KV2Status prepareAndQueueOutputBuffer(const std::shared_ptr<KV2Buffer>& output);
    KV2Status queueOutputMetaBuffer(int index, const KV2Buffer& output);
    KV2Status fillOutputMetaBuffer(std::span<uint8_t> bytes, const KV2Buffer& output, uint32_t* usedSize);
    KV2Status queueOutputFrame(int index, const KV2Buffer& output);

    // OutputCompletion.cpp
    /// Returns whether the host gets the output.
    bool completeOutput(OutputBufferPack& pack, const ConfigurationState& config, std::vector<uint64_t>& droppedInputs);
    /// Returns whether the graphic pool now holds the output.
    bool trackReferences(const std::shared_ptr<KV2Buffer>& output, const ConfigurationState& config);
    void appendFrameState(const std::shared_ptr<KV2Buffer>& output, const ConfigurationState& config);
    void followReorderDepth(const ConfigurationState& config);

    // Each locks itself.
    AllocationDeadline mAllocationDeadline;
    FrameSyncParams mFrameSyncParams;
    ReferenceTracker mReferences;

    /// By index: a metadata buffer that the driver took while it refused the output. It cannot be taken back, so it
    /// serves the next output of that index. It belongs to the event queue's thread while there is one.
    std::array<std::shared_ptr<KV2Buffer>, PortSetup::kQueueSize> mUnpairedOutputMeta;

    /// A flush or a reconfiguration is under way, or the last reconfiguration failed: no output is allocated.
    std::atomic<bool> mFlushOrReconfigurePending = false;
    /// It carries nothing, so one serves every post.
    const std::shared_ptr<Event> mAllocateEvent;
    std::shared_ptr<EventQueue> mEventQueue GUARDED_BY(mMutex);
    Mutex mHandlerLock;
    std::shared_ptr<EventHandler> mHandler GUARDED_BY(mHandlerLock);
    /// The reconfiguration requests of the running session that the host has yet to answer with success. They live as
    /// long as the handler: an answer that comes after a stop, even once the next start is through, has nothing to
    /// answer, and running it would take the new session's first source change for its own.
    uint32_t mAnswersOwed GUARDED_BY(mHandlerLock) = 0;
};

}  // namespace kv2
