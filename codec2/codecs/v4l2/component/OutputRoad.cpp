// Keeping the driver supplied with empty output buffers. All of it runs on the event queue's thread.
#include <algorithm>
#include <cinttypes>

#include "BufferDescriptions.h"
#include "KV2Trace.h"
#include "KV2Utils.h"
#include "KV2V4l2Codec.h"
#include "KV2VendorParams.h"

namespace kv2 {

using v4l2::PortType;

struct KV2V4l2Codec::AllocationPass {
    /// How often in a row an attempt that queues nothing is repeated at once.
    static constexpr uint32_t kPatience = 3;

    /// Turns a failure into another attempt, but not for ever.
    KV2Status tolerate(KV2Status failure) { return ++fruitless > kPatience ? failure : KV2_OK; }

    std::shared_ptr<KV2GraphicBufferPool> graphicPool;
    std::shared_ptr<KV2LinearBufferPool> linearPool;
    uint32_t remaining = 0;
    uint32_t timeouts = 0;
    uint32_t fruitless = 0;        ///< failures since a buffer was queued
    uint32_t stillReferenced = 0;  ///< such answers since a buffer was queued
};

KV2Status KV2V4l2Codec::allocateAndQueueOutputs(bool force) {
    AllocationPass pass{mOutputPools.graphicPool(), mOutputPools.linearPool(), *mOutputDeficit};
    if (mLog.enabled(kLogVerbose)) logBufferCounts(pass.graphicPool.get());

    while (pass.remaining > 0) {
        if (!force && (mFlushOrReconfigurePending || mStopped)) break;
        const TraceSection trace(kTracePipeline, "AllocOutput");
        std::shared_ptr<KV2Buffer> output = mOutputPools.popRecycledOutputBuffer();
        RETURN_IF_ERROR(isEncoder() ? takeLinearOutput(pass, output) : takeGraphicOutput(pass, output));
        if (!output) continue;

        if (const KV2Status status = prepareAndQueueOutputBuffer(output); status != KV2_OK) {
            KV2_LOGE(mLog, "queueOutputs: failed to queue output buffer");
            RETURN_IF_ERROR(pass.tolerate(status));
            continue;
        }
        --pass.remaining;
        pass.fruitless = pass.stillReferenced = 0;
    }
    return KV2_OK;
}

void KV2V4l2Codec::logBufferCounts(const KV2GraphicBufferPool* pool) {
    const auto counts = pool != nullptr ? pool->counts() : KV2GraphicBufferPool::Counts{};
    KV2_LOGV(mLog, "Numbuffers: Pending{in=%zu out=%zu[refs=%zu]} dpb=%d deficit=%d prefetched=%zu",
             mInputList->listDepth(), mOutputList->listDepth(), counts.held,
             mDriver->getPortPropsCached(PortType::OUT).minBuffers, mOutputDeficit->load(), counts.prefetched);
}

KV2Status KV2V4l2Codec::takeLinearOutput(AllocationPass& pass, std::shared_ptr<KV2Buffer>& output) {
    if (!pass.linearPool) return KV2_NO_INIT;
    const KV2Status status = output ? KV2_OK : pass.linearPool->allocate(&output);
    if (status != KV2_OK || !output || output->linear() == nullptr) {
        KV2_LOGE(mLog, "Linear output-buf allocation failed!");
        output = nullptr;
        return pass.tolerate(KV2_ERROR);
    }
    logBuffer(*output, "Allocated");
    if (!isSecure()) return KV2_OK;
    RETURN_IF_ERROR_LOGGED(mSecureLender.lendBuffertoSecureVM(*output->linear()), mLog, "Failed to LEND buf %d\n",
                           output->linear()->fd());
    return KV2_OK;
}

KV2Status KV2V4l2Codec::takeGraphicOutput(AllocationPass& pass, std::shared_ptr<KV2Buffer>& output) {
    if (!pass.graphicPool) return KV2_NO_INIT;
    const KV2Status status = output ? KV2_OK : pass.graphicPool->fetch(&output);
    if (output && output->graphic() != nullptr) {
        logBuffer(*output, "Allocated");
        return KV2_OK;
    }

    output = nullptr;
    switch (status) {
        case KV2_TIMED_OUT: return retryAllocation(pass, allocationRetryDelay(mConfig.snapshot(), ++pass.timeouts));
        case KV2_REFERENCED:
            KV2_LOGD(mLog, "Received already referenced buffer. Re-try for non-refernced block");
            if (++pass.stillReferenced <= AllocationPass::kPatience) return KV2_OK;
            return retryAllocation(pass, kShortRetryDelay);
        case KV2_NO_INIT: KV2_LOGW(mLog, "Graphic output-buf no init!"); return KV2_NO_INIT;
        default: KV2_LOGW(mLog, "Graphic output-buf allocation failed!"); return KV2_ERROR;
    }
}

KV2Status KV2V4l2Codec::retryAllocation(const AllocationPass& pass, std::chrono::microseconds delay) {
    if (delay.count() == 0) return KV2_OK;
    requestOutputs(saturate<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()));
    KV2_LOGD(mLog, "Adding allocation delay of %u, pending output deficit is %d", saturate<uint32_t>(delay.count()),
             pass.remaining);
    return KV2_TIMED_OUT;
}

