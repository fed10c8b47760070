#pragma once

#include <linux/videodev2.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DrainState.h"
#include "KV2Codec.h"
#include "KV2List.h"
#include "KV2Log.h"
#include "KV2V4l2Types.h"
#include "PastLastBuffer.h"
#include "PendingControls.h"
#include "PortRecords.h"
#include "UniqueFd.h"

namespace kv2 {

class BufferList;
class KV2FileDump;
class KV2V4l2PollThread;
class MetaBufferPool;

/// One session with the codec device: its descriptors, its ioctls and its poll thread. A component owns one for life.
///
/// The operations that open and close the session run while nothing else does. All others are for any thread, but
/// the component keeps a queue's buffers from being queued while it streams that queue off.
///
/// The dispatch lock makes the dequeueing of buffers and events exclude streamon, streamoff, flush, stopCmd,
/// finishQueuedFrames and isDraining, and is held during every Notifier call. So those six must not be called from a
/// notification, nor under a lock that a notification takes. No other operation takes it.
///
/// Unless it says otherwise an operation answers KV2_OK, KV2_ERROR, or KV2_NO_INIT while the video node is not open,
/// and has logged its failure.
class KV2V4l2Driver {
public:
    /// Hears what the device has finished, one call at a time: from the poll thread, or from the thread that is in
    /// streamon, streamoff, flush or stopCmd.
    class Notifier {
    public:
        virtual ~Notifier() = default;
        virtual void onInputsDone(std::shared_ptr<KV2Codec::InputBuffersDoneInfo> info) = 0;
        virtual void onOutputsDone(std::shared_ptr<KV2Codec::OutputBuffersDoneInfo> info) = 0;
        virtual void onInputsDropped(std::shared_ptr<KV2Codec::InputBuffersDroppedInfo> info) = 0;
        virtual void onReconfig(ParamList params) = 0;
        /// A drain has ended, and the device waits for sessionContinueForDrain.
        virtual void onDrainLastFlag() = 0;
        virtual void onError(KV2Status status, const std::string& text) = 0;
    };

    using KV2PortProps = kv2::KV2PortProps;
    /// The media request of each input index.
    using RequestFdList = KV2List<UniqueFd>;
    /// Whether to set it, and the QP, for I-, P- and B-frames.
    using FrameQPs = std::array<std::pair<bool, uint32_t>, 3>;

    struct KV2MetaConfig {
        v4l2::ExtradataTypes type;
        uint32_t value;  ///< a mask of v4l2::MetaEnable bits
    };
    struct CachedConfigs {
        uint32_t rotation = 0;  ///< in degrees
        bool secure = false;
    };

    static constexpr uint32_t kMaxControlsPerRequest = 32;
    static constexpr size_t kMaxTemporalLayers = 6;
    /// An input's tag is its frame index plus one, and has to stay below KV2Buffer::kNoIndex.
    static constexpr uint64_t kMaxFrameIndex = 0xFFFFFFFD;

    /// No pointer is null, and the notifier outlives the poll thread.
    KV2V4l2Driver(std::string name, Notifier* notifier, ComponentKind kind, std::shared_ptr<BufferList> inputList,
                  std::shared_ptr<BufferList> outputList, std::shared_ptr<MetaBufferPool> inputMetaPool,
                  std::shared_ptr<MetaBufferPool> outputMetaPool, std::shared_ptr<KV2MetadataTranslator> translator,
                  std::shared_ptr<std::atomic<uint32_t>> outputDeficit, std::shared_ptr<RequestFdList> requestFdList);
    ~KV2V4l2Driver();

    const std::string& name() const { return mName; }

    // The session (KV2V4l2Driver.cpp).

    /// Looks for an encoder's media node. Finding none is no failure: the session then runs without requests.
    KV2Status createMediaFd();
    KV2Status closeMediaDeviceFd();
    bool isMediaOpen() const { return mMediaOpen; }
    /// Tries for ten seconds, unless the kernel is out of memory (KV2_NO_MEMORY).
    KV2Status createDriverFd(const std::string& path);
    KV2Status closeDriverFd();
    KV2Status createPollFd();
    KV2Status closePollFd();
    KV2Status allocateRequestFd(UniqueFd& fd);
    KV2Status reInitRequestFd(int fd);
    KV2Status reInitAllRequestFd();
    KV2Status closeAllRequestFd();
    KV2Status subscribeEvents();
    KV2Status unsubscribeEvents();
    KV2Status setClientId(uint32_t id);
    KV2Status createPollThread();
    KV2Status startPollThread();
    KV2Status stopPollThread();

