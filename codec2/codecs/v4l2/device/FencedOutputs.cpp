// KV2V4l2PollThread: in fence mode an input's metadata names the output that its picture goes into, and that output
// is handed to the host at once, with fences that say when it has been written.

#include <cinttypes>

#include "BufferList.h"
#include "KV2Trace.h"
#include "KV2V4l2PollThread.h"
#include "KV2VendorParams.h"
#include "MetaBufferPool.h"
#include "OutputInfos.h"
#include "V4l2Time.h"

namespace kv2 {

/// What an input's metadata says about its output.
struct KV2V4l2PollThread::Announcement {
    explicit Announcement(Infos all) : infos(std::move(all)) {
        // Takes out the entries meant for this class alone while reading them, so that infos keeps
        // just what travels on with the output.
        std::erase_if(infos, [this](const auto& info) { return absorb(*info); });
    }

    bool absorb(const C2Info& info) {
        const auto* tags = C2VideoBufferTagInfo::input::FromKey(&info);
        const auto* picture = C2VideoPictureTypeInfo::input::FromKey(&info);
        // A later tag replaces an earlier one, whereas picture types add up, since they are bits.
        // An entry of either kind returns true and is thereby removed from infos.
        if (tags != nullptr) outputTag = tags->tag;
        if (picture != nullptr) pictureType |= picture->pictureType;
        return tags != nullptr || picture != nullptr;
    }

    uint32_t deviceFlags() const {
        uint32_t flags = 0;
        // The bits are tested one by one, so a picture of several types gets several flags, and
        // one of none of these types gets 0.
        if (pictureType & I_FRAME_TYPE) flags |= V4L2_BUF_FLAG_KEYFRAME;
        if (pictureType & P_FRAME_TYPE) flags |= V4L2_BUF_FLAG_PFRAME;
        if (pictureType & B_FRAME_TYPE) flags |= V4L2_BUF_FLAG_BFRAME;
        return flags;
    }

