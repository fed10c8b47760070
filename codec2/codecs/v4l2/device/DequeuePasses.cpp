// KV2V4l2PollThread: taking finished buffers back from the device, each with its metadata buffer.

#include <algorithm>
#include <cerrno>

#include "BufferList.h"
#include "KV2Trace.h"
#include "KV2V4l2PollThread.h"
#include "KV2VendorParams.h"
#include "MetaBufferPool.h"
#include "OutputInfos.h"

namespace kv2 {
namespace {

using v4l2::PortType;

constexpr uint32_t kNoBuffer = UINT32_MAX;

v4l2_buffer emptyBuffer(PortType port) {
    return {.index = kNoBuffer, .type = raw(port), .memory = V4L2_MEMORY_DMABUF};
}

/// The queue is empty, does not stream, or has given its LAST buffer.
bool meansNothingToDequeue(int error) {
    return error == EAGAIN || error == EINVAL || error == EPIPE;
}

/// The request kept for the input's index, or -1. The device names one as well, but taken at its word, a device that
/// named another descriptor of the process would have that one re-initialised.
int keptRequest(const KV2V4l2Driver::RequestFdList& requests, const v4l2_buffer& input, const Logger& log) {
    std::shared_ptr<UniqueFd> kept;
    if (requests.find(static_cast<int>(input.index), kept) != KV2_OK || !kept) {
        return KV2_FAIL(log, -1, "No request kept for input idx %u, which names request-fd %d", input.index,
                        input.request_fd);
    }
    if (kept->get() != input.request_fd) {
        KV2_LOGE(log, "Input idx %u names request-fd %d, but went with request-fd %d", input.index, input.request_fd,
                 kept->get());
    }
    return kept->get();
}

}  // namespace

KV2V4l2PollThread::Frame::Frame(PortType port, uint32_t planeCount) : v4l2_buffer(emptyBuffer(port)) {
    m.planes = planes.data();
    length = std::min<uint32_t>(planeCount, VIDEO_MAX_PLANES);
}

KV2Status KV2V4l2PollThread::deQueueBufs(PortType port) {
    const TraceSection trace(kTraceDeviceCalls, "v4l2_DQBUF");
    KV2_LOGD(mLog, "Received buffer of type: %s", Str(port));
    mPassFailed = false;
    if (port == PortType::IN) {
        if (auto done = deQueueInputs()) mDriver.mNotifier->onInputsDone(std::move(done));
    } else if (port == PortType::OUT) {
        if (auto done = deQueueOutputs()) mDriver.mNotifier->onOutputsDone(std::move(done));
    } else {
        return KV2_FAIL(mLog, KV2_ERROR, "Recieved an unrecognized buffer of type:%d", raw(port));
    }
    return mPassFailed ? KV2_ERROR : KV2_OK;
}

bool KV2V4l2PollThread::dequeue(v4l2_buffer& buffer) {
    const uint32_t resumes = mDriver.mPastLast.resumes();
    // A second try, because a queue that only seems empty would let an end of stream overtake the last frames.
    constexpr int kAttempts = 2;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (mDriver.call(VIDIOC_DQBUF, &buffer)) {
            mFruitlessWakeUps = 0;
            mDriver.printV4l2BufInfo("DQBUF", buffer);
            return true;
        }
        if (errno == EPIPE && buffer.type == raw(PortType::OUT)) {
            // The device stays readable for this until a START or a stream-off, and has told us why.
            mDriver.mPastLast.noteEpipe(resumes);
            mFruitlessWakeUps = 0;
        }
        if (meansNothingToDequeue(errno)) return false;
    }
    KV2_LOGE(mLog, "failed to dequeue buf for port:%s, errno: %d", Str(PortType{buffer.type}), errno);
    mPassFailed = true;
    return false;
}

std::shared_ptr<KV2Codec::InputBuffersDoneInfo> KV2V4l2PollThread::deQueueInputs() {
    const uint32_t planeCount = mDriver.mPorts.get(PortType::IN).numPlanes;
    std::shared_ptr<InputsDone> done;
    while (true) {
        takeAnnouncements();
        Frame frame(PortType::IN, planeCount);
        if (!dequeue(frame)) break;

        takeMetaOfInput(frame.index);
        if (!done) done = std::make_shared<InputsDone>();
        // While the index is still taken, so that no new input finds its request in use.
        if (const int request = mDriver.mMediaOpen ? keptRequest(*mDriver.mRequestFdList, frame, mLog) : -1;
            request >= 0) {
            mDriver.reInitRequestFd(request);
        }
        prepareInputsForDispatch(frame, *done);
    }
    // A metadata buffer without its frame would keep the device readable.
    if (!done && !mDriver.mOutBufFenceEnabled) takeInputMeta();
    return done;
}

