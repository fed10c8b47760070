#include "FrameMetadata.h"

#include <algorithm>
#include <cinttypes>

#include "DebugString.h"
#include "KV2Utils.h"
#include "KV2VendorParams.h"
#include "LookupTable.h"
#include "PixFormat.h"
#include "TargetSpec.h"

namespace kv2 {

using v4l2::CompressedFmt;

template <class Param>
Param* FrameMetadata::view(C2Param& param) const {
    Param* typed = Param::From(&param);
    if (typed == nullptr) {
        KV2_LOGE(mLog, "Leaving out %s of only %u bytes", DebugString::C2Param(param.index()).c_str(), param.size());
    }
    return typed;
}

KV2Status FrameMetadata::collect(ParamVector& tunings) {
    for (std::unique_ptr<C2Param>& tuning : tunings) {
        if (tuning) addTuning(tuning);
    }
    for (const Info& info : mInput.infos()) {
        if (!info) return KV2_FAIL(mLog, KV2_CORRUPTED, "Invalid info");
        addInfo(info);
    }
    RETURN_IF_ERROR(checkCompleteness());
    send(C2VideoBufferTagInfo::input::MakeShared({.tag = bufferTagOf(mInput.inputIndex())}));
    return KV2_OK;
}

void FrameMetadata::addTuning(std::unique_ptr<C2Param>& tuning) {
    const C2Param::Index index = tuning->index();
    // A VP9 stream cannot carry HDR10+, so the container's comes as a tuning.
    if (mSession.kind == ComponentKind::Decoder && isCodec(CompressedFmt::VP9) &&
        (index == C2StreamHdr10PlusInfo::input::kIndex || index == C2StreamHdr10PlusInfo::output::kIndex)) {
        keepForOutput(*tuning);
    }

    if (mSession.subscriptions.isSubscribed(index)) {
        sendWithContext(std::move(tuning));
    } else if (index.coreIndex() == C2VideoEndOfPictureTuning::input::kCoreIndex) {
        addEndOfPicture(*tuning);
    } else {
        KV2_LOGD(mLog, "Configuring tuning %s (at frame %" PRIu64 ")", DebugString::C2Param(index).c_str(),
                 mInput.inputIndex());
        mSettings.push_back(C2Param::Copy(*tuning));
        if (index == C2VideoROIMbmapInfo::input::kIndex) sendWithContext(std::move(tuning));
    }
}

void FrameMetadata::keepForOutput(const C2Param& tuning) {
    auto info = C2Param::Make(tuning.index().forOutputStream(), tuning.payload());
    if (mSession.frameSyncParams.storeFrameSyncParam(mInput.inputIndex(), std::move(info)) != KV2_OK) {
        KV2_LOGE(mLog, "Failed to store client-set VP9 HDR10+ metadata");
    }
}

void FrameMetadata::addEndOfPicture(C2Param& tuning) {
    using EndOfPicture = C2VideoEndOfPictureTuning::input;
    if (tuning.index() != EndOfPicture::kIndex || tuning.size() > EndOfPicture::kFixedSize) return;
    const EndOfPicture* end = view<EndOfPicture>(tuning);
    if (end == nullptr || !end->value) return;
    mSession.subscriptions.subscribe(C2VideoPictureTypeInfo::input::kIndex);
    send(C2VideoPictureTypeInfo::input::MakeShared({.pictureType = END_FRAME_TYPE}));
}

void FrameMetadata::addInfo(const Info& info) {
    static constexpr auto kHandlers = makeTable<uint32_t, void (FrameMetadata::*)(const Info&)>({
        {C2StreamHdrDynamicMetadataInfo::input::kIndex, &FrameMetadata::addHdrDynamicInfo},
        {C2StreamHdrStaticInfo::input::kIndex, &FrameMetadata::addHdrInfo},
        {C2StreamHdr10PlusInfo::input::kIndex, &FrameMetadata::addHdrInfo},
        {C2VideoNPXMetadataInfo::input::kIndex, &FrameMetadata::addNpxMetadata},
        {C2VideoPKCMStatsInfo::input::kIndex, &FrameMetadata::addPkcmStats},
        {C2VideoTranscoderStatsInfo::input::kIndex, &FrameMetadata::addTranscoderStats},
        {C2VideoSaliencyROIMapInfo::output::kIndex, &FrameMetadata::addSaliencyMap},
        {C2VideoROIMbmapInfo::input::kIndex, &FrameMetadata::addRoiMap},
        {C2VideoAVTimerInfo::input::kIndex, &FrameMetadata::addAvTimerStamp},
    });
    if (const auto handler = kHandlers.find(info->index())) {
        (this->**handler)(info);
    } else {
        send(info);
    }
}

void FrameMetadata::addHdrDynamicInfo(const Info& info) {
    const auto* dynamic = view<C2StreamHdrDynamicMetadataInfo::input>(*info);
    if (dynamic == nullptr) return;
    if (dynamic->type == KV2Config_compat::HDR_DYNAMIC_METADATA_TYPE_SMPTE_2094_10) {
        KV2_LOGD(mLog, "DV: Skip sending RPU via metadata");
    } else if (isHlg()) {
        KV2_LOGD(mLog, "Skip sending HdrDynamicInfo via metadata for HLG");
    } else if (dynamic->elements().empty()) {
        KV2_LOGD(mLog, "Skip sending empty HdrDynamicInfo via metadata");
    } else {
        KV2_LOGD(mLog, "C2StreamHdrDynamicMetadataInfo size : %zu", dynamic->elements().size());
        send(info);
    }
}

void FrameMetadata::addHdrInfo(const Info& info) {
    if (isHlg()) {
        KV2_LOGD(mLog, "Skip sending HdrStaticInfo/10PlusInfo via metadata for HLG");
    } else if (info->index() == C2StreamHdrStaticInfo::input::kIndex || isTenBitHevcEncode()) {
        send(info);
    }
}

bool FrameMetadata::isTenBitHevcEncode() const {
    const KV2Buffer::Graphic* frame = mInput.graphic();
    return frame != nullptr && (isCodec(CompressedFmt::HEVC) || isCodec(CompressedFmt::HEIC)) &&
           (frame->format() == PixFormat::TP10_PKCM || frame->format() == PixFormat::P010);
}

void FrameMetadata::addNpxMetadata(const Info& info) {
    auto* npx = view<C2VideoNPXMetadataInfo::input>(*info);
    if (npx == nullptr) return;
    const bool isConstantQuality = isCodec(CompressedFmt::HEVC) && mConfig.mBitrateMode == v4l2::BitRateMode::CQ;
    if (isCodec(CompressedFmt::HEIC) || isConstantQuality) {
        send(info);
        return;
    }

    mHasNpx = true;
    // The device has nothing to repeat yet.
    if (mSession.isFirstInput) npx->flags = NPX_METADATA_FLAG_NONE;
    if (wantsNpx() && npx->flags != NPX_METADATA_FLAG_REPEAT) send(info);
}

void FrameMetadata::addPkcmStats(const Info& info) {
    mSettings.push_back(C2Param::Copy(*info));
    mHasPkcmStats = true;
}

void FrameMetadata::addTranscoderStats(const Info& info) {
    mSettings.push_back(C2Param::Copy(*info));
    send(info);
}

void FrameMetadata::addSaliencyMap(const Info& info) {
    auto* map = view<C2VideoSaliencyROIMapInfo::output>(*info);
    if (map == nullptr) return;
    map->encWidth = mConfig.mInputWidth;
    map->encHeight = mConfig.mInputHeight;
    map->encFormat = {};
    mSession.codecMediaType.copy(map->encFormat.data(), map->encFormat.size());
    send(info);
}

void FrameMetadata::addRoiMap(const Info& info) {
    mSettings.push_back(C2Param::Copy(*info));
    sendWithContext(info);
}

void FrameMetadata::addAvTimerStamp(const Info& info) {
    constexpr uint64_t kNanosecondsPerMicrosecond = 1000;
    if (!mConfig.mAVTimerEnabled) return;
    const auto* stamp = view<C2VideoAVTimerInfo::input>(*info);
    if (stamp == nullptr) return;

    mHasAvTimerStamp = true;
    const auto microseconds =
        static_cast<int64_t>(static_cast<uint64_t>(stamp->timestamp) / kNanosecondsPerMicrosecond);
    if (microseconds == 0) {
        KV2_LOGW(mLog, "Invalid AVTimer TS : %" PRId64 " us", microseconds);
        return;
    }
    mInput.setTimestamp(microseconds);
    KV2_LOGD(mLog, "Using AVTimer TS : %" PRId64 " us", microseconds);
}

KV2Status FrameMetadata::checkCompleteness() const {
    if (mHasNpx != wantsNpx() && isTargetFeatureEnabled("private_enc_npx_enable")) {
        return KV2_FAIL(mLog, KV2_ERROR, "Irregular NPX metadata recieved(%d) / metadata/stats enabled(%d/%d)", mHasNpx,
                        mConfig.mNPXMetadataEnabled, mConfig.mNPXStatsEnabled);
    }
    if (mHasNpx && !mHasPkcmStats) {
        KV2_LOGD(mLog, "Metadata received NPXInfo [%u] pkcmInfo [%u]", mHasNpx, mHasPkcmStats);
    }
    if (mConfig.mAVTimerEnabled && !mHasAvTimerStamp) {
        KV2_LOGW(mLog, "Didn't receive AVTimer TS info when it is expected!");
    }
    return KV2_OK;
}

void FrameMetadata::send(Info info) {
    const uint32_t key = info->index().coreIndex();
    mInfos.insert_or_assign(key, std::move(info));
}

void FrameMetadata::sendWithContext(Info info) {
    if (info->index() == C2VideoROIMbmapInfo::input::kIndex) {
        send(C2StreamPictureSizeInfo::input::MakeShared({mConfig.mInputWidth, mConfig.mInputHeight}));
    } else if (info->index() == C2VideoROIRegionInfo::input::kIndex) {
        auto* regions = view<C2VideoROIRegionInfo::input>(*info);
        if (regions == nullptr) return;
        regions->rcMode = static_cast<uint8_t>(raw(mConfig.mBitrateMode));
    }
    send(std::move(info));
}

}  // namespace kv2
