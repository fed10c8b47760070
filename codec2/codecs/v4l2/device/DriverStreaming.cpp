// KV2V4l2Driver: streaming, flush, and the STOP and START commands.

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>

#include "BufferList.h"
#include "DeviceCall.h"
#include "KV2Trace.h"
#include "KV2V4l2Driver.h"
#include "KV2V4l2PollThread.h"
#include "MetaBufferPool.h"

namespace kv2 {

using v4l2::PortType;

KV2Status KV2V4l2Driver::streamon(PortType port) {
    const MutexLock lock(mDispatchLock);
    return startQueue(port);
}

KV2Status KV2V4l2Driver::streamoff(PortType port) {
    const MutexLock lock(mDispatchLock);
    return stopQueue(port);
}

KV2Status KV2V4l2Driver::flush() {
    RETURN_IF_ERROR(requireDevice());
    const MutexLock lock(mDispatchLock);
    mFlushing = true;
    const KV2Status status = restartInputQueues();
    mFlushing = false;
    return status;
}

KV2Status KV2V4l2Driver::restartInputQueues() {
    KV2_LOGD(mLog, "Stream off INPUT ports for FLUSH");
    RETURN_IF_ERROR(stopQueue(PortType::IN));
    RETURN_IF_ERROR(stopQueue(PortType::IN_META));
    KV2_LOGD(mLog, "Stream on INPUT ports for FLUSH");
    RETURN_IF_ERROR(startQueue(PortType::IN_META));
    RETURN_IF_ERROR(startQueue(PortType::IN));
    KV2_LOGD(mLog, "FLUSH success");
    return KV2_OK;
}

KV2Status KV2V4l2Driver::startQueue(PortType port) {
    const TraceSection trace(kTraceDeviceCalls, isOutputSide(port) ? "streamOn_output" : "streamOn_input");
    RETURN_IF_ERROR(requireDevice());
    // No buffer would ever come back, and the host would wait for them without a word from us.
    if (mPollingFailed) return KV2_FAIL(mLog, KV2_ERROR, "failed to streamon for port:%s: not polling", Str(port));
    if (uint32_t type = raw(port); !call(VIDIOC_STREAMON, &type)) {
        return KV2_FAIL(mLog, noMemoryOr(KV2_ERROR), "failed to streamon for port:%s", Str(port));
    }

    if (port == PortType::IN) mInputStreaming = true;
    if (port == PortType::OUT) {
        mOutputStreaming = true;
        mOutputQueuedSinceStreamOn = false;
        mDrain.setOutputAwaited(false);
        // Whoever asked for this drain has long been told that it was accepted.
        if (mDrain.isStopHeld() && sendStop() != KV2_OK) mNotifier->onError(KV2_ERROR, "Failed to send STOP command");
    }
    return KV2_OK;
}

KV2Status KV2V4l2Driver::stopQueue(PortType port) {
    const TraceSection trace(kTraceDeviceCalls, isOutputSide(port) ? "streamOff_output" : "streamOff_input");
    if (port == PortType::IN) mInputStreaming = false;
    if (port == PortType::OUT) mOutputStreaming = false;
    RETURN_IF_ERROR(requireDevice());

    uint32_t type = raw(port);
    const bool stopped = call(VIDIOC_STREAMOFF, &type);
    if (!stopped) KV2_LOGE(mLog, "failed to streamoff for port:%s", Str(port));
    // Ahead of the dequeues below, which find the output queue still at its end if this did not take it out.
    if (port == PortType::IN || port == PortType::OUT) noteResumed();

    // Release even if the ioctl failed: nobody may wait for these buffers any longer.
    if (mPollThread) mPollThread->onStreamOff(port);
    switch (port) {
        case PortType::IN: releaseInputs(); break;
        case PortType::OUT: releaseOutputs(); break;
        case PortType::IN_META: mInputMetaPool->releaseAll(); break;
        case PortType::OUT_META: mOutputMetaPool->releaseAll(); break;
    }
    return stopped ? KV2_OK : KV2_ERROR;
}

void KV2V4l2Driver::releaseInputs() {
    // The stream-off has cancelled a drain, or resumed the session after a finished one.
    mDrain.closeDrain();
    setStartOwed(false);

    if (mMediaOpen) reInitAllRequestFd();
    const auto dropped = std::make_shared<KV2Codec::InputBuffersDroppedInfo>();
    mInputList->releaseAll(dropped);
    if (!dropped->frameIndices.empty()) mNotifier->onInputsDropped(dropped);
    emptyInputBufferTagList();
}

void KV2V4l2Driver::releaseOutputs() {
    mDrain.forgetSequence();
    // With the input still streaming, this is the start of the awaited set-up, not the end of the stream.
    if (!mInputStreaming) mDrain.setOutputAwaited(false);

    const auto countReleasedOutputBuffer = [this] { ++*mOutputDeficit; };
    mOutputList->releaseAll(nullptr, countReleasedOutputBuffer);
    emptyOutputBufferTagList();
}

bool KV2V4l2Driver::isInputPortStreaming() const {
    const bool streaming = mInputStreaming;
    KV2_LOGD(mLog, "Get V4L2 driver input port streaming status: %d", streaming);
    return streaming;
}

bool KV2V4l2Driver::isOutputPortStreaming() const {
    const bool streaming = mOutputStreaming;
    KV2_LOGD(mLog, "Get V4L2 driver output port streaming status: %d", streaming);
    return streaming;
}

KV2Status KV2V4l2Driver::stopCmd() {
    const MutexLock lock(mDispatchLock);
    if (mDrain.isStopHeld()) {
        // Nothing has gone to the device yet: the STOP that it gets at the output's stream-on serves both.
        KV2_LOGD(mLog, "Hold STOP cmd due to OUTPUT port not stream on yet");
        return KV2_OK;
    }
    if (mDrain.isQuiet()) {
        // Our own drain may have run out of time, but it still ends with a LAST buffer, at which this one is sent.
        KV2_LOGD(mLog, "Hold STOP cmd until the queued frames are finished");
        mDrain.holdStopBehindQuiet();
        return KV2_OK;
    }
    // Not left to the device: once it has finished the first drain it accepts a STOP, and does nothing about it.
    if (mDrain.isDraining()) return KV2_FAIL(mLog, KV2_ERROR, "Failed to send STOP command");
    if (mOutputStreaming) return sendStop();

    if (hasNothingToDrain()) {
        sendDummyOutputDone();
    } else {
        KV2_LOGD(mLog, "Hold STOP cmd due to OUTPUT port not stream on yet");
        mDrain.holdStop();
    }
    return KV2_OK;
}

bool KV2V4l2Driver::isDraining() {
    const MutexLock lock(mDispatchLock);
    return mDrain.isDraining();
}

KV2Status KV2V4l2Driver::sendStop(bool quiet) {
    if (sessionContinueForDrain() != KV2_OK || !sendCommand(V4L2_DEC_CMD_STOP, V4L2_ENC_CMD_STOP)) {
        mDrain.closeDrain();
        return KV2_FAIL(mLog, KV2_ERROR, "Failed to send STOP command");
    }
    if (quiet) {
        mDrain.noteQuietStopSent();
    } else {
        mDrain.noteStopSent();
    }
    return KV2_OK;
}

KV2Status KV2V4l2Driver::finishQueuedFrames(std::chrono::milliseconds timeout) {
    RETURN_IF_ERROR(requireDevice());
    const Deadline deadline{std::chrono::steady_clock::now() + timeout, timeout};
    {
        MutexLock lock(mDispatchLock);
        // Without both streams the device finishes nothing, and nothing would end the drain.
        if (!mInputStreaming || !mOutputStreaming) {
            return KV2_FAIL(mLog, KV2_ERROR, "Cannot finish the queued frames while a port does not stream");
        }
        // The device refuses a second STOP while one drain is under way.
        RETURN_IF_ERROR(awaitDrainEnd(lock, deadline, "A drain under way did not end"));
        KV2_LOGD(mLog, "Finishing the queued frames with a drain of our own");
        RETURN_IF_ERROR(sendStop(true));
        RETURN_IF_ERROR(awaitDrainEnd(lock, deadline, "The queued frames did not finish"));
        if (mPollingFailed) return KV2_FAIL(mLog, KV2_ERROR, "The queued frames cannot finish: not polling");
    }
    // The device gave each input back before its LAST buffer, but the poll thread may not have taken them all yet; a
    // stream-off meanwhile would report them dropped, though their outputs went to the host.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline.end - std::chrono::steady_clock::now());
    return mInputList->waitUntilEmpty(static_cast<unsigned int>(std::max<int64_t>(left.count(), 0)));
}

KV2Status KV2V4l2Driver::awaitDrainEnd(MutexLock& lock, const Deadline& deadline, const char* what) {
    const bool ended = mDrainEnded.wait_until(lock, deadline.end, [this] {
        mDispatchLock.assumeHeld();
        return !mDrain.isDraining() || mPollingFailed || mInterruptions > 0;
    });
    // Ahead of the drain's end, which a flush or a stop that waits for us would cancel anyway.
    if (mInterruptions > 0) {
        return KV2_FAIL(mLog, KV2_BAD_STATE, "Stopped waiting for the queued frames: a flush or a stop comes first");
    }
    if (ended) return KV2_OK;
    return KV2_FAIL(mLog, KV2_TIMED_OUT, "%s in %lld ms", what, static_cast<long long>(deadline.timeout.count()));
}

KV2V4l2Driver::Interruption::Interruption(KV2V4l2Driver& driver) : mDriver(driver) {
    const MutexLock lock(mDriver.mDispatchLock);
    ++mDriver.mInterruptions;
    mDriver.mDrainEnded.notify_all();
}

KV2V4l2Driver::Interruption::~Interruption() {
    const MutexLock lock(mDriver.mDispatchLock);
    --mDriver.mInterruptions;
}

bool KV2V4l2Driver::hasNothingToDrain() {
    // In this order: an input raises its source change before it comes back, so with the list empty the event is
    // either known or still in the device.
    return mInputList->listDepth() == 0 && !mDrain.isOutputAwaited() && !hasPendingEvent();
}

bool KV2V4l2Driver::hasPendingEvent() const {
    pollfd device{.fd = mDriverFd.get(), .events = POLLPRI};
    int ready = 0;
    do {
        ready = ::poll(&device, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (device.revents & POLLPRI) != 0;
}

void KV2V4l2Driver::answerHeldStop() {
    if (!mDrain.isStopHeld() || !hasNothingToDrain()) return;
    mDrain.closeDrain();
    sendDummyOutputDone();
}

void KV2V4l2Driver::sendDummyOutputDone() {
    const auto marker = std::make_shared<KV2Buffer>();
    marker->setFlags(BufferFlag::EndOfStream | BufferFlag::Empty);
    marker->setInputIndex(KV2Buffer::kNoIndex);
    const auto done = std::make_shared<KV2Codec::OutputBuffersDoneInfo>();
    done->outputs.push_back({marker});

    KV2_LOGD(mLog, "Send a dummy OutputDone with LAST flag");
    mNotifier->onOutputsDone(done);
}

KV2Status KV2V4l2Driver::sessionContinueForReconfig() {
    return sendStart();
}

KV2Status KV2V4l2Driver::sessionContinueForDrain() {
    const MutexLock lock(mStartLock);
    if (!mStartOwed) return KV2_OK;
    RETURN_IF_ERROR(sendStart());
    mStartOwed = false;
    return KV2_OK;
}

void KV2V4l2Driver::setStartOwed(bool owed) {
    const MutexLock lock(mStartLock);
    mStartOwed = owed;
}

KV2Status KV2V4l2Driver::sendStart() {
    if (!sendCommand(V4L2_DEC_CMD_START, V4L2_ENC_CMD_START)) {
        return KV2_FAIL(mLog, KV2_ERROR, "Failed to send START command");
    }
    noteResumed();
    return KV2_OK;
}

void KV2V4l2Driver::noteResumed() {
    if (!mPastLast.noteResume()) return;
    // The poll thread waits without watching the outputs, which may come again now.
    if (::eventfd_write(mPollFd.get(), 1) != 0) KV2_LOGE(mLog, "Failed to wake the poll thread: %d", errno);
}

bool KV2V4l2Driver::sendCommand(uint32_t decoderCommand, uint32_t encoderCommand) {
    if (isDecoding()) {
        v4l2_decoder_cmd command{.cmd = decoderCommand, .raw = {}};
        return call(VIDIOC_DECODER_CMD, &command);
    }
    v4l2_encoder_cmd command{.cmd = encoderCommand};
    return call(VIDIOC_ENCODER_CMD, &command);
}

}  // namespace kv2