    // Formats and buffer counts (DriverPorts.cpp).

    KV2Status setPortType(v4l2::PortType port, bool compressed);
    /// On a raw port, `props` takes the format and size that the device chose. A refusal is KV2_NO_MEMORY or
    /// KV2_BAD_VALUE.
    KV2Status setResolution(KV2PortProps& props);
    /// Refreshes the record of `props.type` from the device, and copies all of it into `props`.
    KV2Status getResolutionAndBufSize(KV2PortProps& props);
    /// The output as it is after a source change. The record changes only with setUpdatedOutputPortInfo.
    KV2Status getUpdatedOutputPortInfo(KV2PortProps& props);
    KV2Status setUpdatedOutputPortInfo(const KV2PortProps& props);
    KV2PortProps getPortPropsCached(v4l2::PortType port) const { return mPorts.get(port); }
    CachedConfigs getConfigsCached() const { return {mCachedConfigs.rotation, mCachedConfigs.secure}; }
    /// Does nothing, and succeeds, while the port streams. A refusal is KV2_NO_MEMORY or KV2_BAD_VALUE.
    KV2Status setColorSpace(v4l2::PortType port, v4l2::ColorAspects::Primaries primaries,
                            v4l2::ColorAspects::Matrix matrix, v4l2::ColorAspects::Transfer transfer,
                            v4l2::ColorAspects::Range range);
    KV2Status setCrop(const C2Rect& crop);
    KV2Status setComposeRectangle(uint32_t width, uint32_t height);
    KV2Status getMinNumBuffers(v4l2::PortType port, int& count);
    /// Only records `count`: the device's minimum cannot be written.
    KV2Status setMinNumBuffers(v4l2::PortType port, int count);
    /// Requests `count` buffer slots; 0 frees them.
    KV2Status setNumBuffersVb2QSetup(v4l2::PortType port, int count);
    KV2Status setActualNumBuffers(v4l2::PortType port, int count);
    KV2Status getMetaBufferSize(v4l2::PortType port, int* size);
    /// A format of one plane leaves `metaSize` as it was.
    KV2Status getNumPlanesAndMetdataSize(v4l2::PortType port, int* metaSize);
    /// Whether this size is another than the input's.
    bool makeSufficientToInsufficient(uint32_t height, uint32_t width) const;

    // Streaming and commands (DriverStreaming.cpp).

    /// The output's also sends a held STOP, whose failure goes to onError. KV2_NO_MEMORY when the kernel has none.
    KV2Status streamon(v4l2::PortType port) EXCLUDES(mDispatchLock);
    /// Releases the queue's buffers even when it fails. The input's reports the outputs that were already finished
    /// and then the dropped inputs, and cancels a drain: nothing of the old stream is reported afterwards.
    KV2Status streamoff(v4l2::PortType port) EXCLUDES(mDispatchLock);
    bool isInputPortStreaming() const;
    bool isOutputPortStreaming() const;
    /// Starts a drain, which ends in one end-of-stream output or in onError unless an input stream-off cancels it.
    /// It is refused while another is with the device; one that is still held, waiting for the output to stream or
    /// for the end of finishQueuedFrames' drain, takes in a second, and ends once for both.
    KV2Status stopCmd() EXCLUDES(mDispatchLock);
    /// Has the device finish every frame that it was given, and waits until it has, and has given back every input:
    /// a drain whose end the host does not hear of, so that an input stream-off then discards nothing. A drain of the
    /// host's that is under way is waited for first. KV2_TIMED_OUT when that takes longer than `timeout`; the drain
    /// then still ends quietly, later. KV2_BAD_STATE, at once, while an Interruption lives. Never from a notification.
    KV2Status finishQueuedFrames(std::chrono::milliseconds timeout) EXCLUDES(mDispatchLock);
    /// For as long as one lives, finishQueuedFrames gives up: for a flush or a stop that would otherwise wait for the
    /// thread that is in it. Never made in a notification.
    class Interruption {
    public:
        explicit Interruption(KV2V4l2Driver& driver);
        ~Interruption();
        Interruption(const Interruption&) = delete;
        Interruption& operator=(const Interruption&) = delete;

    private:
        KV2V4l2Driver& mDriver;
    };
    /// Whether a drain has been accepted, sent or held, and its end of stream has not come yet.
    bool isDraining() EXCLUDES(mDispatchLock);
    KV2Status sessionContinueForReconfig();
    /// Sends the START that is owed after a drain, unless a stopCmd or a flush has resumed the session since.
    KV2Status sessionContinueForDrain();
    /// Streams the two input queues off and on again.
    KV2Status flush() EXCLUDES(mDispatchLock);

