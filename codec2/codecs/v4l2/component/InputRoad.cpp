// The way of an input from the host to the driver.
#include <cinttypes>

#include "BufferDescriptions.h"
#include "Exceptions.h"
#include "FrameMetadata.h"
#include "KV2Trace.h"
#include "KV2Utils.h"
#include "KV2V4l2Codec.h"
#include "V4l2Time.h"

namespace kv2 {

using v4l2::PortType;

// Takes the packs in order and stops at the first that fails. The count is written as it goes: if
// the third of five frames cannot be queued, it is 2. Dropped inputs are in it, bare end markers
// are not. An exception becomes a status after the lock has been released.
KV2Status KV2V4l2Codec::queueInputs(const InputList& inputs, TuningCallback, uint32_t* queuedCount) try {
    if (queuedCount == nullptr) {
        if (inputs.empty()) resumePausedAllocation();
        return KV2_BAD_ARG;
    }
    *queuedCount = 0;
    const MutexLock lock(mMutex);
    if (!mEventQueue) return KV2_BAD_STATE;
    if (hasAnyBit(gC2ProfileBypass, kBypassDevice)) {
        bypassDevice(inputs, *queuedCount);
        return KV2_OK;
    }

    bool sentStop = false;
    const KV2Status status = queuePacks(inputs, *queuedCount, sentStop);
    // Also after a failure: what went before it waits for outputs.
    if (*queuedCount > 0 || sentStop) {
        // The count leaves out a bare end marker, so sentStop speaks for it: the device needs
        // output buffers to finish what it still holds.
        mAllocationDeadline.restart();
        requestOutputs();
    }
    return status;
} catch (...) {
    return statusOfException(mLog);
}

// Asks for outputs even if nothing was paused, but does nothing where the deadline has no limit.
// It runs without mMutex, so it must not touch what that lock guards.
void KV2V4l2Codec::resumePausedAllocation() {
    if (!mAllocationDeadline.hasLimit()) return;
    if (mAllocationDeadline.resumeIfPaused()) KV2_LOGD(mLog, "resume output buffer allocation");
    requestOutputs();
}

void KV2V4l2Codec::bypassDevice(const InputList& inputs, uint32_t& queuedCount) {
    std::vector<uint64_t> frameIndices;
    for (const auto& pack : inputs) {
        if (pack && pack->buffer) frameIndices.push_back(pack->buffer->inputIndex());
    }
    // The count is taken before the list is moved away. Null packs and packs without a buffer are
    // not in it.
    queuedCount = saturate<uint32_t>(frameIndices.size());
    if (queuedCount > 0) reportDropped(std::move(frameIndices));
}

// Given a frame, a null pack and a last frame that carries the end-of-stream flag, it queues two
// inputs, counts 2 and sends one stop command, after the second frame.
KV2Status KV2V4l2Codec::queuePacks(const InputList& inputs, uint32_t& queuedCount, bool& sentStop) {
    KV2Status status = KV2_OK;
    for (const auto& pack : inputs) {
        if (!pack) continue;
        const bool endsStream = pack->buffer && pack->buffer->has(BufferFlag::EndOfStream);
        const bool isEndMarker = endsStream && pack->buffer->has(BufferFlag::Empty);
        if (!isEndMarker) {
            // A pack without a buffer passes this check and is refused by queuePack, so
            // dropIncompatible is only reached with a buffer.
            status = checkQueuedBufferCompatibility(pack->buffer.get());
            if (status == KV2_OK) {
                // A last frame that cannot be queued returns here, ahead of the stop command, so
                // the stream is not ended without it.
                RETURN_IF_ERROR(queuePack(*pack));
            } else if (!dropIncompatible(*pack->buffer)) {
                return status;
            }
            ++queuedCount;
        }
        // A last frame that carries the flag ends the stream behind it, as the marker does on its own.
        if (endsStream) {
            if (mDriver->stopCmd() != KV2_OK) {
                return KV2_FAIL(mLog, KV2_ERROR, "queueInputs: Stop cmd failed for EMPTY_LAST buffer");
            }
            sentStop = true;
            // The status that a dropped frame left behind must not make a stop that went through
            // look like a failure.
            if (isEndMarker) status = KV2_OK;
        }
    }
    return status;
}

bool KV2V4l2Codec::dropIncompatible(const KV2Buffer& input) {
    // Frames stamped by the AV timer are live: losing one is better than failing the stream.
    if (!mConfig.get(&ConfigurationState::mAVTimerEnabled)) return false;
    reportDropped({input.inputIndex()});
    KV2_LOGW(mLog, "queueInputs: failed due to buffer incompatibility, dropping input");
    return true;
}

// An input without bytes is a success for the caller, which counts it, while the host hears of it
// as dropped. If it also ends the stream, the stop command still follows.
KV2Status KV2V4l2Codec::queuePack(InputBufferPack& pack) {
    const KV2Buffer::Kind expected = isDecoder() ? KV2Buffer::Kind::Linear : KV2Buffer::Kind::Graphic;
    if (!pack.buffer || pack.buffer->kind() != expected) {
        return KV2_FAIL(mLog, KV2_ERROR, "queueInputs: incompatible input type!");
    }
    // The device would take no bytes used for the whole buffer, and decode what an earlier use left in it.
    if (const KV2Buffer::Linear* bitstream = pack.buffer->linear(); bitstream != nullptr && bitstream->size() == 0) {
        KV2_LOGD(mLog, "queueInputs: input %" PRIu64 " carries no bytes, dropping it", pack.buffer->inputIndex());
        reportDropped({pack.buffer->inputIndex()});
        return KV2_OK;
    }
    RETURN_IF_ERROR_LOGGED(prepareAndQueueInputBuffer(pack), mLog, "queueInputs: failed to queue input buffer");
    return KV2_OK;
}

// Works in stages, with guards that take them back. On a failure the guards run in reverse: what
// was kept for the frame goes first, then its slot in the list. They are dismissed only when the
// driver has both the metadata and the frame.
KV2Status KV2V4l2Codec::prepareAndQueueInputBuffer(InputBufferPack& pack) {
    logBuffer(*pack.buffer, "queue-ip");
    // The device would take the buffer all the same, and never look at it.
    if (!mDriver->isInputPortStreaming()) return KV2_FAIL(mLog, KV2_ERROR, "The input port is not streaming");
    // This must come before the frame is queued, since new aspects can restart the input port,
    // which discards the frames it holds.
    if (isEncoder()) RETURN_IF_ERROR(followColorAspects(*pack.buffer));

    int index = -1;
    // The slot that the list assigns is also the index of the V4L2 buffers for the frame and its
    // metadata.
    RETURN_IF_ERROR_LOGGED(mInputList->storeToQueue(pack.buffer, index), mLog,
                           "The buffer index for input is out of range");
    const uint64_t frameIndex = pack.buffer->inputIndex();
    ScopeGuard unlist([&] {
        std::shared_ptr<KV2Buffer> stored;
        mInputList->pop(index, stored);
    });
    // Nothing has been stored under the frame index yet, so a refusal here only has to give back
    // the slot.
    if (frameIndex > KV2V4l2Driver::kMaxFrameIndex) {
        return KV2_FAIL(mLog, KV2_CORRUPTED, "%s: Invalid frame-index (%" PRIu64 ")", __func__, frameIndex);
    }
    KV2_LOGD(mLog, "v4l2-Index for input is %d (frame-id = %" PRIu64 ")", index, frameIndex);

    RETURN_IF_ERROR(storeFrameState(*pack.buffer));
    ScopeGuard forget([&] {
        if (mDriver->isSliceDecodeEnabled()) mDriver->removeInputBufTag(frameIndex);
        forgetFrame(frameIndex);
    });
    RETURN_IF_ERROR(queueStoredInput(index, pack));
    forget.dismiss();
    unlist.dismiss();
    mInputList->markQueued(index);
    // Cleared only on success: after a failed first input the next one still counts as the first,
    // and a change of color aspects need not wait for earlier frames.
    mIsFirstInput = false;
    return KV2_OK;
}

// Keeps by frame index what the output will need. With slice decoding, frame 0 gets tag 1 and
// frame 7 gets tag 8, so no tag here is mistaken for none. A missing RPU is only logged, and the
// frame is encoded without it.
KV2Status KV2V4l2Codec::storeFrameState(const KV2Buffer& input) {
    const uint64_t frameIndex = input.inputIndex();
    if (mDriver->isSliceDecodeEnabled()) {
        RETURN_IF_ERROR_LOGGED(mDriver->storeInputBufTag(frameIndex, bufferTagOf(frameIndex)), mLog,
                               "Failed to store Input buffer tag!");
    }
    if (!isDVEncoder()) return KV2_OK;

    using RpuInfo = C2StreamHdrDynamicMetadataInfo::input;
    std::shared_ptr<C2Info> rpu = input.getInfo(RpuInfo::kIndex);
    if (RpuInfo::From(rpu.get()) == nullptr) {
        KV2_LOGW(mLog, "DV RPU metadata not found!");
        return KV2_OK;
    }
    RETURN_IF_ERROR_LOGGED(mDVUtils.storeRPUmetadata(frameIndex, std::move(rpu)), mLog,
                           "Failed to store the DV RPU metadata!");
    return KV2_OK;
}

void KV2V4l2Codec::forgetFrame(uint64_t frameIndex) {
    mDVUtils.removeRPUmetadata(frameIndex);
    mFrameSyncParams.remove(frameIndex);
}

// Sorts the tunings, applies those meant for the session, then queues the metadata and last the
// frame. The snapshot is taken first and serves the whole input, so settings applied on the way do
// not show in it.
KV2Status KV2V4l2Codec::queueStoredInput(int index, InputBufferPack& pack) {
    const ConfigurationState config = mConfig.snapshot();
    KV2Buffer& input = *pack.buffer;
    FrameMetadata metadata(input, {mLog, config, mCodecMediaType, mKind, mIsFirstInput, mConfig, mFrameSyncParams});
    RETURN_IF_ERROR(metadata.collect(pack.tunings));

    std::vector<uint32_t> failures;
    // A tuning that cannot be applied does not cost the frame: the input goes on with those that
    // could.
    if (configureV2(metadata.settings(), &failures) != KV2_OK || !failures.empty()) {
        KV2_LOGW(mLog, "failed to apply some tunings");
    }

    // Once queued, the metadata buffer stays with the driver until its frame follows, so a refused frame leaves it
    // there for the next input of the index.
    RETURN_IF_ERROR(queueInputMetaBuffer(index, input, metadata.infos(), config));
    RETURN_IF_ERROR(queueInputFrame(index, input, config));
    // From here on the metadata buffer belongs to this frame and may no longer be rewritten for
    // another input.
    mInputMetaPool->markPaired(index);
    return KV2_OK;
}

KV2Status KV2V4l2Codec::queueInputMetaBuffer(int index, const KV2Buffer& input, InfoMap& infos,
                                             const ConfigurationState& config) {
    // The pool's own result only says whether a buffer was there, so the callbacks leave the
    // result of the writing here.
    KV2Status filled = KV2_OK;
    const auto refill = [&](std::span<uint8_t> bytes) {
        filled = fillInputMetaBuffer(bytes, infos, config.mSuperFrame, nullptr);
    };
    // A metadata buffer that a refused frame left with the driver is rewritten in place. It must
    // not be queued a second time, and its used size was handed over with the first queueing,
    // hence the null pointer in refill.
    if (mInputMetaPool->refillUnpaired(index, refill) == KV2_OK) {
        RETURN_IF_ERROR_LOGGED(filled, mLog, "Failed to write the input's buffer tag");
        KV2_LOGD(mLog, "Input meta buffer idx %d is still queued, rewritten for this input", index);
        return KV2_OK;
    }

    v4l2_buffer description{};
    const auto fill = [&](const std::shared_ptr<KV2Buffer>& meta, KV2Buffer::Mapping& mapping) {
        // The description comes first, because the filling then writes the used size into it.
        description = describeMetaBuffer(PortType::IN_META, index, *meta->linear());
        filled = fillInputMetaBuffer(mapping.bytes(), infos, config.mSuperFrame, &description.bytesused);
    };
    if (mInputMetaPool->fetch(index, fill) != KV2_OK) {
        return KV2_FAIL(mLog, KV2_NO_MEMORY, "Linear input metadata-buf allocation failed!");
    }
    // Until the driver has accepted the buffer, every way out returns it to the pool.
    ScopeGuard undo([&] { mInputMetaPool->cancel(index); });
    RETURN_IF_ERROR_LOGGED(filled, mLog, "Failed to write the input's buffer tag");
    description.timestamp = toTimeval(input.timestamp());
    RETURN_IF_ERROR_LOGGED(mDriver->queueBuf(description), mLog, "Failed to queue input meta buffer!");
    undo.dismiss();
    mInputMetaPool->markUnpaired(index, description.bytesused);
    return KV2_OK;
}

// The subscribed infos are held in a local for the whole call, as the translator gets only a bare
// pointer to them.
KV2Status KV2V4l2Codec::fillInputMetaBuffer(std::span<uint8_t> bytes, InfoMap& infos, uint64_t superFrame,
                                            uint32_t* usedSize) {
    const auto subscribed = mConfig.subscribedInfos();
    // A decoder would read only the first sub-frame's tag, which never finishes its input.
    if (superFrame == 0 || isDecoder()) return mTranslator->flattenOrOmit(bytes, infos, subscribed.get(), usedSize);
    // Each sub-frame gets an equal part, rounded down so that the parts stay within the buffer:
    // 1000 bytes for 3 sub-frames give a stride of 333, and the last byte is unused.
    const auto stride = static_cast<uint32_t>(bytes.size() / superFrame);
    return mTranslator->flattenSuperFrameOrOmit(bytes, infos, subscribed.get(), superFrame, stride, usedSize);
}

KV2Status KV2V4l2Codec::queueInputFrame(int index, const KV2Buffer& input, const ConfigurationState& config) {
    FrameDescription frame(mDriver->getPortPropsCached(PortType::IN), index, input);
    frame.buffer.timestamp = toTimeval(input.timestamp());
    if (const KV2Buffer::Linear* bitstream = input.linear()) {
        frame.plane().data_offset = bitstream->offset();
        // In V4L2 the bytes used include the data offset: a bitstream of 1000 bytes at offset 64
        // gives 1064. A graphic frame gives the whole plane.
        frame.plane().bytesused = bitstream->offset() + bitstream->size();
    } else {
        frame.plane().data_offset = input.graphic()->offset();
        frame.plane().bytesused = frame.plane().length;
    }
    const bool isMarked = input.has(BufferFlag::CodecConfig) && config.mBitstreamPortProps.fourcc != V4L2_PIX_FMT_VP9;
    // The mark has to be set before the queueing, since the driver puts it on the next input that
    // it takes.
    if (isMarked) mDriver->setCodecConfig();

    KV2_TRACE_COUNTERS(mLog, {"V4l2InputQ-uid", input.uid()}, {"v4l2InputQ-FrameId", input.inputIndex()},
                       {"v4l2InputQ-BufTS", input.timestamp()}, {"v4l2InputQ-Fd", frame.plane().m.fd},
                       {"v4l2InputQ-Idx", index}, {"v4l2InputQ-Pending", mInputList->listDepth()});
    const TraceSection trace(kTraceDeviceCalls, "v4l2_QBUF_input");
    const KV2Status status = mDriver->queueInputBuf(frame.buffer);
    // The mark would go to the next input, whose picture would never be decoded.
    if (status != KV2_OK && isMarked) mDriver->setCodecConfig(false);
    return status;
}

void KV2V4l2Codec::logBuffer(const KV2Buffer& buffer, const char* tag) const {
    KV2_LOGD(mLog, "%s %s", tag, buffer.AsString().c_str());
}

}  // namespace kv2
