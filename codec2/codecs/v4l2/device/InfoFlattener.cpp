#include "InfoFlattener.h"

#include <algorithm>

#include "DebugString.h"
#include "KV2Utils.h"

namespace kv2 {
namespace {

using enum v4l2::MetadataType;
using TagInfo = C2VideoBufferTagInfo::input;
using ULongLong = unsigned long long;

template <class To>
To inUnitsOf(double perOne, float value) {
    return saturate<To>(value * perOne + 0.5);
}

v4l2::MetaMasteringDisplay toMasteringDisplay(const C2MasteringDisplayColorVolumeStruct& volume) {
    constexpr double kCoordinateScale = 50000;
    constexpr double kLuminanceScale = 10000;
    const auto point = [](const C2ColorXyStruct& xy) {
        return v4l2::MetaMasteringDisplay::Point{inUnitsOf<uint16_t>(kCoordinateScale, xy.x),
                                                 inUnitsOf<uint16_t>(kCoordinateScale, xy.y)};
    };
    return {
        .primaries = {point(volume.green), point(volume.blue), point(volume.red)},
        .white = point(volume.white),
        .maxLuminance = inUnitsOf<uint32_t>(kLuminanceScale, volume.maxLuminance),
        .minLuminance = inUnitsOf<uint32_t>(kLuminanceScale, volume.minLuminance),
    };
}

bool isSubscribed(const C2Info& info, const InfoFlattener::Job& job) {
    return job.subscribed == nullptr || job.subscribed->contains(info.index());
}

}  // namespace

struct InfoFlattener::Writer {
    uint32_t key;
    size_t maxPayloads;
    KV2Status (InfoFlattener::*write)(const C2Info&, const Frame&);