    // Buffers (DriverBuffers.cpp).

    KV2Status queueBuf(const v4l2_buffer& buffer);
    /// Queues an input: through the media request of its index when there is a media node, else directly.
    KV2Status queueInputBuf(const v4l2_buffer& buffer);
    /// Queues an input through the request that it names, with the pending controls. After a failure the request is
    /// empty, and the controls are pending again but for those that the device refused.
    KV2Status queueBufferRequest(const v4l2_buffer& buffer);
    /// Moves pending controls to the end of `controls`, whose array has room for kMaxControlsPerRequest.
    KV2Status fetchDynamicConfig(v4l2_ext_controls& controls);
    void printV4l2BufInfo(const char* tag, const v4l2_buffer& buffer) const;

    // Metadata, tags and fences (DriverMetadata.cpp).

    /// Tries every entry, and fails if any did.
    KV2Status enableMetaDataInfos(const std::vector<KV2MetaConfig>& configs);
    /// Whether the last enableMetaDataInfos switched buffer tags on. Without them no output finds its input.
    bool isBufferTagEnabled() const { return mBufferTagEnabled; }
    /// Whether the device refused the last entry of this kind in the last enableMetaDataInfos, which leaves the kind
    /// as it was before.
    bool isMetadataRefused(v4l2::ExtradataTypes type) const { return (mRefusedMetadata & (1U << raw(type))) != 0; }
    bool isOutBufFenceEnabled() const { return mOutBufFenceEnabled; }
    bool isSliceDecodeEnabled() const { return mSliceDecode; }
    KV2Status storeOutputBufTag(int index, uint64_t tag);
    /// KV2_NOT_FOUND when the index has no tag.
    KV2Status removeOutputBufTag(int index);
    KV2Status storeInputBufTag(uint64_t frameIndex, uint64_t tag);
    /// KV2_NOT_FOUND when the frame has no tag.
    KV2Status popInputBufTag(uint64_t frameIndex, std::shared_ptr<uint64_t>& tag);
    KV2Status removeInputBufTag(uint64_t frameIndex);
    KV2Status emptyOutputBufferTagList();
    KV2Status emptyInputBufferTagList();
    KV2Status getOutputBufFencefd(int fenceId, std::vector<UniqueFd>& fds);
    KV2Status getAV1dFilmGrainPresent(bool& present);
    /// Marks a dequeued metadata buffer as returned, and keeps its infos with it in its pool.
    void processMetaBuffer(const v4l2_buffer& meta);

    // Controls of every session, and of decoders (DriverControls.cpp).

    /// Writes at once and, once the device took the value, drops what was pending for the same control.
    KV2Status setControl(v4l2_control& control);
    /// Leaves the control for the next input's media request; a session without requests writes it at once.
    KV2Status addDynamicConfig(uint32_t id, int value);
    KV2Status setFrameRate(float fps);
    KV2Status setOperatingRate(float rate);
    KV2Status setLowLatencyMode(v4l2::LowLatencyMode mode);
    /// A refusal is KV2_NO_MEMORY or KV2_BAD_VALUE.
    KV2Status setPriority(uint32_t priority);
    KV2Status setCriticalPriority(uint32_t priority);
    KV2Status setReserveDuration(uint32_t duration);
    KV2Status setSecureMode(bool secure);
    KV2Status setProfileLevel(uint32_t id, uint32_t value);
    KV2Status setTier(uint32_t tier);
    KV2Status setTimestampReordering(bool enable);
    KV2Status setSliceModeDecode(v4l2::DecodeSliceMode mode);
    KV2Status setOutputOrder(const v4l2::OutputOrder& order);
    KV2Status setDecorderPictureOrder(bool decodeOrder);
    KV2Status setThumbnailMode(bool enable);
    /// Marks the next input as codec configuration, or takes the mark back.
    KV2Status setCodecConfig(bool marked = true);
    KV2Status setBufferSizeLimit(int size);
    KV2Status setLastFlagEvent(bool enable);
    KV2Status setInputMetadataViaRequest(bool enable);
    KV2Status setInputMetadataFd(int fd);
    KV2Status setEarlyNotify(bool enable);
    /// `taken`, when given, receives the count that the device took, which outputs report.
    KV2Status setEarlyNotifyLineCount(int lines, int* taken = nullptr);
    /// Above 0, decoded frames that a display of this rate would never show are dropped.
    KV2Status setRenderFrameRate(float fps);
    float getRenderFrameRate() const { return mRenderFrameRate; }
    KV2Status setDecoderHeifMode(bool enable);
    KV2Status setLowLatencyHint() { return KV2_OK; }
    KV2Status enableGridMode() { return KV2_OK; }
    KV2Status setConcealColor() { return KV2_OK; }

