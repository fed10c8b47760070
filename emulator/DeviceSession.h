#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "BufferQueue.h"
#include "ControlValues.h"
#include "Descriptors.h"
#include "Engine.h"
#include "Harness.h"
#include "Metadata.h"

namespace kv2::emulator {

/// One open video node: what decoders and encoders have in common. Clients call from any thread; the engine runs on
/// the session's own, in steps. One lock guards all members. A step lets go of it while it calls the engine, so what
/// a step relies on changes only in a stream-off, which waits for the step to end.
class DeviceSession : public File, public std::enable_shared_from_this<DeviceSession> {
public:
    struct QueueStatus {
        bool streaming = false;
        size_t held = 0;
    };

    /// Starts the thread. `fd` and `readiness` are the session's until `close` returns.
    void open(int fd, Readiness& readiness);
    void close() override;
    int ioctl(uint32_t request, void* argument) override;

    int queueRequest(MediaRequest& request);
    /// Gives the buffer of a request that was never queued back to the client.
    void withdrawRequest(MediaRequest& request);

    // For the harness.
    void lookAgain();
    void injectEvent(uint32_t type, uint32_t changes);
    void fail();
    QueueStatus statusOf(uint32_t type);
    bool isIdle();
    uint32_t metadataMask(uint32_t control);
    std::shared_ptr<Mapping> metadataMemory(uint32_t type, uint32_t index);

protected:
    /// What a step found missing. A command ends any wait.
    enum class Need { Nothing, Input, Output, Command };
    enum class Drain { None, Running, Finished };

    struct Port {
        uint32_t fourcc = 0;
        uint32_t width = 320;
        uint32_t height = 240;
        Colour colour;
    };

    /// A frame that was taken and whose last output is still to come.
    struct OwedFrame {
        FrameId id = 0;
        uint64_t tag = 0;
        timeval timestamp{};
    };

    static constexpr uint32_t kPageSize = 4096;
    static constexpr uint32_t kMaxDimension = 8192;
    static constexpr uint32_t kSizeStep = 2;

    DeviceSession(uint32_t inputFourcc, uint32_t outputFourcc, uint32_t minDimension);

    // Formats.
    virtual bool isDecoder() const = 0;
    virtual std::span<const uint32_t> formatsOf(uint32_t type) const = 0;
    /// The port is one that the queue offers, of a size within the limits.
    virtual void adoptFormat(uint32_t type, const Port& port) = 0;
    virtual uint32_t bitstreamSize() const = 0;
    virtual uint32_t metadataSize(uint32_t type) const = 0;
    virtual int getSelection(v4l2_selection& selection) = 0;
    virtual int setSelection(v4l2_selection& selection) = 0;

    // What the client's calls mean to either kind.
    /// For the controls whose value the device makes up.
    virtual int readControl(v4l2_control& control);
    virtual int start();
    virtual void onInputsRequested() {}
    virtual void onOutputStreamOn() = 0;
    /// Runs ahead of the stream-off of any queue that streams.
    virtual void onStreamOff(uint32_t type);

    // The parts of a step.
    virtual Need step();
    virtual Need takeInput(Buffer& input) = 0;
    virtual Need deliverProduct(Buffer& output, const OwedFrame& frame) = 0;
    /// The engine has nothing more for the inputs so far.
    virtual void onEngineEmpty() {}
    /// Signals the end of a drain or of a sequence.
    virtual Need signalEnd();

    // The engine, if there is one. These run without the lock.
    virtual const Product* nextProduct() = 0;
    virtual void drainEngine() = 0;
    virtual void flushEngine() = 0;
    virtual void destroyEngine() = 0;

    /// Makes a call of the engine.
    template <typename Function>
    auto unlocked(Function function) {
        const Unlocked scope(*this);
        return function();
    }
    /// Which engine to make now.
    EngineKind chooseEngine();

    /// The oldest input, once its metadata is there too.
    Buffer* readyInput();
    Buffer* readyOutput();
    /// Of a waiting frame buffer; empty when its metadata queue was streamed off meanwhile.
    std::span<const uint8_t> metadataOf(BufferQueue& metaQueue, const Buffer& frame, uint32_t part = 0,
                                        uint32_t parts = 1);
    uint64_t tagIn(std::span<const uint8_t> metadata, v4l2::MetaEnable direction) const;
    /// Applies the controls of the input's request and records it. Its metadata may be in several equal parts.
    void beginInput(const Buffer& input, uint32_t parts = 1);
    /// Notes that the engine took frame mNextFrame, or refused it.
    void countFrame(bool taken, uint64_t tag, const Buffer& input);
    const OwedFrame* findOwed(FrameId id) const;
    void settle(FrameId id);
    /// These finish a frame buffer and its metadata buffer, which gets what was added to the writer of that side.
    void finishInput(Buffer& input, bool error);
    void finishOutput(Buffer& output, uint32_t bytesUsed, uint32_t flags, timeval timestamp = {});
    /// The same for mProduct, whose tag is already in the writer.
    void finishProduct(Buffer& output, uint32_t bytesUsed, bool error, const OwedFrame& frame);
    uint64_t tagOfProduct(const OwedFrame& frame) const;
    bool holdsOutputOf(FrameId id) { return id >= mScript.get().holdOutputsFrom; }
    void raiseEvent(uint32_t type, uint32_t changes = 0);
    /// Forgets every frame inside; the engine does so at the next step.
    void discardFrames();
    void cancelDrain();