std::optional<uint32_t> KV2V4l2PollThread::takeInputMeta() {
    v4l2_buffer meta = emptyBuffer(PortType::IN_META);
    if (!dequeue(meta)) return std::nullopt;
    // A device that names a buffer it has given back already would have that input's picture announced twice.
    if (mDriver.mInputMetaPool->getDequeuedFlag(static_cast<int>(meta.index))) {
        KV2_LOGE(mLog, "input meta buffer idx %u dequeued twice", meta.index);
        mPassFailed = true;
        return meta.index;
    }

    // Whether a slice ends its picture comes back in the input's metadata, fences or not.
    if (mDriver.mOutBufFenceEnabled || mDriver.mSliceDecode) {
        mDriver.processMetaBuffer(meta);
    } else {
        mDriver.mInputMetaPool->setDequeuedFlag(static_cast<int>(meta.index));
    }
    if (mDriver.mOutBufFenceEnabled && prepareFencedOutputsForEarlyDispatch(meta) != KV2_OK) mPassFailed = true;
    return meta.index;
}

void KV2V4l2PollThread::takeAnnouncements() {
    while (mDriver.mOutBufFenceEnabled && takeInputMeta()) {
    }
}

void KV2V4l2PollThread::takeMetaOfInput(uint32_t index) {
    const auto hasComeBack = [&] { return mDriver.mInputMetaPool->getDequeuedFlag(static_cast<int>(index)); };
    uint32_t last = kNoBuffer;
    while (const std::optional<uint32_t> taken = takeInputMeta()) {
        last = *taken;
        if (last == index || hasComeBack()) return;
    }
    if (!hasComeBack()) {
        KV2_LOGE(mLog, "input meta buffer not dequeued for buffer idx: %d, metabuf idx: %d", index, last);
    }
}

void KV2V4l2PollThread::prepareInputsForDispatch(const Frame& frame, InputsDone& done) {
    const auto index = static_cast<int>(frame.index);
    const bool sliced = mDriver.mSliceDecode;
    const bool completesPicture = !sliced || isFinalSubFrame(frame.index);

    std::shared_ptr<KV2Buffer> input;
    if (mDriver.mInputList->takeDequeued(index, input) != KV2_OK) {
        KV2_LOGE(mLog, "No mapping in the input buf list for id=%u", frame.index);
        mPassFailed |= mDriver.mInputStreaming;
        return;
    }
    mDriver.mInputMetaPool->release(index);

    const uint64_t frameIndex = input->inputIndex();
    const bool isConfig = input->has(BufferFlag::CodecConfig);
    // A tag that is gone went out with an output, which the host has by now: dropped as well, the frame would be
    // reported twice.
    const bool answered = sliced && (isConfig || !completesPicture) && mDriver.removeInputBufTag(frameIndex) != KV2_OK;

    const bool refused = (frame.flags & V4L2_BUF_FLAG_ERROR) != 0;
    if (isConfig || answered || (completesPicture && !refused)) {
        done.frameIndices.push_back(frameIndex);
        KV2_TRACE_COUNTERS(mLog, {"v4l2DqInput-uid", input->uid()}, {"v4l2DqInput-FrameId", frameIndex});
    } else {
        if (refused) {
            KV2_LOGE(mLog, "Unsupported input buffer");
        } else {
            KV2_LOGD(mLog, "Dropping sub-frame input buffer");
        }
        KV2_TRACE_COUNTERS(mLog, {"v4l2DqInput-DropFrameId", frameIndex});
        reportDropped(frameIndex);
    }
    KV2_TRACE_COUNTERS(mLog, {"v4l2DqInput-Pending", mDriver.mInputList->listDepth()});
}

bool KV2V4l2PollThread::isFinalSubFrame(uint32_t index) {
    mInfos.clear();
    if (mDriver.mInputMetaPool->getInfos(static_cast<int>(index), &mInfos) != KV2_OK) {
        return KV2_FAIL(mLog, false, "Failed to retrieve input meta buffer info for v4l2-id: %d", index);
    }
    const auto* picture = findInfo<C2VideoPictureTypeInfo::input>(mInfos);
    if (picture == nullptr) return KV2_FAIL(mLog, false, "pictureType info is missing for v4l2-id: %d", index);
    return (picture->pictureType & START_FRAME_TYPE) != 0;
}

void KV2V4l2PollThread::reportDropped(uint64_t frameIndex) {
    auto dropped = std::make_shared<KV2Codec::InputBuffersDroppedInfo>();
    dropped->frameIndices.push_back(frameIndex);
    mDriver.mNotifier->onInputsDropped(std::move(dropped));
}

std::shared_ptr<KV2Codec::OutputBuffersDoneInfo> KV2V4l2PollThread::deQueueOutputs() {
    const uint32_t planeCount = mDriver.mPorts.get(PortType::OUT).numPlanes;
    std::shared_ptr<OutputsDone> done;
    while (true) {
        takeAnnouncements();
        Frame frame(PortType::OUT, planeCount);
        if (!dequeue(frame)) break;

        if (frame.isLast() && mDriver.mLastFlagEvent) {
            KV2_LOGE(mLog, "deQueueBufs: unexpected last flag buffer");
            frame.flags &= ~V4L2_BUF_FLAG_LAST;
        }
        // Without a stream, a buffer that nobody waits for is no loss.
        if (!takeOutput(frame, done)) mPassFailed |= mDriver.isOutputPortStreaming();
    }
    // A metadata buffer without its frame would keep the device readable.
    if (!done) takeOutputMeta();
    return done;
}