    // Controls of encoders (DriverEncoderControls.cpp). While the input streams, those that may change from frame to
    // frame wait for the next input's media request. Those that differ by codec fail for any but H.264 and HEVC.

    KV2Status setBitrate(uint64_t bitrate);
    KV2Status setPeakBitrate(uint32_t bitrate);
    KV2Status setQuality(uint64_t quality);
    KV2Status setBitRateMode(v4l2::BitRateMode mode);
    KV2Status setRateControlEnable(bool enable);
    KV2Status setFrameSkipMode(v4l2::FrameSkipMode mode);
    KV2Status setVBVDelay(uint32_t delay);
    KV2Status enableBitrateSavingMode(uint32_t enable);
    KV2Status setBitrateBoostMargin(uint32_t margin);
    KV2Status setQP(const FrameQPs& qps);
    /// `pictureType` is Codec2's, of an I-, P- or B-frame.
    KV2Status setQPRange(uint32_t pictureType, uint32_t min, uint32_t max);
    KV2Status setChromaQpOffset(int offset);
    KV2Status setIFrameInterval(uint32_t frames);
    /// The number of B-frames does not change while the input streams: another one is refused.
    KV2Status setIntraPeriod(uint32_t gopSize, uint32_t bFrames);
    /// The number of B-frames that the stream is coded with.
    uint32_t getBFrames() const { return mBFrames; }
    KV2Status setSyncFrameRequest(bool request);
    KV2Status setIntraRefreshType(uint32_t type);
    KV2Status setIntraRefresh(uint32_t period);
    KV2Status setLTRCount(uint32_t count);
    KV2Status setLTRUse(uint32_t frames);
    /// An index beyond the device's slots is refused.
    KV2Status setLTRMark(uint32_t index);
    /// While the output streams, the kind of hierarchy and its number of B-layers stay as they are: another number of
    /// B-layers is refused.
    KV2Status setTemporalLayers(uint32_t layers, uint32_t bLayers);
    KV2Status setLayerBitrates(const std::vector<uint32_t>& bitrates);
    KV2Status setBaseLayerPid(uint32_t id);
    KV2Status setAUDelimiter(uint32_t enable);
    KV2Status setCSDMode(int mode);
    /// The size of a NAL unit's length field, 0 or 4.
    KV2Status setNalSize(uint32_t size);
    KV2Status setVuiTimingInfo(bool enable);
    KV2Status setEntropy(v4l2_mpeg_video_h264_entropy_mode mode);
    KV2Status setDeblockFilter(v4l2::DeblockFilter mode);
    KV2Status setMultiSliceConfig(v4l2_mpeg_video_multi_slice_mode mode, uint32_t size);
    /// How the device cuts pictures into slices, as this session last told it.
    v4l2_mpeg_video_multi_slice_mode getSliceMode() const { return mSliceMode; }
    KV2Status setSliceDeliveryMode(bool enable);
    bool isDeliveringSlices() const { return mDeliveringSlices; }
    /// 0 is no blur, 2 adaptive blur, and any other value the resolution to blur to. While the output streams only the
    /// resolution of an external blur may change: another kind of blur is refused.
    KV2Status setBlur(uint32_t value);
    /// 1 flips vertically, 2 horizontally, 3 both ways.
    KV2Status setMirrorType(uint32_t type);
    KV2Status setRotation(v4l2::RotationType rotation);
    KV2Status setCSC(bool enable);
    KV2Status setComplexity(uint32_t complexity);
    KV2Status setCompressionRatio(uint64_t ratio);
    /// `taken`, when given, receives the count that the device took.
    KV2Status setSuperFrame(uint32_t frames, uint32_t* taken = nullptr);

    // What the device supports (DriverQueries.cpp).