    static int64_t Microseconds(timeval time);
    static v4l2_rect ToV4l2(const Rect& rect);

    BufferQueue mInputs{kInputType};
    BufferQueue mOutputs{kOutputType};
    BufferQueue mInputMeta{kInputMetaType};
    BufferQueue mOutputMeta{kOutputMetaType};
    Port mInputPort;
    Port mOutputPort;
    ControlValues mControls;
    MetadataSwitches mSwitches;
    MetadataWriter mInputWriter{mSwitches, v4l2::kMetaReturnedWithInputs};
    MetadataWriter mOutputWriter{mSwitches, v4l2::kMetaReturnedWithOutputs};
    ScriptView mScript;

    FrameId mNextFrame = 0;
    const Product* mProduct = nullptr;  ///< the engine's, waiting for an output buffer
    bool mEngineIsStale = false;
    Drain mDrain = Drain::None;
    size_t mInputsBeforeStop = 0;

private:
    /// Holds the lock for a client's call, and afterwards tells the poller and the engine what it changed.
    class ClientCall {
    public:
        explicit ClientCall(DeviceSession& session) : lock(session.mMutex), mSession(session) {}
        ~ClientCall();

        std::unique_lock<std::mutex> lock;

    private:
        DeviceSession& mSession;
    };

    class Unlocked {
    public:
        explicit Unlocked(DeviceSession& session);
        ~Unlocked() { mSession.mMutex.lock(); }

    private:
        DeviceSession& mSession;
    };

    int dispatch(uint32_t request, void* argument);
    BufferQueue* queueOf(uint32_t type);
    void publishReadiness();
    void wakePoller() const;
    /// Wakes the thread if that is what it waits for.
    void provide(Need need);
    void pushEvent(uint32_t type, uint32_t changes);

    int queryCapabilities(v4l2_capability& capability);
    int subscribe(v4l2_event_subscription& subscription);
    int unsubscribe(v4l2_event_subscription& subscription);
    int dequeueEvent(v4l2_event& event);
    int decoderCommand(v4l2_decoder_cmd& command);
    int encoderCommand(v4l2_encoder_cmd& command);
    int stop();

    int requestBuffers(v4l2_requestbuffers& request);
    int streamOn(uint32_t& type);
    int streamOff(uint32_t& type);
    int queueBuffer(v4l2_buffer& buffer);
    int dequeueBuffer(v4l2_buffer& buffer);
    void announceBuffers();

    int enumerateFormats(v4l2_fmtdesc& entry);
    int enumerateSizes(v4l2_frmsizeenum& sizes);
    int getFormat(v4l2_format& format);
    int setFormat(v4l2_format& format);
    int setParameters(v4l2_streamparm& parameters);
    Port adjusted(uint32_t type, const v4l2_pix_format_mplane& asked) const;
    const Port& portOf(uint32_t type) const { return type == kInputType ? mInputPort : mOutputPort; }
    uint32_t bufferSize(uint32_t type) const;

    int queryControl(v4l2_queryctrl& query);
    int queryMenu(v4l2_querymenu& query);
    int setControl(v4l2_control& control);
    int setControls(v4l2_ext_controls& batch);
    void applyControl(const Control& control);

    void run();
    void sleep(std::unique_lock<std::mutex>& lock, Need need);
    Need resetEngine();
    Need fetchProduct();
    Need placeProduct();
    Need answerOldestEmpty();
    Need continueDrain();
    void finishPair(BufferQueue& queue, BufferQueue& metaQueue, MetadataWriter& writer, Buffer& frame, uint32_t flags);

    const uint32_t mMinDimension;
    std::mutex mMutex;
    std::thread mThread;
    int mFd = -1;  ///< set before the thread starts
    Readiness* mReadiness = nullptr;
    bool mPollerToWake = false;
    bool mFailed = false;
    bool mClosed = false;

    std::condition_variable mWorkArrived;
    Need mNeed = Need::Command;
    bool mThreadToWake = false;
    std::condition_variable mStepEnded;
    bool mInStep = false;
    uint32_t mStreamOffsWaiting = 0;

    std::deque<v4l2_event> mEvents;
    uint32_t mSubscribed = 0;  ///< one bit for each event type
    uint32_t mEventSequence = 0;
    std::vector<Control> mBatch;  ///< kept for its storage

    std::vector<OwedFrame> mOwed;  ///< oldest first
    bool mEngineIsInstant = false;
    bool mEngineMayHaveMore = false;
    bool mEngineIsDrained = true;
    bool mFlushOwed = false;
};

}  // namespace kv2::emulator
