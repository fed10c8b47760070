// KV2V4l2PollThread: filling an output in with all that the device said about it.

#include <cinttypes>

#include "KV2V4l2PollThread.h"
#include "KV2VendorParams.h"
#include "OutputInfos.h"
#include "V4l2Time.h"

namespace kv2 {
namespace {

using v4l2::PortType;

uint64_t pictureFlag(uint32_t deviceFlags) {
    if (deviceFlags & V4L2_BUF_FLAG_KEYFRAME) return BufferFlag::KeyFrame;
    if (deviceFlags & V4L2_BUF_FLAG_PFRAME) return BufferFlag::PFrame;
    return (deviceFlags & V4L2_BUF_FLAG_BFRAME) ? BufferFlag::BFrame : 0;
}

uint64_t bufferFlags(uint32_t deviceFlags, bool empty, bool inputPending) {
    uint64_t flags = pictureFlag(deviceFlags);
    if (inputPending) flags |= BufferFlag::InputPending;
    if (empty) flags |= BufferFlag::Empty;
    if (deviceFlags & V4L2_BUF_FLAG_LAST) flags |= BufferFlag::EndOfStream;
    if (deviceFlags & V4L2_BUF_FLAG_ERROR) flags |= BufferFlag::Corrupt;
    return flags;
}

bool isFollowedBySubFrames(const KV2V4l2PollThread::Infos& infos) {
    const auto* subFrame = findInfo<C2VideoSubFrameOutputInfo::output>(infos);
    return subFrame != nullptr && subFrame->value != 0;
}

}  // namespace

void KV2V4l2PollThread::prepareOutputsForDispatch(const Frame& frame, const std::shared_ptr<KV2Buffer>& output,
                                                  const Infos& infos, OutputsDone& done) {
    if (!output) {
        KV2_LOGE(mLog, "Buffer to prepare for dispatch is Null");
        return;
    }
    done.outputs.push_back({output});
    output->setTimestamp(toMicroseconds(frame.timestamp));
    const bool fenced = attachFences(frame, *output, infos);
    // An output announced ahead of its return cannot tell yet whether it finishes its input: its return does.
    const Origin origin = findOrigin(frame, infos, output->isFencedBuffer());
    output->setInputIndex(origin.tag != 0 ? origin.tag - 1 : KV2Buffer::kNoIndex);

    if (origin.tag == 0 && !frame.isLast()) {
        KV2_LOGD(mLog, "Dropping unprocessed buffer with v4l2-index: %d", frame.index);
        output->setFlags(BufferFlag::Empty);
        return;
    }
    bool quiet = false;
    if (frame.isLast()) {
        // The source change that this buffer closes may have been raised since the poll returned.
        if (!mDriver.mDrain.isSourceChangePending()) handlePendingEvents();
        quiet = mDriver.mDrain.isQuiet();
        const bool hostStopHeld = mDriver.mDrain.isStopHeldBehindQuiet();
        if (mDriver.mDrain.takeEnding() == DrainState::Ending::Sequence) {
            KV2_LOGD(mLog, "Dropping LAST flag buffer (idx %d) for event source change", frame.index);
            output->setFlags(BufferFlag::Empty);
            dispatchSourceChangeEventToClient();
            return;
        }
        continueAfterDrain(frame, hostStopHeld);
    }
    describeOutput(frame, *output, infos, origin.inputPending || fenced || isFollowedBySubFrames(infos));
    // The host has not asked for this drain: what the buffer holds is an ordinary output, and an empty one is dropped.
    if (quiet) output->setFlags(output->flags() & ~BufferFlag::EndOfStream);
}

bool KV2V4l2PollThread::attachFences(const Frame& frame, KV2Buffer& output, const Infos& infos) {
    if (output.graphic() == nullptr || !mDriver.mOutBufFenceEnabled || frame.planes[0].bytesused == 0) return false;

    bool named = false;
    auto fences = std::make_shared<OutputFenceHolder>();
    for (const auto& info : infos) {
        const auto* id = C2VideoFenceIdInfo::output::FromKey(info.get());
        if (id == nullptr) continue;
        named = true;
        // Without the fence the host would read the frame before it is written.
        if (mDriver.getOutputBufFencefd(static_cast<int>(id->value), fences->fds) != KV2_OK) mPassFailed = true;
    }
    if (!fences->fds.empty()) output.setOutputFenceFd(std::move(fences));
    return named;
}

KV2V4l2PollThread::Origin KV2V4l2PollThread::findOrigin(const Frame& frame, const Infos& infos, bool announced) {
    const bool sliced = mDriver.mSliceDecode;
    for (const auto& info : infos) {
        const auto* tags = C2VideoBufferTagInfo::output::FromKey(info.get());
        if (tags == nullptr) continue;

        Origin origin{static_cast<uint32_t>(tags->tag), (tags->tag & v4l2::kTagInputPending) != 0};
        auto other = static_cast<uint32_t>(tags->tag2);
        if (origin.tag == 0 && other != 0) {
            origin.tag = other;
            KV2_LOGD(mLog, "Invalid tag1, copying tag2 to tag1: %d", other);
        }
        // Two fields from two inputs make one frame, which can answer only one of them.
        const bool paired =
            other != 0 && other != origin.tag && mDriver.mPorts.get(PortType::IN).fourcc == V4L2_PIX_FMT_H264;
        if (paired && tags->tag2CameFirst == 0) std::swap(origin.tag, other);
        // Only the output that finishes its input takes the tag: the input's other outputs come before it.
        const bool finishesInput = !origin.inputPending && !announced;
        if (sliced && !(finishesInput ? claimInputTag(origin.tag) : hasInputTag(origin.tag))) continue;
        if (paired) {
            if (sliced) claimInputTag(other);
            reportDropped(other - 1);
        }
        return origin;
    }
    if (sliced && !frame.isLast()) KV2_LOGE(mLog, "input TAG is not found! for the buffer v4l2-index: %d", frame.index);
    return {};
}

bool KV2V4l2PollThread::hasInputTag(uint32_t tag) {
    int64_t frameIndex = -1;
    return mDriver.mInputBufTagList.findIndex(tag, frameIndex) == KV2_OK;
}

bool KV2V4l2PollThread::claimInputTag(uint32_t tag) {
    int64_t frameIndex = -1;
    return mDriver.mInputBufTagList.findIndex(tag, frameIndex) == KV2_OK &&
           mDriver.removeInputBufTag(frameIndex) == KV2_OK;
}

void KV2V4l2PollThread::continueAfterDrain(const Frame& frame, bool hostStopHeld) {
    mDriver.setStartOwed(true);
    if (mDriver.sessionContinueForDrain() != KV2_OK) reportError(KV2_ERROR, "Failed to send START command");
    KV2_LOGD(mLog, "Received LAST flag buffer (idx %d) for drain", frame.index);
    // The host was told long ago that its drain was taken; the STOP sends a START that is still owed first. Unless the
    // input is being streamed off, which cancels that drain too.
    if (hostStopHeld && mDriver.mInputStreaming && mDriver.sendStop() != KV2_OK) {
        reportError(KV2_ERROR, "Failed to send STOP command");
    }
    mDriver.mDrainEnded.notify_all();
}

void KV2V4l2PollThread::describeOutput(const Frame& frame, KV2Buffer& output, const Infos& infos, bool inputPending) {
    output.setOutputIndex(mOutputIndex++);
    const bool filled = setFilledSize(frame.planes[0], output);
    output.setFlags(bufferFlags(frame.flags, !filled, inputPending));
    if (output.has(BufferFlag::KeyFrame)) mSequenceHeader.noteKeyFrame();

    if (output.linear() != nullptr && !passBitstream(output, infos)) return;
    if (output.graphic() != nullptr) {
        limitRenderRate(frame, output);
        attachFrameTiming(output);
    }
    attachInfos(output, infos);
}

bool KV2V4l2PollThread::setFilledSize(const v4l2_plane& plane, KV2Buffer& output) {
    if (KV2Buffer::Graphic* graphic = output.graphic()) {
        graphic->setCompressedSize(std::min(plane.bytesused, graphic->capacity()));
        return plane.bytesused != 0;
    }
    KV2Buffer::Linear* linear = output.linear();
    if (linear == nullptr) return false;

    linear->setRange(0, 0);
    if (plane.bytesused == 0) return false;
    // The bytes used include the offset.
    if (plane.data_offset > plane.bytesused ||
        linear->setRange(plane.data_offset, plane.bytesused - plane.data_offset) != KV2_OK) {
        KV2_LOGE(mLog, "Invalid output range: offset %u, bytes used %u, capacity %u", plane.data_offset,
                 plane.bytesused, linear->capacity());
        mPassFailed = true;
    }
    return linear->size() != 0;
}

bool KV2V4l2PollThread::passBitstream(KV2Buffer& output, const Infos& infos) {
    const bool bringsHeader = mSequenceHeader.holdFrom(infos);
    if (bringsHeader) KV2_LOGV(mLog, "CSD found in infos");

    if (!mSequenceHeader.hasSeenKeyFrame()) {
        KV2_LOGW(mLog, "Skip frames %" PRIu64 " till we receive I-Frame", output.inputIndex());
        // The header's input is still to be coded.
        const uint64_t headerFlags = BufferFlag::InputPending | (output.flags() & BufferFlag::EndOfStream);
        output.setFlags((bringsHeader ? headerFlags : output.flags()) | BufferFlag::Empty);
        return false;
    }
    if (std::shared_ptr<C2Info> header = mSequenceHeader.take()) {
        output.addInfo(std::move(header));
        KV2_LOGD(mLog, "CSD added to output buffer");
    }
    return true;
}

void KV2V4l2PollThread::limitRenderRate(const Frame& frame, KV2Buffer& output) {
    // Outputs are counted from the last stream-off. After a seek the timestamps may go back, or come closer to the
    // last one shown than a display would show two frames: either way the first picture has to be seen.
    if (output.outputIndex() == 0) mRenderRate.restart();
    const float fps = mDriver.mRenderFrameRate;
    if (fps > 0 && mDriver.mOutputOrder == v4l2::OutputOrder::DISPLAY) {
        const bool rendered = !output.has(BufferFlag::Empty) && mRenderRate.admit(output.timestamp(), fps);
        KV2_LOGD(mLog, "%s Frame: buffer-index %d bufferTs %" PRId64, rendered ? "Rendering" : "Dropping", frame.index,
                 output.timestamp());
        if (rendered) {
            KV2_LOGV(mLog, "Configuring refresh rate as %f", fps);
            output.addInfo(C2VideoRefreshRateInfo::output::MakeShared({fps}));
        } else {
            output.setFlags(output.flags() | BufferFlag::Empty);
        }
    }
    mRenderRate.noteOutput(output.timestamp());
}

void KV2V4l2PollThread::attachFrameTiming(KV2Buffer& output) {
    KV2_LOGV(mLog, "Sending frame timestamp info as #%d: %" PRId64, mFrameTimestampCount, output.timestamp());
    output.addInfo(C2VideoFrameTimestampInfo::output::MakeShared(
        {.valid = 1, .frameNumber = mFrameTimestampCount++, .timestampUs = output.timestamp()}));

    if (const uint32_t lines = mDriver.mEarlyNotifyLineCount; lines > 1) {
        output.addInfo(C2VideoEarlyNotifyLineCountInfo::output::MakeShared({static_cast<int32_t>(lines)}));
    }
}

void KV2V4l2PollThread::attachInfos(KV2Buffer& output, const Infos& infos) {
    const KV2PortProps inputPort = mDriver.mPorts.get(PortType::IN);
    const KV2PortProps outputPort = mDriver.mPorts.get(PortType::OUT);
    KV2Buffer::Graphic* graphic = output.graphic();

    OutputInfos described(mLog, inputPort, outputPort, output);
    if (graphic != nullptr) described.attachColorAspects();
    for (const auto& info : infos) described.attach(info);
    if (graphic == nullptr) return;

    const C2Rect& crop = described.crop();
    graphic->setCrop(crop);
    KV2_LOGV(mLog, "Setting crop Info (%d,%d) [%dx%d] on KV2Buffer", crop.left, crop.top, crop.width, crop.height);
    // Only on a change, so as not to undo a reconfiguration that has stored its own meanwhile.
    if (crop != outputPort.crop()) {
        mDriver.mPorts.update(PortType::OUT, [&crop](KV2PortProps& record) { record.setCrop(crop); });
    }
}

}  // namespace kv2