    KV2Status queryCapabilities();
    KV2Status queryControl(v4l2_queryctrl* control);
    KV2Status queryMenu(v4l2_querymenu* menu);
    KV2Status queryFormat(v4l2_fmtdesc* format);
    /// Fails for an answer of a type that the kernel does not define; the caller reads the union by the type.
    KV2Status queryFrameSizes(v4l2_frmsizeenum* sizes);
    bool queryCap(v4l2_queryctrl& control);
    bool validateRange(uint32_t id, int32_t value);
    // These two only write to the log.
    KV2Status enumerateFormats(v4l2::PortType port);
    KV2Status enumerateFrameSizes(v4l2::CompressedFmt format);

private:
    friend class KV2V4l2PollThread;

    static constexpr const char* kLogTag = "KV2V4l2Driver";

    /// Whether the ioctl on the video node succeeded.
    bool call(unsigned long request, void* argument) const;
    KV2Status requireDevice() const;
    static KV2Status requireDescriptor(int fd);
    /// KV2_NOT_FOUND for the node of another device.
    KV2Status openMediaNode(int number);
    bool isDecoding() const { return mPorts.get(v4l2::PortType::IN).isCompressed; }

    bool getFormat(v4l2::PortType port, v4l2_format& format) const;
    KV2Status readFormat(v4l2::PortType port, v4l2_format& format) const;
    void adoptRawFormat(const v4l2_pix_format_mplane& chosen, KV2PortProps& props) const;

    KV2Status restartInputQueues() REQUIRES(mDispatchLock);
    KV2Status startQueue(v4l2::PortType port) REQUIRES(mDispatchLock);
    KV2Status stopQueue(v4l2::PortType port) REQUIRES(mDispatchLock);
    void releaseInputs() REQUIRES(mDispatchLock);
    void releaseOutputs() REQUIRES(mDispatchLock);
    bool sendCommand(uint32_t decoderCommand, uint32_t encoderCommand);
    KV2Status sendStart();
    KV2Status sendStop(bool quiet = false) REQUIRES(mDispatchLock);
    struct Deadline {
        std::chrono::steady_clock::time_point end;
        std::chrono::milliseconds timeout;  ///< from the start, for the log
    };
    /// Waits until no drain is under way; `what` begins the log line of a failure.
    KV2Status awaitDrainEnd(MutexLock& lock, const Deadline& deadline, const char* what) REQUIRES(mDispatchLock);
    /// After a START or a stream-off, which may take the output queue out of its end.
    void noteResumed();
    void setStartOwed(bool owed);
    void answerHeldStop() REQUIRES(mDispatchLock);
    bool hasPendingEvent() const;
    /// Whether no output can follow from what has been queued, while the output does not stream.
    bool hasNothingToDrain() REQUIRES(mDispatchLock);
    void sendDummyOutputDone() REQUIRES(mDispatchLock);

    KV2Status findRequestFd(int index, int& fd);
    KV2Status submitRequest(v4l2_buffer buffer);
    /// The entries of a batch that the device refused, less those that it refuses, which are logged.
    std::vector<v4l2_ext_control> acceptedOfRefusedBatch(const v4l2_ext_controls& refused);

    KV2Status enableMetaDataInfo(const KV2MetaConfig& config);
    void setFenceMode(bool enable);
    void dumpOutput(const KV2Buffer& output);
    MetaBufferPool& metaPoolOf(const v4l2_buffer& meta) const;
    /// These append the infos of a dequeued metadata buffer, and answer KV2_NOT_FOUND when its pool does not know it.
    /// The first reads tags as an output's, the second as an input's when the buffer is an input's metadata.
    KV2Status extractOutputMetaInfos(const v4l2_buffer& meta, KV2MetadataTranslator::InfoList& infos);
    KV2Status extractInputMetaInfos(const v4l2_buffer& meta, KV2MetadataTranslator::InfoList& infos);
    KV2Status extractMetaInfos(const v4l2_buffer& meta, bool inputSide, KV2MetadataTranslator::InfoList& infos);

    // Each of these checks for the video node; `failure` is the line to log when the control is refused.
    [[gnu::format(printf, 4, 5)]] KV2Status write(uint32_t id, uint32_t value, const char* failure, ...);
    [[gnu::format(printf, 4, 5)]] KV2Status writeOrDefer(uint32_t id, uint32_t value, const char* failure, ...);
    // These do not. A value that the device clamped to another is a refusal, though the device goes on with it.
    bool tryWrite(uint32_t id, uint32_t value);
    bool tryWriteOrDefer(uint32_t id, uint32_t value);
    bool tryRead(uint32_t id, int32_t& value) const;
    bool setFramePeriod(v4l2::PortType port, uint32_t fps);
    /// Whether the device took it.
    bool setHierarchicalCodingType(uint32_t id, v4l2::HierCodingType type);

