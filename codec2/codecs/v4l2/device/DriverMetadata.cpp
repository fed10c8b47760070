// KV2V4l2Driver: switching metadata on, reading it, and the buffer tags and fences that go with it.

#include <algorithm>
#include <cinttypes>

#include "KV2FileDump.h"
#include "KV2V4l2Driver.h"
#include "KV2V4l2Mappers.h"
#include "MediaTypes.h"
#include "MetaBufferPool.h"

namespace kv2 {
namespace {

using v4l2::ExtradataTypes;
using v4l2::PortType;

/// Whether a stream of this coded format cannot have the kind of metadata.
bool isForeignTo(uint32_t fourcc, ExtradataTypes type) {
    using enum ExtradataTypes;
    const auto isAmong = [type](std::initializer_list<ExtradataTypes> types) {
        return std::ranges::find(types, type) != types.end();
    };
    switch (fourcc) {
        case V4L2_PIX_FMT_AV1: return isAmong({VUI, VPX_COLOR, ROI_QP, Interlace, SALIENCY_MAP});
        case V4L2_PIX_FMT_VP8:
        case V4L2_PIX_FMT_VP9: return isAmong({VUI, SEI_HDR, SEI_CLL, ROI_QP, Interlace, SALIENCY_MAP});
        case V4L2_PIX_FMT_H264: return isAmong({VPX_COLOR});
        case V4L2_PIX_FMT_HEVC: return isAmong({VPX_COLOR, Interlace});
        case V4L2_PIX_FMT_HEIC: return isAmong({Interlace, OutBufFenceInfo});
        default: return false;
    }
}

}  // namespace

KV2Status KV2V4l2Driver::enableMetaDataInfos(const std::vector<KV2MetaConfig>& configs) {
    if (configs.empty()) return KV2_OK;
    mBufferTagEnabled = false;
    mRefusedMetadata = 0;
    RETURN_IF_ERROR(requireDevice());

    KV2Status status = KV2_OK;
    bool tagAskedFor = false;
    bool tagRefused = false;
    uint32_t refusedKinds = 0;
    for (const KV2MetaConfig& config : configs) {
        const bool refused = enableMetaDataInfo(config) != KV2_OK;
        if (refused) status = KV2_ERROR;
        const uint32_t kind = 1U << raw(config.type);
        refusedKinds = refused ? refusedKinds | kind : refusedKinds & ~kind;
        if (config.type != ExtradataTypes::BufferTag) continue;
        // Each entry adds a direction in which tags travel, and the session needs all of them.
        tagAskedFor = true;
        tagRefused |= refused;
    }
    mBufferTagEnabled = tagAskedFor && !tagRefused;
    mRefusedMetadata = refusedKinds;
    return status;
}

KV2Status KV2V4l2Driver::enableMetaDataInfo(const KV2MetaConfig& config) {
    const char* name = Str(config.type);
    if (isForeignTo(mPorts.get(PortType::IN).fourcc, config.type)) {
        KV2_LOGV(mLog, "Ignore extradata type %s", name);
        return KV2_OK;
    }
    const std::optional<uint32_t> id = v4l2::kExtradataControlMap.find(config.type);
    if (!id) {
        KV2_LOGE(mLog, "Can't find v4l2 control id for extradata type %s", name);
        return KV2_OK;
    }

    KV2_LOGV(mLog, "Enabling extradata %s", name);
    const auto value = static_cast<int32_t>(config.value);
    if (v4l2_control control{*id, value}; !call(VIDIOC_S_CTRL, &control)) {
        return KV2_FAIL(mLog, KV2_ERROR, "Failed to enable extradata %s", name);
    }
    if (config.type == ExtradataTypes::OutBufFenceInfo) {
        constexpr uint32_t kAnnouncedEarly = v4l2::kMetaOn | v4l2::kMetaReturnedWithInputs;
        setFenceMode((config.value & kAnnouncedEarly) == kAnnouncedEarly);
    }

    int32_t echo = 0;
    if (!tryRead(*id, echo)) return KV2_FAIL(mLog, KV2_ERROR, "Failed to get control value for extradata %s", name);
    if (echo == value) return KV2_OK;
    return KV2_FAIL(mLog, KV2_ERROR, "mismatch for extradata %s: val %d, expected %d", name, echo, value);
}

void KV2V4l2Driver::setFenceMode(bool enable) {
    mOutBufFenceEnabled = enable;
    if (!enable || mKind != ComponentKind::Decoder || !hasAnyBit(gC2LogBuffers, kDumpDecodedFrames)) return;

    // The host sees these frames before they are written, so only this layer knows when to dump them.
    const MutexLock lock(mFileDumpLock);
    if (mFileDump) return;
    KV2FileDump::Create(kMediaTypeRaw, mClientId, "output", &mFileDump, hasAnyBit(gC2LogBuffers, kDumpWithPadding));
}

void KV2V4l2Driver::dumpOutput(const KV2Buffer& output) {
    const MutexLock lock(mFileDumpLock);
    if (mFileDump) mFileDump->write(output);
}

KV2Status KV2V4l2Driver::storeOutputBufTag(int index, uint64_t tag) {
    if (std::shared_ptr<uint64_t> stored; mOutputBufTagList.find(index, stored) == KV2_OK) {
        return KV2_FAIL(mLog, KV2_ERROR, "index %d already associated with buffer tag %" PRIu64, index, *stored);
    }
    return mOutputBufTagList.store(index, std::make_shared<uint64_t>(tag));
}

KV2Status KV2V4l2Driver::removeOutputBufTag(int index) {
    std::shared_ptr<uint64_t> tag;
    return mOutputBufTagList.pop(index, tag);
}

KV2Status KV2V4l2Driver::storeInputBufTag(uint64_t frameIndex, uint64_t tag) {
    return mInputBufTagList.store(static_cast<int64_t>(frameIndex), std::make_shared<uint64_t>(tag));
}

KV2Status KV2V4l2Driver::popInputBufTag(uint64_t frameIndex, std::shared_ptr<uint64_t>& tag) {
    return mInputBufTagList.pop(static_cast<int64_t>(frameIndex), tag);
}

KV2Status KV2V4l2Driver::removeInputBufTag(uint64_t frameIndex) {
    std::shared_ptr<uint64_t> tag;
    return popInputBufTag(frameIndex, tag);
}

KV2Status KV2V4l2Driver::emptyOutputBufferTagList() {
    return mOutBufFenceEnabled ? mOutputBufTagList.releaseAll() : KV2_OK;
}

KV2Status KV2V4l2Driver::emptyInputBufferTagList() {
    return mInputBufTagList.releaseAll();
}

KV2Status KV2V4l2Driver::getOutputBufFencefd(int fenceId, std::vector<UniqueFd>& fds) {
    RETURN_IF_ERROR(write(V4L2_CID_MPEG_ZDRV_SW_FENCE_ID, fenceId, "failed to set Fence ID"));

    int32_t fd = -1;
    const bool answered = tryRead(V4L2_CID_MPEG_ZDRV_SW_FENCE_FD, fd);
    if (fd < 0) KV2_LOGI(mLog, "invalid fence fd: %d", fd);
    if (!answered) return KV2_FAIL(mLog, KV2_ERROR, "failed to get fence fd for fence id: %d", fenceId);
    if (fd > 0) fds.push_back(UniqueFd(fd));
    return KV2_OK;
}

KV2Status KV2V4l2Driver::getAV1dFilmGrainPresent(bool& present) {
    RETURN_IF_ERROR(requireDevice());
    int32_t value = 0;
    if (!tryRead(V4L2_CID_MPEG_ZDRV_AV1D_FILM_GRAIN_PRESENT, value)) {
        return KV2_FAIL(mLog, KV2_ERROR, "failed to get if AV1D has FG");
    }
    present = value != 0;
    return KV2_OK;
}

void KV2V4l2Driver::processMetaBuffer(const v4l2_buffer& meta) {
    if (!isMeta(PortType{meta.type})) {
        KV2_LOGE(mLog, "invalid meta buffer!!");
        return;
    }

    const auto index = static_cast<int>(meta.index);
    metaPoolOf(meta).setDequeuedFlag(index);
    KV2MetadataTranslator::InfoList infos;
    if (extractInputMetaInfos(meta, infos) == KV2_NOT_FOUND) {
        KV2_LOGE(mLog, "Failed to extract input metadata buf idx %u fd %d!!", meta.index, meta.m.fd);
    }
    metaPoolOf(meta).storeInfos(index, infos);
}

MetaBufferPool& KV2V4l2Driver::metaPoolOf(const v4l2_buffer& meta) const {
    return PortType{meta.type} == PortType::IN_META ? *mInputMetaPool : *mOutputMetaPool;
}

KV2Status KV2V4l2Driver::extractOutputMetaInfos(const v4l2_buffer& meta, KV2MetadataTranslator::InfoList& infos) {
    return extractMetaInfos(meta, false, infos);
}

KV2Status KV2V4l2Driver::extractInputMetaInfos(const v4l2_buffer& meta, KV2MetadataTranslator::InfoList& infos) {
    return extractMetaInfos(meta, PortType{meta.type} == PortType::IN_META, infos);
}

KV2Status KV2V4l2Driver::extractMetaInfos(const v4l2_buffer& meta, bool inputSide,
                                          KV2MetadataTranslator::InfoList& infos) {
    if (meta.bytesused == 0) return KV2_OK;

    KV2Status status = KV2_NOT_FOUND;
    metaPoolOf(meta).extract(static_cast<int>(meta.index), [&](const KV2Buffer::Mapping& mapping) {
        status = mTranslator->extract(mapping.data(), std::min(meta.bytesused, mapping.capacity()), nullptr, &infos,
                                      nullptr, inputSide);
    });
    return status;
}

}  // namespace kv2