    // Empty if the metadata names no output; there is then nothing to hand out early.
    std::optional<uint64_t> outputTag;
    uint32_t pictureType = UNKNOWN_FRAME_TYPE;
    Infos infos;  ///< those that go on to the output
};

KV2Status KV2V4l2PollThread::prepareFencedOutputsForEarlyDispatch(const v4l2_buffer& meta) {
    // The return value separates two cases: KV2_OK also covers metadata that is logged and
    // skipped, while an error is kept for metadata that names an output but cannot be used.
    if (meta.type != raw(v4l2::PortType::IN_META)) {
        KV2_LOGE(mLog, "invalid buffer with id: %d type: %d for fence preparation!!", meta.index, meta.type);
        return KV2_OK;
    }
    Infos infos;
    if (mDriver.mInputMetaPool->getInfos(static_cast<int>(meta.index), &infos) != KV2_OK) {
        KV2_LOGE(mLog, "Failed to retrieve input meta buffer info for idx: %d", meta.index);
        return KV2_OK;
    }
    KV2_LOGV(mLog, "DQBUF: INPUT_META: idx %u fd %d filled %u", meta.index, meta.m.fd, meta.bytesused);

    Announcement announcement(std::move(infos));
    // Checked ahead of the fence id, so an input that names no output may lack one without causing
    // an error.
    if (!announcement.outputTag) {
        KV2_LOGV(mLog, "ouput buffer tag info is missing for input metadata buf idx: %u !!", meta.index);
        return KV2_OK;
    }
    // Without a fence id the host could not tell when the output has been written, so the output
    // must not go out early.
    if (findInfo<C2VideoFenceIdInfo::input>(announcement.infos) == nullptr) {
        return KV2_FAIL(mLog, KV2_ERROR, "fence id info is missing for input metadata buf idx: %u !!", meta.index);
    }
    return matchAnnouncement(meta, announcement);
}

KV2Status KV2V4l2PollThread::matchAnnouncement(const v4l2_buffer& meta, Announcement& announcement) {
    int64_t outputIndex = -1;
    // The tag names the buffer as the host knows it; the list turns it into the index under which
    // the device has it.
    if (mDriver.mOutputBufTagList.findIndex(*announcement.outputTag, outputIndex) != KV2_OK) {
        KV2_LOGE(mLog, "Cannot find v4l2 index for buffer tag %" PRIu64, *announcement.outputTag);
        return KV2_OK;
    }
    std::shared_ptr<KV2Buffer> input;
    // A metadata buffer and its input frame share one index, so the index of the one finds the
    // other.
    if (mDriver.mInputList->findQueued(static_cast<int>(meta.index), input) != KV2_OK) {
        KV2_LOGE(mLog, "failed to find input buffer with index: %u", meta.index);
        return KV2_OK;
    }
    const uint64_t frameIndex = input->inputIndex();
    // Checked before the index is used, as the tag below is one higher than the frame index.
    if (frameIndex > KV2V4l2Driver::kMaxFrameIndex) {
        return KV2_FAIL(mLog, KV2_ERROR, "%s: Invalid frame-index (%" PRIu64 ")",
                        "prepareFencedOutputsForEarlyDispatch", frameIndex);
    }

    // The output carries the number of its input frame plus one: frame 0 gets tag 1, frame 7 gets
    // tag 8.
    announcement.infos.push_back(C2VideoBufferTagInfo::output::MakeShared({.tag = frameIndex + 1}));
    KV2_TRACE_COUNTERS(mLog, {"v4l2DqInMeta-uid", input->uid()}, {"v4l2DqInMeta-FrameId", frameIndex},
                       {"v4l2DqInMeta-BufTS", input->timestamp()}, {"v4l2DqInMeta-Fd", meta.m.fd},
                       {"v4l2DqInMeta-Idx", meta.index});
    dispatchEarly(static_cast<uint32_t>(outputIndex), announcement, input->timestamp());
    return KV2_OK;
}

void KV2V4l2PollThread::dispatchEarly(uint32_t outputIndex, const Announcement& announcement, int64_t timestamp) {
    std::shared_ptr<KV2Buffer> output;
    // A graphic buffer is required, since its descriptor and capacity are used below.
    if (mDriver.mOutputList->find(static_cast<int>(outputIndex), output) != KV2_OK || output->graphic() == nullptr) {
        KV2_LOGE(mLog, "No mapping in the output buf list for id=%u", outputIndex);
        return;
    }
    // An output goes to the host early only once while it is marked. A second input that names it
    // stops here.
    if (output->isFencedBuffer()) {
        KV2_LOGE(mLog, "Early workDone already issued for the buffer 0x%x", static_cast<uint32_t>(output->uid()));
        return;
    }

    // The buffer as the device will return it.
    Frame frame(v4l2::PortType::OUT, mDriver.mPorts.get(v4l2::PortType::OUT).numPlanes);
    // The device has not returned this output yet, so its fields are put together from the
    // announcement and the input's timestamp.
    frame.index = outputIndex;
    frame.flags = announcement.deviceFlags();
    frame.timestamp = toTimeval(timestamp);
    v4l2_plane& plane = frame.planes[0];
    plane.m.fd = output->graphic()->fd();
    // How much will be written is not known yet, so the full capacity stands for the filled
    // length.
    plane.length = plane.bytesused = output->graphic()->capacity();
    // A picture that is not to be shown still has its output handed over, but with a filled length
    // of 0. The plane's length keeps the full capacity.
    if (announcement.pictureType & NOSHOW_FRAME_TYPE) {
        KV2_LOGD(mLog, "set filled length to zero for no show frame");
        plane.bytesused = 0;
    }

    // Marked before the host hears of it, so that the check above holds from then on.
    output->setAsFencedBuffer(true);
    auto done = std::make_shared<OutputsDone>();
    prepareOutputsForDispatch(frame, output, announcement.infos, *done);
    // The fence descriptor is looked at only after the preparation, and only to decide on the
    // trace; the output goes to the host either way.
    if (output->outputFenceFd()) {
        KV2_TRACE_COUNTERS(
            mLog, {"v4l2DqFenceOut-uid", output->uid()}, {"v4l2DqFenceOut-FrameId", output->inputIndex()},
            {"v4l2DqFenceOut-BufTS", output->timestamp()}, {"v4l2DqFenceOut-Fd", plane.m.fd},
            {"v4l2DqFenceOut-Idx", outputIndex}, {"v4l2DqFenceOut-Pending", mDriver.mOutputList->listDepth()});
    }
    mDriver.mNotifier->onOutputsDone(std::move(done));
}

}  // namespace kv2
