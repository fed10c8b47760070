// What happens to a finished output before the host sees it. Nothing here waits: it runs on the poll thread.
#include <algorithm>
#include <utility>

#include "KV2V4l2Codec.h"

namespace kv2 {
namespace {

bool isToBeDropped(const KV2Buffer& output, const ConfigurationState& config) {
    if (output.isFencedBuffer() || output.has(BufferFlag::EndOfStream)) return false;
    return output.has(BufferFlag::Empty) || (output.has(BufferFlag::Corrupt) && config.mDropCorruptFrames);
}

bool finishesAnInput(const KV2Buffer& output) {
    return !output.has(BufferFlag::InputPending) && output.inputIndex() != KV2Buffer::kNoIndex;
}

void adjustFlags(KV2Buffer& output, const ConfigurationState& config) {
    uint64_t flags = output.flags();
    if (output.linear() != nullptr && config.mMultiFrameOrAVTimer) flags |= BufferFlag::OwnTimestamp;
    // A host that asks how much was concealed judges for itself.
    if (config.mConcealedMBInfoEnabled && !config.mDropCorruptFrames && !output.isFencedBuffer()) {
        flags &= ~BufferFlag::Corrupt;
    }
    output.setFlags(flags);
}

}  // namespace

void KV2V4l2Codec::onOutputsDone(std::shared_ptr<OutputBuffersDoneInfo> info) {
    if (!info) return;
    const ConfigurationState config = mConfig.snapshot();
    std::vector<uint64_t> droppedInputs;
    for (auto pack = info->outputs.begin(); pack != info->outputs.end();) {
        const bool kept = !pack->buffer || completeOutput(*pack, config, droppedInputs);
        pack = kept ? std::next(pack) : info->outputs.erase(pack);
    }

    requestOutputs();
    // A host may take the end of the stream for the last word on it.
    const bool endsStream = std::ranges::any_of(info->outputs, [](const OutputBufferPack& pack) {
        return pack.buffer && pack.buffer->has(BufferFlag::EndOfStream);
    });
    if (endsStream && !droppedInputs.empty()) reportDropped(std::exchange(droppedInputs, {}));
    if (!info->outputs.empty()) postToHost(kOutputsDone, kKeyBuffers, std::move(info));
    if (!droppedInputs.empty()) reportDropped(std::move(droppedInputs));
}

bool KV2V4l2Codec::completeOutput(OutputBufferPack& pack, const ConfigurationState& config,
                                  std::vector<uint64_t>& droppedInputs) {
    adjustFlags(*pack.buffer, config);
    appendFrameState(pack.buffer, config);
    const bool dropped = isToBeDropped(*pack.buffer, config);
    if (!dropped) mCurrentInfos.moveAllTo(pack.configUpdates);
    const bool isReference = trackReferences(pack.buffer, config);
    if (!dropped) return true;

    if (finishesAnInput(*pack.buffer)) droppedInputs.push_back(pack.buffer->inputIndex());
    // Queued again, a reference would be overwritten. It returns through the pool when it is released.
    if (!isReference) mOutputPools.recycleOutputBuffer(std::move(pack.buffer));
    return false;
}

void KV2V4l2Codec::appendFrameState(const std::shared_ptr<KV2Buffer>& output, const ConfigurationState& config) {
    if (isDVEncoder() && mDVUtils.appendRPUmetadata(output) != KV2_OK) {
        KV2_LOGW(mLog, "Failed to append DV RPU metadata to the output buffer!");
    }
    if (isDecoder() && config.mBitstreamPortProps.fourcc == V4L2_PIX_FMT_VP9 &&
        mFrameSyncParams.appendFrameSyncParams(output) != KV2_OK) {
        KV2_LOGD(mLog, "Failed to append client-set frame-sync params to the output buffer!");
    }
}

bool KV2V4l2Codec::trackReferences(const std::shared_ptr<KV2Buffer>& output, const ConfigurationState& config) {
    const auto pool = mOutputPools.graphicPool();
    if (!pool) return false;
    const bool held = mReferences.track(output, *pool);
    followReorderDepth(config);
    return held;
}

void KV2V4l2Codec::followReorderDepth(const ConfigurationState& config) {
    const uint32_t reorderCount = mReferences.maxReorderCount();
    if (reorderCount == 0) return;
    const MutexLock lock(mOutputDelayLock);
    const uint32_t delay =
        outputDelayWithReordering(reorderCount, calcOutputBufferCount(config, mOutputNeeds, isDecoder()));
    if (delay == mOutputDelay) return;

    KV2_LOGD(mLog, "output.delay changed based on ref buffers: %u -> %u", mOutputDelay, delay);
    mOutputDelay = delay;
    mCurrentInfos.put(C2PortActualDelayTuning::output::Make({delay}));
    updateCodecConfig();
}

}  // namespace kv2