    const std::string mName;
    const Logger mLog{kLogTag, mName.c_str()};
    Notifier* const mNotifier;
    const ComponentKind mKind;
    const std::shared_ptr<BufferList> mInputList;
    const std::shared_ptr<BufferList> mOutputList;
    KV2List<uint64_t> mOutputBufTagList{"OutputBufferTagList"};  ///< by V4L2 index
    KV2List<uint64_t> mInputBufTagList{"InputBufferTagList"};    ///< by frame index
    const std::shared_ptr<std::atomic<uint32_t>> mOutputDeficit;
    const std::shared_ptr<MetaBufferPool> mInputMetaPool;
    const std::shared_ptr<MetaBufferPool> mOutputMetaPool;
    const std::shared_ptr<RequestFdList> mRequestFdList;
    const std::shared_ptr<KV2MetadataTranslator> mTranslator;
    PendingControls mDynamicControls;
    PortRecords mPorts;

    // These change only while the session opens and closes.
    UniqueFd mMediaFd;
    UniqueFd mDriverFd;
    UniqueFd mPollFd;
    std::deque<uint32_t> mSubscribedEvents;
    std::unique_ptr<KV2V4l2PollThread> mPollThread;

    Mutex mDispatchLock;
    DrainState mDrain GUARDED_BY(mDispatchLock);
    /// Told, under mDispatchLock, whenever a drain has ended with its LAST buffer, and when the poll thread has given
    /// up; waited on with mDispatchLock held.
    std::condition_variable mDrainEnded;
    bool mFlushing GUARDED_BY(mDispatchLock) = false;
    bool mPollingFailed GUARDED_BY(mDispatchLock) = false;  ///< the poll thread has ended, and nothing restarts it
    uint32_t mInterruptions GUARDED_BY(mDispatchLock) = 0;  ///< of finishQueuedFrames, that live
    // Written under the dispatch lock.
    std::atomic<bool> mInputStreaming = false;
    std::atomic<bool> mOutputStreaming = false;

    /// Cleared at the output's stream-on, under the dispatch lock, and set, without it, as the first output is queued
    /// afterwards. Until then the device raises no source change, so one that is read meanwhile was raised before the
    /// stream-on.
    std::atomic<bool> mOutputQueuedSinceStreamOn = false;
    PastLastBuffer mPastLast;  ///< lock-free: the poll thread reads it, whoever resumes the device writes it

    /// A leaf, held while the owed START is sent so that no STOP overtakes it.
    Mutex mStartLock;
    bool mStartOwed GUARDED_BY(mStartLock) = false;

    Mutex mFileDumpLock;
    std::unique_ptr<KV2FileDump> mFileDump GUARDED_BY(mFileDumpLock);

    std::atomic<bool> mMediaOpen = false;
    std::atomic<bool> mBufferTagEnabled = false;
    std::atomic<uint32_t> mRefusedMetadata = 0;  ///< a bit for each kind of ExtradataTypes
    std::atomic<bool> mOutBufFenceEnabled = false;
    std::atomic<bool> mSliceDecode = false;
    std::atomic<bool> mLastFlagEvent = false;
    struct {
        std::atomic<uint32_t> rotation = 0;
        std::atomic<bool> secure = false;
    } mCachedConfigs;
    std::atomic<uint32_t> mBlurType = V4L2_MPEG_ZDRV_BLUR_NONE;
    // Whether this session has switched the device's frame skipping or colour conversion on, and not off since.
    std::atomic<bool> mFrameSkipping = false;
    std::atomic<bool> mConvertingColour = false;
    // The same for the delivery of slices, and how pictures are cut into them.
    std::atomic<bool> mDeliveringSlices = false;
    std::atomic<v4l2_mpeg_video_multi_slice_mode> mSliceMode = V4L2_MPEG_VIDEO_MULTI_SLICE_MODE_SINGLE;
    // What the stream is coded with: the number of B-frames, and of B-layers, 0 for a hierarchy of P-frames.
    std::atomic<uint32_t> mBFrames = 0;
    std::atomic<uint32_t> mBLayers = 0;
    std::atomic<float> mRenderFrameRate = 0;
    std::atomic<v4l2::OutputOrder> mOutputOrder = v4l2::OutputOrder::DISPLAY;
    std::atomic<uint32_t> mEarlyNotifyLineCount = 0;
    std::atomic<uint32_t> mClientId = 0;
};

}  // namespace kv2
