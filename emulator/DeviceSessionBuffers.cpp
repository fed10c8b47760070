// The ioctls on a session's queues.
#include <cerrno>

#include "DeviceSession.h"

namespace kv2::emulator {
namespace {

/// The controls that speak of one input alone.
bool* flagOf(Buffer& input, uint32_t control) {
    if (control == V4L2_CID_MPEG_ZDRV_CODEC_CONFIG) return &input.codecConfig;
    return control == V4L2_CID_MPEG_VIDEO_FORCE_KEY_FRAME ? &input.forceKeyFrame : nullptr;
}

}  // namespace

int DeviceSession::requestBuffers(v4l2_requestbuffers& request) {
    BufferQueue* queue = queueOf(request.type);
    if (!queue) return EINVAL;
    const bool anyLength = isDecoder() && queue == &mInputs;
    const uint32_t limit = harness().read(&Harness::State::bufferLimit);
    if (const int error = queue->allocate(request, anyLength ? 0 : bufferSize(request.type), limit)) return error;
    if (queue == &mInputs) onInputsRequested();
    provide(Need::Command);
    return 0;
}

int DeviceSession::streamOn(uint32_t& type) {
    BufferQueue* queue = queueOf(type);
    if (!queue) return EINVAL;
    if (queue->isStreaming()) return 0;
    if (const int error = queue->streamOn()) return error;
    if (queue == &mOutputs) onOutputStreamOn();
    provide(Need::Command);
    return 0;
}

int DeviceSession::streamOff(uint32_t& type) {
    BufferQueue* queue = queueOf(type);
    if (!queue) return EINVAL;
    if (queue->isStreaming()) onStreamOff(type);
    queue->streamOff();
    return 0;
}

void DeviceSession::onStreamOff(uint32_t type) {
    if (type == kInputType) discardFrames();
    if (type == kInputType || type == kOutputType) cancelDrain();
}

void DeviceSession::discardFrames() {
    mOwed.clear();
    mInputWriter.clear();
    mProduct = nullptr;
    mEngineMayHaveMore = false;
    mFlushOwed = true;
}

void DeviceSession::cancelDrain() {
    if (mDrain == Drain::Finished) {
        mOutputs.cancelLast();
        mOutputMeta.cancelLast();
    }
    mDrain = Drain::None;
    mInputsBeforeStop = 0;
}

int DeviceSession::queueBuffer(v4l2_buffer& buffer) {
    BufferQueue* queue = queueOf(buffer.type);
    if (!queue) return EINVAL;
    if (const int error = queue->queue(buffer, weak_from_this())) return error;
    if (queue == &mInputs) {
        for (const uint32_t control :
             {V4L2_CID_MPEG_ZDRV_CODEC_CONFIG, uint32_t{V4L2_CID_MPEG_VIDEO_FORCE_KEY_FRAME}}) {
            bool& flag = *flagOf(*queue->find(buffer.index), control) = mControls[control] != 0;
            if (flag) mControls.set(control, 0);
        }
    }
    announceBuffers();
    return 0;
}

int DeviceSession::dequeueBuffer(v4l2_buffer& buffer) {
    BufferQueue* queue = queueOf(buffer.type);
    return queue ? queue->dequeue(buffer) : EINVAL;
}

int DeviceSession::queueRequest(MediaRequest& request) {
    const ClientCall call(*this);
    Buffer* input = mInputs.findInRequest(request);
    if (!input) return EBUSY;
    if (const int error = request.markQueued(input->controls)) return error;
    for (const Control& control : input->controls) {
        if (bool* flag = flagOf(*input, control.id)) *flag = control.value != 0;
    }
    mInputs.admit(*input);
    announceBuffers();
    return 0;
}

void DeviceSession::withdrawRequest(MediaRequest& request) {
    const std::lock_guard lock(mMutex);
    if (Buffer* input = mInputs.findInRequest(request)) mInputs.takeBack(*input);
}

void DeviceSession::announceBuffers() {
    if (mNeed == Need::Input && readyInput()) provide(Need::Input);
    if (mNeed == Need::Output && readyOutput()) provide(Need::Output);
}

Buffer* DeviceSession::readyInput() {
    if (!mInputs.isStreaming() || mInputs.waiting().empty()) return nullptr;
    Buffer* oldest = mInputs.waiting().front();
    return mInputMeta.findWaiting(oldest->index) ? oldest : nullptr;
}

Buffer* DeviceSession::readyOutput() {
    if (!mOutputs.isStreaming()) return nullptr;
    for (Buffer* output : mOutputs.waiting()) {
        if (mOutputMeta.findWaiting(output->index)) return output;
    }
    return nullptr;
}

void DeviceSession::beginInput(const Buffer& input, uint32_t parts) {
    for (const Control& control : input.controls) {
        if (control.id != V4L2_CID_MPEG_ZDRV_CODEC_CONFIG && control.id != V4L2_CID_MPEG_VIDEO_FORCE_KEY_FRAME) {
            applyControl(control);
        }
    }
    if (!harness().isRecording()) return;

    const std::span<const uint8_t> metadata = metadataOf(mInputMeta, input);
    Input record{.index = input.index,
                 .timestamp = Microseconds(input.timestamp),
                 .tag = MetadataReader(metadata).value<uint64_t>(v4l2::METADATA_BUFFER_TAG).value_or(0),
                 .size = static_cast<uint32_t>(input.content().size()),
                 .codecConfig = input.codecConfig,
                 .forceKeyFrame = input.forceKeyFrame,
                 .viaRequest = input.requestFd >= 0,
                 .controls = input.controls};
    if (isDecoder()) record.bytes.assign(input.content().begin(), input.content().end());
    for (uint32_t part = 0; part < parts; ++part) {
        MetadataReader(metadataOf(mInputMeta, input, part, parts)).copyTo(record.payloads, [](uint32_t) {
            return true;
        });
    }
    harness().record(std::move(record));
}

std::span<const uint8_t> DeviceSession::metadataOf(BufferQueue& metaQueue, const Buffer& frame, uint32_t part,
                                                   uint32_t parts) {
    const Buffer* meta = metaQueue.findWaiting(frame.index);
    if (!meta) return {};
    const size_t stride = meta->length / parts;
    if (parts > 1) return meta->memory().subspan(part * stride, stride);
    return meta->bytesUsed ? meta->content() : meta->memory();
}

uint64_t DeviceSession::tagIn(std::span<const uint8_t> metadata, v4l2::MetaEnable direction) const {
    if (!mSwitches.passes(v4l2::METADATA_BUFFER_TAG, direction)) return 0;
    return MetadataReader(metadata).value<uint64_t>(v4l2::METADATA_BUFFER_TAG).value_or(0);
}

}  // namespace kv2::emulator