    template <class Info, auto kWrite>
    static constexpr Writer For(size_t maxPayloads = 1) {
        return {Info::kKey, maxPayloads, &InfoFlattener::checkAndWrite<Info, kWrite>};
    }
};

template <class Info, auto kWrite>
KV2Status InfoFlattener::checkAndWrite(const C2Info& info, const Frame& frame) {
    if (const Info* typed = Info::FromKey(&info)) return (this->*kWrite)(*typed, frame);
    return KV2_FAIL(mLog, KV2_CORRUPTED, "Flatten: %s has size %u, needs %u",
                    DebugString::C2Param(info.index()).c_str(), info.size(), Info::kFixedSize);
}

const InfoFlattener::Writer* InfoFlattener::WriterFor(const C2Info& info) {
    using F = InfoFlattener;
    static constexpr std::array kWriters{
        Writer::For<TagInfo, &F::writeBufferTag>(),
        Writer::For<C2StreamHdrStaticInfo::input, &F::writeHdrStatic>(2),
        Writer::For<C2StreamHdr10PlusInfo::input, &F::writeHdr10Plus>(),
        Writer::For<C2StreamHdrDynamicMetadataInfo::input, &F::writeHdrDynamic>(),
        Writer::For<C2VideoNPXMetadataInfo::input, &F::writeNpxStats>(),
        Writer::For<C2VideoPictureTypeInfo::input, &F::writePictureType>(),
        Writer::For<C2VideoTranscoderStatsInfo::input, &F::writeTranscoderStats>(),
        Writer::For<C2VideoROIMapInfo::output, &F::writeQpMap>(),
        Writer::For<C2VideoROIMbmapInfo::input, &F::writeBiasMap>(),
        Writer::For<C2VideoROIRegionInfo::input, &F::writeRegions>(),
        Writer::For<SaliencyInfo, &F::writeSaliency>(2),
    };
    const auto* writer = std::ranges::find(kWriters, info.index().key(), &Writer::key);
    return writer == kWriters.end() ? nullptr : writer;
}

InfoFlattener::InfoFlattener(const Logger& log, uint32_t instanceId) : mLog(log) {
    if (!hasAnyBit(gC2LogBuffers, kDumpMetadata)) return;
    KV2FileDump::Create("NPX", instanceId, "metadata", &mStatsDump, false);
    KV2FileDump::Create("SAL", instanceId, "salmap", &mSaliencyDump, false);
    KV2FileDump::Create("ROI", instanceId, "roimap", &mRoiDump, false);
}

/// One more than there are infos, or as many as their payloads need.
size_t InfoFlattener::SlotsFor(const Job& job) {
    size_t payloads = 0;
    for (const auto& [key, info] : job.infos) {
        const Writer* writer = info && isSubscribed(*info, job) ? WriterFor(*info) : nullptr;
        if (writer != nullptr) payloads += writer->maxPayloads;
    }
    return std::max(payloads, job.infos.size() + 1);
}

KV2Status InfoFlattener::flatten(std::span<uint8_t> buffer, Job& job) {
    if (buffer.empty() || job.infos.empty()) return KV2_ERROR;
    std::optional<MetadataWriter> out = MetadataWriter::Start(buffer, SlotsFor(job));
    if (!out) return KV2_NO_MEMORY;

    for (const auto& [key, info] : job.infos) {
        if (!info) continue;
        if (const KV2Status status = write(*info, {*out, job.infos}, job); status != KV2_OK) {
            job.failedInfo = info.get();
            return status;
        }
    }

    const v4l2::MetaBufferHeader& header = out->finish();
    if (job.usedSize != nullptr) *job.usedSize = header.size;
    KV2_LOGD(mLog, "Total metadata count %u, size %u", header.count, header.size);
    return KV2_OK;
}

KV2Status InfoFlattener::flattenSuperFrame(std::span<uint8_t> buffer, Job& job, uint64_t frameCount,
                                           uint32_t frameStride) {
    if (frameStride != 0 && frameCount > buffer.size() / frameStride) {
        return KV2_FAIL(mLog, KV2_ERROR, "Insufficient metadata buffer size");
    }

    for (const auto& [key, info] : job.infos) {
        TagInfo* tag = TagInfo::FromKey(info.get());
        if (tag == nullptr) continue;
        const uint64_t number = tag->tag & ~v4l2::kTagInputPending;
        KV2_LOGD(mLog, "Flatten input pending: %llu super buffer tag %llu", ULongLong{1}, ULongLong{number});

        KV2MetadataTranslator::InfoMap tagAlone{{tag->index().coreIndex(), info}};
        Job laterJob{tagAlone, job.subscribed, job.skippedTypes, job.usedSize};
        for (uint64_t frame = 0; frame < frameCount; ++frame) {
            tag->tag = frame + 1 < frameCount ? number | v4l2::kTagInputPending : number;
            RETURN_IF_ERROR_LOGGED(
                flatten(buffer.subspan(frame * frameStride, frameStride), frame == 0 ? job : laterJob), mLog,
                "Fail in SuperFrameFlatten at frameCount - %u", saturate<uint32_t>(frame + 1));
        }
    }
    if (job.usedSize != nullptr) *job.usedSize = static_cast<uint32_t>(buffer.size());
    return KV2_OK;
}

KV2Status InfoFlattener::write(const C2Info& info, const Frame& frame, const Job& job) {
    if (!isSubscribed(info, job)) {
        KV2_LOGD(mLog, "Flatten: skip %s", DebugString::C2Param(info.index()).c_str());
        return KV2_OK;
    }
    if (const Writer* writer = WriterFor(info)) return (this->*writer->write)(info, frame);
    if (job.skippedTypes != nullptr) job.skippedTypes->push_back(info.index().type());
    return KV2_OK;
}

KV2Status InfoFlattener::writeHdrStatic(const C2StreamHdrStaticInfo::input& info, const Frame& frame) {
    const v4l2::MetaMasteringDisplay display = toMasteringDisplay(info.mastering);
    RETURN_IF_ERROR(frame.out.addValue(METADATA_SEI_MASTERING_DISPLAY_COLOUR, display));
    KV2_LOGD(mLog, "flattened Mastering Display SEI payload: %zu bytes", sizeof(display));
    std::string text;
    KV2_LOGD(mLog, "flattened Mastering Display SEI: %s", KV2ColorHsi::AsString(info, text));

    const v4l2::MetaContentLightLevel level{saturate<uint16_t>(info.maxFall), saturate<uint16_t>(info.maxCll)};
    RETURN_IF_ERROR(frame.out.addValue(METADATA_SEI_CONTENT_LIGHT_LEVEL, level));
    KV2_LOGD(mLog, "flattened Content Light SEI payload: %zu bytes", sizeof(level));
    KV2_LOGD(mLog, "flattened Content Light Level: maxCLL %f, maxFall %f", info.maxCll, info.maxFall);
    return KV2_OK;
}

KV2Status InfoFlattener::writeHdr10Plus(const C2StreamHdr10PlusInfo::input& info, const Frame& frame) {
    const std::span<const uint8_t> bytes = info.elements();
    RETURN_IF_ERROR(frame.out.addBytes(METADATA_HDR10PLUS, std::as_bytes(bytes)));

    std::array<uint8_t, 4> line;
    for (size_t at = 0; at < bytes.size() && mLog.enabled(kLogDebug); at += line.size()) {
        line = {};
        memcpy_s(line.data(), line.size(), &bytes[at], bytes.size() - at);
        KV2_LOGD(mLog, "HDR10+ metadata: %02X %02X %02X %02X", line[0], line[1], line[2], line[3]);
    }
    KV2_LOGD(mLog, "flattened HDR10+ payload: %zu bytes", bytes.size());
    return KV2_OK;
}

KV2Status InfoFlattener::writeHdrDynamic(const C2StreamHdrDynamicMetadataInfo::input& info, const Frame& frame) {
    RETURN_IF_ERROR(frame.out.addBytes(METADATA_DOLBY_RPU, std::as_bytes(info.elements())));
    KV2_LOGD(mLog, "flattened DV metadata payload: %zu bytes", info.elements().size());
    return KV2_OK;
}

KV2Status InfoFlattener::writeNpxStats(const C2VideoNPXMetadataInfo::input& info, const Frame& frame) {
    v4l2::MetaZelStats stats{
        .captureFrameRate = info.captureFrameRate, .npxFrameRate = info.npxFrameRate, .flags = info.flags};
    static_assert(sizeof(stats.data) <= sizeof(info.data));
    memcpy_s(stats.data.data(), stats.data.size(), info.data.data(), info.dataSize);
    RETURN_IF_ERROR(frame.out.addValue(METADATA_ZEL_STATS, stats));

    KV2_LOGD(mLog, "flattened NPX payload: %zu bytes", size_t{info.dataSize});
    if (mStatsDump) mStatsDump->write("NPX", stats.data.size(), stats.data.data());
    return KV2_OK;
}

KV2Status InfoFlattener::writeBufferTag(const TagInfo& info, const Frame& frame) {
    RETURN_IF_ERROR(frame.out.addValue(METADATA_BUFFER_TAG, info.tag));
    if (info.index().forInput()) {
        const ULongLong number = info.tag & ~v4l2::kTagInputPending;
        KV2_LOGD(mLog, "Flatten input pending: %llu buffer tag %llu", ULongLong{info.tag != number}, number);
    } else {
        KV2_LOGD(mLog, "Flatten output buffer tag %llu (for reference)", ULongLong{info.tag});
    }
    return KV2_OK;
}

KV2Status InfoFlattener::writePictureType(const C2VideoPictureTypeInfo::input& info, const Frame& frame) {
    // The end of a picture is all that the driver wants to be told.
    if ((info.pictureType & END_FRAME_TYPE) != 0) {
        RETURN_IF_ERROR(frame.out.addValue(METADATA_PICTURE_TYPE, v4l2::kMetaPictureEnd));
    }
    KV2_LOGD(mLog, "Flatten PictureInfo =  %u", info.pictureType);
    return KV2_OK;
}

KV2Status InfoFlattener::writeTranscoderStats(const C2VideoTranscoderStatsInfo::input& info, const Frame& frame) {
    decltype(C2TranscoderStatsInfoStruct::statsInfo) words{};
    memcpy_s(words.data(), sizeof(words), info.statsInfo.data(), info.statLen);
    RETURN_IF_ERROR(frame.out.addValue(METADATA_TRANSCODER_STATS, words));
    KV2_LOGD(mLog,
             "Flatten TranscoderStats,stats_len %u ver # %u fbinfo %u QP %u codec %u res %u GPUhint %u ts1 %u ts2 %u",
             info.statLen, words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7]);
    return KV2_OK;
}

}  // namespace kv2
