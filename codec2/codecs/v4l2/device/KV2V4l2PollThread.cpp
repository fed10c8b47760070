/*
 * Waits on the video node and on an eventfd, takes finished buffers and events from the device,
 * and hands them to the driver's Notifier. Each device wake-up goes from pollOnce to dispatch,
 * which holds the driver's mDispatchLock throughout and so excludes stream changes made by other
 * threads. A stream-off enters through onStreamOff on the caller's own thread, with that lock
 * already held. Whether a last-flag event ends a sequence or a drain is decided by the driver's
 * DrainState. A failed poll, or an exception while dispatching, ends the thread for good.
 */
#include "KV2V4l2PollThread.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <exception>

#include "BufferList.h"

namespace kv2 {
namespace {

using v4l2::PortType;

// V4L2 signals by its own view of direction: decoded or encoded output is its capture queue and
// makes the node readable, while returned inputs make it writable.
constexpr short kOutputsReady = POLLIN | POLLRDNORM;
constexpr short kInputsReady = POLLOUT | POLLWRNORM;
constexpr short kDeviceEvents = kOutputsReady | kInputsReady | POLLPRI | POLLERR | POLLRDBAND;
constexpr int kPollTimeoutMs = 1000;

/// A device that keeps waking us and gives nothing is broken, and would have the thread spin.
constexpr int kMaxFruitlessWakeUps = 16;

const char* eventName(uint32_t type) {
    const bool known = type == V4L2_EVENT_SOURCE_CHANGE || type == V4L2_EVENT_EOS;
    return known ? Str(v4l2::V4l2EventType{type}) : "UNKNOWN";
}

}  // namespace

KV2V4l2PollThread::KV2V4l2PollThread(const std::string& name, KV2V4l2Driver* driver)
    : KV2Thread("poll_" + name), mDriver(*driver), mInstanceName(name) {}

KV2V4l2PollThread::~KV2V4l2PollThread() {
    stop();
}

// mStarted is set only once the thread exists, so that stop() after a failed start has nothing to
// join.
KV2Status KV2V4l2PollThread::start() {
    RETURN_IF_ERROR(startThread());
    mStarted = true;
    return KV2_OK;
}

// The caller must not hold mDispatchLock, as the loop may be waiting for it and the join would not
// end. A failed join leaves mStarted set, so a later stop() tries again.
KV2Status KV2V4l2PollThread::stop() {
    if (!mStarted) return KV2_OK;
    requestExit();
    KV2_LOGD(mLog, "PollFd in stop:%d", mDriver.mPollFd.get());
    // Comes after requestExit: a thread woken before the request would take the write for a
    // resume, and go back to sleep. Without a write the exit is noticed only when the poll next
    // returns, at the latest by its timeout.
    if (::eventfd_write(mDriver.mPollFd.get(), 1) != 0) {
        KV2_LOGD(mLog, "eventfd_write failed, poll thread can't be stopped");
    }
    RETURN_IF_ERROR(joinThread());
    mStarted = false;
    return KV2_OK;
}

void KV2V4l2PollThread::threadLoop() {
    KV2_LOGV(mLog, "Starting KV2V4l2PollThread::threadLoop");
    try {
        if (pollUntilExit() == Wake::Failed) {
            // The flag and the wake-up precede the report, so a thread waiting for a drain to end
            // learns that nobody will see that end, even if onError throws.
            const MutexLock lock(mDriver.mDispatchLock);
            mDriver.mPollingFailed = true;
            mDriver.mDrainEnded.notify_all();
            reportError(KV2_ERROR, "Polling the driver returned error");
        }
    } catch (const std::exception& error) {
        KV2_LOGE(mLog, "Failed to report the end of the poll thread: %s", error.what());
    }
    KV2_LOGV(mLog, "Exited KV2V4l2PollThread::threadLoop");
}

// Turns an exception into Wake::Failed, so that it is reported like a failed poll. Unwinding has
// released the dispatch lock by then, and threadLoop can take it.
KV2V4l2PollThread::Wake KV2V4l2PollThread::pollUntilExit() {
    try {
        Wake wake = Wake::Continue;
        while (wake == Wake::Continue && !exitRequested()) wake = pollOnce();
        return wake;
    } catch (const std::exception& error) {
        return KV2_FAIL(mLog, Wake::Failed, "Error while dispatching: %s", error.what());
    }
}

KV2V4l2PollThread::Wake KV2V4l2PollThread::pollOnce() {
    // Past its LAST buffer the output queue is readable with nothing in it, until we send a START or a stream-off.
    const short deviceEvents = mDriver.mPastLast.isPast() ? kDeviceEvents & ~kOutputsReady : kDeviceEvents;
    // Built anew each round, but a poll that already sleeps keeps its old mask. Whoever resumes
    // the device therefore has to write to mPollFd, or finished outputs could go unnoticed until
    // the timeout.
    std::array<pollfd, 2> watched{{
        {.fd = mDriver.mDriverFd.get(), .events = deviceEvents},
        {.fd = mDriver.mPollFd.get(), .events = POLLIN | POLLERR},
    }};
    const auto& [device, wakeUp] = watched;

    KV2_LOGV(mLog, "Poll entered: driverFd:%d pollFd:%d", device.fd, wakeUp.fd);
    const int result = ::poll(watched.data(), watched.size(), kPollTimeoutMs);
    KV2_LOGV(mLog, "Poll returned");

    if (result == 0) {
        handleTimeout();
        return Wake::Continue;
    }
    if (result < 0) {
        if (errno == EINTR || errno == EAGAIN) return Wake::Continue;
        return KV2_FAIL(mLog, Wake::Failed, "Error while polling: %d, errno: %d", result, errno);
    }
    if (device.revents & POLLERR) return KV2_FAIL(mLog, Wake::Failed, "Poll thread received Error on driver fd");
    if (wakeUp.revents & POLLIN) {
        if (exitRequested()) {
            KV2_LOGD(mLog, "Poll thread interrupted to be exited");
            return Wake::Exit;
        }
        // Otherwise the device was resumed, and its outputs are to be watched again.
        if (eventfd_t count = 0; ::eventfd_read(wakeUp.fd, &count) != 0) {
            return KV2_FAIL(mLog, Wake::Failed, "Failed to read the wake-up handle, errno: %d", errno);
        }
    }
    if (wakeUp.revents & POLLERR) return KV2_FAIL(mLog, Wake::Failed, "Poll thread received Error on POLL fd");
    // A bare wake-up leaves revents at 0 and only renews the mask.
    return device.revents != 0 ? dispatch(device.revents) : Wake::Continue;
}

void KV2V4l2PollThread::handleTimeout() {
    KV2_LOGD(mLog, "Poll timedout :: Pipeline Stalled :: Pending Inputs = %zu Outputs = %zu",
             mDriver.mInputList->listDepth(), mDriver.mOutputList->listDepth());
    // An input that could not be queued leaves the list without waking us.
    const MutexLock lock(mDriver.mDispatchLock);
    mDriver.answerHeldStop();
}

KV2V4l2PollThread::Wake KV2V4l2PollThread::dispatch(int ready) {
    const MutexLock lock(mDriver.mDispatchLock);
    // Counted before any dequeueing, which may reset it. From 0, the sixteenth wake-up in a row
    // without a reset reaches the limit and fails. Bits that no branch below handles, such as
    // POLLHUP, count too.
    ++mFruitlessWakeUps;
    // Takes one event; POLLPRI stays raised while more wait, so the next poll returns at once.
    if (ready & POLLPRI) handleEvent();
    if (ready & kOutputsReady) {
        KV2_LOGV(mLog, "Poll returned output buffers");
        handleBuffers(PortType::OUT);
    }
    if (ready & kInputsReady) {
        KV2_LOGV(mLog, "Poll returned input buffers");
        handleBuffers(PortType::IN);
    }
    mDriver.answerHeldStop();

    if (mFruitlessWakeUps < kMaxFruitlessWakeUps) return Wake::Continue;
    return KV2_FAIL(mLog, Wake::Failed, "The driver reports %#x but has nothing to dequeue", ready);
}

void KV2V4l2PollThread::onStreamOff(PortType port) {
    mDriver.mDispatchLock.assumeHeld();
    if (port == PortType::IN) {
        // What the device finished before the stream-off still waits in it. Left there, a frame would pass for one
        // of the next stream, and the end of a cancelled drain for the end of the next drain.
        handlePendingEvents();
        // Events went first, so a last-flag event has already drawn out the outputs that precede
        // it.
        if (mDriver.mOutputStreaming) handleBuffers(PortType::OUT);
    }
    if (port == PortType::OUT) mSequenceHeader = {};
    if (port == PortType::OUT_META) mOutputMetas = {};
    mOutputIndex = 0;
    // A wake-up that raced with the stream-off may find nothing, which does not show a broken
    // device.
    mFruitlessWakeUps = 0;
}

// A failure is reported but does not itself end the polling.
void KV2V4l2PollThread::handleBuffers(PortType port) {
    if (deQueueBufs(port) == KV2_OK) return;
    const char* text = port == PortType::OUT ? "Error in dequeueing output buffer" : "Error in dequeueing input buffer";
    KV2_LOGE(mLog, "%s", text);
    reportError(KV2_ERROR, text);
}

// True only when an event was taken and handled. An empty queue is no error, yet it answers false,
// which ends the loop in handlePendingEvents; so does a failure, which would otherwise repeat
// there under the lock.
bool KV2V4l2PollThread::handleEvent() {
    const KV2Status status = deQueueEvents();
    if (status != KV2_ERROR) return status == KV2_OK;
    KV2_LOGE(mLog, "Error in dequeueing events");
    reportError(KV2_ERROR, "Error in dequeueing events");
    return false;
}

void KV2V4l2PollThread::handlePendingEvents() {
    while (mDriver.hasPendingEvent() && handleEvent()) {
    }
}

KV2Status KV2V4l2PollThread::deQueueEvents() {
    v4l2_event event{.u = {.data = {}}};
    const bool dequeued = mDriver.call(VIDIOC_DQEVENT, &event);
    KV2_LOGV(mLog, "Received event with eventId: %#x name: %s", event.type, eventName(event.type));
    // A stream-off may have taken the event since the poll returned.
    if (!dequeued) return errno == ENOENT ? KV2_NOT_FOUND : KV2_ERROR;

    mFruitlessWakeUps = 0;
    if (event.type == V4L2_EVENT_EOS) return handleLastFlagEvent();
    if (event.type == V4L2_EVENT_SOURCE_CHANGE) handleSourceChange(event.u.src_change.changes);
    return KV2_OK;
}

KV2Status KV2V4l2PollThread::handleLastFlagEvent() {
    if (!mDriver.mLastFlagEvent) return KV2_FAIL(mLog, KV2_ERROR, "Unknown last flag event");
    // The frames that precede the event come first.
    RETURN_IF_ERROR_LOGGED(deQueueBufs(PortType::OUT), mLog, "Error in dequeueing output buffers");

    switch (mDriver.mDrain.takeEnding()) {
        case DrainState::Ending::Sequence:
            KV2_LOGD(mLog, "Received last flag event for source change event");
            dispatchSourceChangeEventToClient();
            break;
        case DrainState::Ending::Drain:
            KV2_LOGD(mLog, "Received last flag event for drain");
            // Set before the notification, because the listener may answer it with
            // sessionContinueForDrain, which sends only a START that is owed.
            mDriver.setStartOwed(true);
            dispatchDrainLastFlagEventToClient();
            mDriver.sendDummyOutputDone();
            break;
        case DrainState::Ending::Unexpected: KV2_LOGE(mLog, "Unexpected last flag event"); break;
    }
    return KV2_OK;
}

// With outputs queued since the stream-on, the client hears of the change only when the old
// sequence ends, through handleLastFlagEvent. In the other cases no such end is waited for, and it
// is told at once.
void KV2V4l2PollThread::handleSourceChange(uint32_t changes) {
    // Compared whole, not as a mask: a resolution change combined with another bit is logged and
    // ignored.
    if (changes != V4L2_EVENT_SRC_CH_RESOLUTION) {
        KV2_LOGE(mLog, "Unknown type source change event %u", changes);
        return;
    }
    KV2_LOGD(mLog, "Source change event %u", changes);
    const bool streams = mDriver.isOutputPortStreaming();
    if (streams && mDriver.mOutputQueuedSinceStreamOn) {
        mDriver.mDrain.awaitSequenceEnd();
        return;
    }
    if (streams) {
        // Raised before a stream-on that came between, which the device took for its answer: no sequence end follows.
        KV2_LOGD(mLog, "Source change raised before the output streamed on");
    } else {
        mDriver.mDrain.setOutputAwaited(true);
    }
    dispatchSourceChangeEventToClient();
}

// Runs with the dispatch lock held, so a handler that calls streamoff or flush from within onError
// would block itself.
void KV2V4l2PollThread::reportError(KV2Status status, const std::string& text) {
    mDriver.mNotifier->onError(status, text);
}

// A flush alters only the log; the client is told either way.
void KV2V4l2PollThread::dispatchSourceChangeEventToClient() {
    if (mDriver.mFlushing) KV2_LOGD(mLog, "Not discarding source change event during flush");
    mDriver.mNotifier->onReconfig({});
}

void KV2V4l2PollThread::dispatchDrainLastFlagEventToClient() {
    mDriver.mNotifier->onDrainLastFlag();
}

}  // namespace kv2