KV2Status KV2V4l2Codec::prepareAndQueueOutputBuffer(const std::shared_ptr<KV2Buffer>& output) {
    const auto onOutputBufferStored = [this] { --*mOutputDeficit; };
    const auto onOutputQueueFailed = [this] { ++*mOutputDeficit; };
    output->setAsFencedBuffer(false);
    output->setOutputIndex(0);

    int index = -1;
    RETURN_IF_ERROR_LOGGED(mOutputList->store(output, index, onOutputBufferStored), mLog,
                           "The buffer index for output list is out of range");
    KV2_LOGD(mLog, "Recieved index for output as %d", index);
    ScopeGuard undo([&] {
        std::shared_ptr<KV2Buffer> stored;
        mDriver->removeOutputBufTag(index);
        mOutputList->pop(index, stored, onOutputQueueFailed);
    });

    if (isDecoder()) KV2_LOGD(mLog, "queued o/p buf with uid = 0x%" PRIx64, output->uid());
    if (isDecoder() && mDriver->isOutBufFenceEnabled()) {
        RETURN_IF_ERROR_LOGGED(mDriver->storeOutputBufTag(index, output->uid()), mLog,
                               "Failed to store output buffer tag!");
    }
    RETURN_IF_ERROR(queueOutputMetaBuffer(index, *output));
    RETURN_IF_ERROR(queueOutputFrame(index, *output));
    mUnpairedOutputMeta.at(index) = nullptr;
    undo.dismiss();
    return KV2_OK;
}

KV2Status KV2V4l2Codec::queueOutputMetaBuffer(int index, const KV2Buffer& output) {
    if (const std::shared_ptr<KV2Buffer>& waiting = mUnpairedOutputMeta.at(index)) {
        return fillOutputMetaBuffer(waiting->linear()->map().bytes(), output, nullptr);
    }

    std::shared_ptr<KV2Buffer> meta;
    const auto keep = [&meta](const std::shared_ptr<KV2Buffer>& buffer, KV2Buffer::Mapping&) { meta = buffer; };
    if (mOutputMetaPool->fetch(index, keep) != KV2_OK) {
        return KV2_FAIL(mLog, KV2_NO_MEMORY, "Linear output metadata-buf allocation failed!");
    }
    ScopeGuard undo([&] { mOutputMetaPool->cancel(index); });
    logBuffer(*meta, "Alloc o/p metaBuf");
    v4l2_buffer description = describeMetaBuffer(PortType::OUT_META, index, *meta->linear());
    RETURN_IF_ERROR(fillOutputMetaBuffer(meta->linear()->map().bytes(), output, &description.bytesused));
    if (mDriver->queueBuf(description) != KV2_OK) {
        return KV2_FAIL(mLog, KV2_ERROR, "Failed to queue output meta buffer!");
    }
    undo.dismiss();
    mUnpairedOutputMeta.at(index) = std::move(meta);
    return KV2_OK;
}

KV2Status KV2V4l2Codec::fillOutputMetaBuffer(std::span<uint8_t> bytes, const KV2Buffer& output, uint32_t* usedSize) {
    using Tag = C2VideoBufferTagInfo::output;
    if (isEncoder()) return KV2_OK;
    InfoMap infos;
    infos.emplace(Tag::kCoreIndex, Tag::MakeShared({.tag = output.uid()}));
    return mTranslator->flattenOrOmit(bytes, infos, nullptr, usedSize);
}

KV2Status KV2V4l2Codec::queueOutputFrame(int index, const KV2Buffer& output) {
    const KV2PortProps port = mDriver->getPortPropsCached(PortType::OUT);
    FrameDescription frame(port, index, output);
    frame.plane().bytesused = output.linear() != nullptr ? output.linear()->size() : port.bufferSize;

    KV2_TRACE_COUNTERS(mLog, {"v4l2OutputQ-Pending", mOutputList->listDepth()});
    const TraceSection trace(kTraceDeviceCalls, "v4l2_QBUF_output");
    return mDriver->queueBuf(frame.buffer);
}

}  // namespace kv2