std::optional<uint32_t> KV2V4l2PollThread::takeOutputMeta() {
    v4l2_buffer meta = emptyBuffer(PortType::OUT_META);
    if (!dequeue(meta)) return std::nullopt;
    if (meta.index < mOutputMetas.size()) mOutputMetas[meta.index] = meta;
    return meta.index;
}

std::optional<v4l2_buffer> KV2V4l2PollThread::takeMetaOfOutput(uint32_t index) {
    const bool inRange = index < mOutputMetas.size();
    uint32_t last = kNoBuffer;
    while (const std::optional<uint32_t> taken = takeOutputMeta()) {
        last = *taken;
        if (!inRange || mOutputMetas[index]) break;
    }
    if (inRange && mOutputMetas[index]) return std::exchange(mOutputMetas[index], std::nullopt);
    KV2_LOGE(mLog, "output meta buffer not dequeued for buffer idx: %d, metabuf idx: %d", index, last);
    return std::nullopt;
}

bool KV2V4l2PollThread::takeOutput(const Frame& frame, std::shared_ptr<OutputsDone>& done) {
    const std::optional<v4l2_buffer> meta = takeMetaOfOutput(frame.index);
    if (!meta) return false;

    const auto index = static_cast<int>(frame.index);
    std::shared_ptr<KV2Buffer> output;
    if (mDriver.mOutputList->find(index, output) != KV2_OK) {
        return KV2_FAIL(mLog, false, "No mapping in the output buf list for id=%u", frame.index);
    }
    // Its announcement may have arrived since we last looked, and must not be left for the buffer's next use.
    if (!output->isFencedBuffer()) takeAnnouncements();

    const bool handedOver = output->isFencedBuffer();
    mInfos.clear();
    if (!handedOver) readOutputInfos(frame, *meta);
    if (handedOver && mDriver.mSliceDecode) claimTagOfAnnounced(*meta);
    freeOutputIndex(index);
    if (!done) done = std::make_shared<OutputsDone>();

    if (handedOver) {
        mDriver.dumpOutput(*output);
        if (!frame.isLast()) return true;
        // The buffer is the host's by now, so an empty one carries the end.
        output = std::make_shared<KV2Buffer>();
    }
    prepareOutputsForDispatch(frame, output, mInfos, *done);
    KV2_TRACE_COUNTERS(mLog, {"v4l2DqOutput-uid", output->uid()}, {"v4l2DqOutput-FrameId", output->inputIndex()},
                       {"v4l2DqOutput-BufTS", output->timestamp()}, {"v4l2DqOutput-Fd", frame.planes[0].m.fd},
                       {"v4l2DqOutput-Idx", index}, {"v4l2DqOutput-Pending", mDriver.mOutputList->listDepth()});
    return true;
}

void KV2V4l2PollThread::readOutputInfos(const Frame& frame, const v4l2_buffer& meta) {
    const bool extracted = mDriver.extractOutputMetaInfos(meta, mInfos) == KV2_OK;
    // A frame without its tag is dropped, and nothing else would tell the host.
    const auto* tags = findInfo<C2VideoBufferTagInfo::output>(mInfos);
    const bool namesInput = tags != nullptr && static_cast<uint32_t>(tags->tag | tags->tag2) != 0;
    const bool frameIsLost =
        frame.planes[0].bytesused != 0 && !frame.isLast() && mDriver.mBufferTagEnabled && !namesInput;
    if (!extracted || frameIsLost) {
        KV2_LOGE(mLog, "Failed to extract output metadata buf idx %u fd %d!!", meta.index, meta.m.fd);
    }
    mPassFailed |= frameIsLost;
}

void KV2V4l2PollThread::claimTagOfAnnounced(const v4l2_buffer& meta) {
    Infos infos;
    // The tag then stays listed until the input stream-off empties the list.
    if (mDriver.extractOutputMetaInfos(meta, infos) != KV2_OK) {
        KV2_LOGE(mLog, "Failed to extract output metadata buf idx %u fd %d!!", meta.index, meta.m.fd);
        return;
    }
    const auto* tags = findInfo<C2VideoBufferTagInfo::output>(infos);
    if (tags == nullptr || (tags->tag & v4l2::kTagInputPending) != 0) return;
    const auto tag = static_cast<uint32_t>(tags->tag);
    claimInputTag(tag != 0 ? tag : static_cast<uint32_t>(tags->tag2));
}

void KV2V4l2PollThread::freeOutputIndex(int index) {
    if (mDriver.mOutBufFenceEnabled) mDriver.removeOutputBufTag(index);
    mDriver.mOutputMetaPool->release(index);
    // Last, since from here on another thread may queue a new buffer under the index.
    const auto countReturnedOutputBuffer = [this] { ++*mDriver.mOutputDeficit; };
    std::shared_ptr<KV2Buffer> popped;
    mDriver.mOutputList->pop(index, popped, countReturnedOutputBuffer);
}

}  // namespace kv2
