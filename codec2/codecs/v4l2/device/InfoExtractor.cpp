#include "InfoExtractor.h"

#include <algorithm>

#include "DebugString.h"
#include "KV2Utils.h"
#include "KV2V4l2Mappers.h"

namespace kv2 {
namespace {

using enum v4l2::MetadataType;
using HdrDynamicInfo = C2StreamHdrDynamicMetadataInfo::output;
using ULongLong = unsigned long long;

constexpr size_t kMisrInfoSize = 164;

/// Precedes each payload in the MISR info.
struct MisrRecord {
    uint32_t type;
    uint32_t flags;
};

constexpr uint32_t upperHalf(uint32_t word) {
    return word >> 16;
}

constexpr uint32_t lowerHalf(uint32_t word) {
    return word & 0xFFFF;
}

/// How a codec's syntax gives a mastering display.
struct MasteringSyntax {
    // Places among the primaries.
    size_t red;
    size_t green;
    size_t blue;
    double coordinateUnit;
    double maxLuminanceUnit;
    double minLuminanceUnit;
};
constexpr MasteringSyntax kSeiSyntax{2, 0, 1, 0.00002, 0.0001, 0.0001};
constexpr MasteringSyntax kAv1Syntax{0, 1, 2, 1.0 / 65536, 1.0 / 256, 1.0 / 16384};

C2MasteringDisplayColorVolumeStruct toColorVolume(const v4l2::MetaMasteringDisplay& display,
                                                  const MasteringSyntax& syntax) {
    const auto point = [unit = syntax.coordinateUnit](v4l2::MetaMasteringDisplay::Point p) {
        return C2ColorXyStruct{static_cast<float>(p.x * unit), static_cast<float>(p.y * unit)};
    };
    const auto& primaries = display.primaries;
    return {
        .red = point(primaries[syntax.red]),
        .green = point(primaries[syntax.green]),
        .blue = point(primaries[syntax.blue]),
        .white = point(display.white),
        .maxLuminance = static_cast<float>(display.maxLuminance * syntax.maxLuminanceUnit),
        .minLuminance = static_cast<float>(display.minLuminance * syntax.minLuminanceUnit),
    };
}

/// False, with nothing copied, unless the payload is exactly as long as the statistics.
template <class Stats>
bool copyStats(ByteView payload, Stats& stats) {
    if (payload.size() != sizeof(stats.statsInfo)) return false;
    stats.statLen = memcpy_s(stats.statsInfo.data(), sizeof(stats.statsInfo), payload.bytes().data(), payload.size());
    return true;
}

std::string listTags(std::span<const uint64_t> tags) {
    constexpr size_t kMaxLength = 160;
    std::string text;
    for (const uint64_t tag : tags) text += formatText("0x%x ", static_cast<uint32_t>(tag));
    return text.substr(0, kMaxLength);
}

}  // namespace

struct InfoExtractor::Reader {
    enum Rule {
        kIfWanted,     ///< the payload of an unwanted info is ignored, wherever it lies
        kAlwaysCheck,  ///< it must lie inside the buffer all the same
        kAlwaysRead,
    };

    C2Param::Index index;
    size_t minSize;
    void (InfoExtractor::*read)(const Payload&);
    Rule rule = kIfWanted;
};

const InfoExtractor::Reader* InfoExtractor::ReaderFor(v4l2::MetadataType type) {
    using E = InfoExtractor;
    using enum Reader::Rule;
    constexpr size_t kWord = sizeof(uint32_t);
    constexpr size_t kLong = sizeof(uint64_t);
    constexpr size_t kAny = 0;
    // clang-format off
    static constexpr LookupRow<v4l2::MetadataType, Reader> kReaders[] = {
        {METADATA_BUFFER_TAG, {C2VideoBufferTagInfo::output::kIndex, kLong, &E::readBufferTag}},
        {METADATA_DPB_TAG_LIST, {C2VideoDpbTagListInfo::output::kIndex, kAny, &E::readDpbTagList}},
        {METADATA_FENCE, {C2VideoFenceIdInfo::input::kIndex, kLong, &E::readFences, kAlwaysCheck}},
        {METADATA_PICTURE_TYPE, {C2VideoPictureTypeInfo::input::kIndex, kWord, &E::readPictureType}},
        {METADATA_SUBFRAME_OUTPUT, {C2VideoSubFrameOutputInfo::output::kIndex, kWord, &E::readSubFrameOutput}},
        {METADATA_FRAME_RESOLUTION,
            {C2VideoFrameResolutionInfo::output::kIndex, kWord, &E::readFrameResolution, kAlwaysRead}},
        {METADATA_MAX_NUM_REORDER_FRAMES,
            {C2VideoMaxNumReorderFramesInfo::output::kIndex, kWord, &E::readMaxNumReorderFrames}},
        {METADATA_LTR_MARK_USE_DETAILS, {C2VideoLTRInfo::output::kIndex, kWord, &E::readLtrDetails}},
        {METADATA_SEQ_HEADER_NAL, {C2StreamInitDataInfo::output::kIndex, kAny, &E::readSequenceHeader}},
        {METADATA_DPB_LUMA_CHROMA_MISR, {C2VideoMISRInfo::output::kIndex, kAny, &E::readMisr, kAlwaysCheck}},
        {METADATA_OPB_LUMA_CHROMA_MISR, {C2VideoMISRInfo::output::kIndex, kAny, &E::readMisr, kAlwaysCheck}},
        {METADATA_INTERLACE, {C2VideoInterlaceInfo::output::kIndex, kWord, &E::readInterlace}},
        {METADATA_TIMESTAMP, {C2VideoExtradataTSInfo::output::kIndex, kLong, &E::readTimestamp}},
        {METADATA_CONCEALED_MB_COUNT, {C2VideoConcealedMBInfo::output::kIndex, kWord, &E::readConcealedMbCount}},
        {METADATA_HISTOGRAM_INFO, {C2VideoHDRHistInfo::output::kIndex, kAny, &E::readHistogram}},
        {METADATA_SEI_MASTERING_DISPLAY_COLOUR,
            {C2StreamHdrStaticInfo::output::kIndex, sizeof(v4l2::MetaMasteringDisplay), &E::readMasteringDisplay}},
        {METADATA_SEI_CONTENT_LIGHT_LEVEL,
            {C2StreamHdrStaticInfo::output::kIndex, sizeof(v4l2::MetaContentLightLevel), &E::readContentLightLevel}},
        {METADATA_HDR10PLUS, {C2StreamHdr10PlusInfo::output::kIndex, kAny, &E::readHdr10Plus, kAlwaysCheck}},
        {METADATA_DOLBY_RPU, {HdrDynamicInfo::kIndex, kAny, &E::readDolbyRpu, kAlwaysCheck}},
        {METADATA_ENC_QP_METADATA, {C2StreamAverageQpInfo::output::kIndex, kWord, &E::readEncoderQp}},
        {METADATA_DEC_QP_METADATA,
            {C2VideoFrameQPInfo::output::kIndex, sizeof(v4l2::MetaDecoderQp), &E::readDecoderQp}},
        {METADATA_TRANSCODER_STATS, {C2VideoTranscoderStatsInfo::output::kIndex, kAny, &E::readTranscoderStats}},
    };
    // clang-format on
    const auto* row = std::ranges::find(kReaders, type, &LookupRow<v4l2::MetadataType, Reader>::key);
    return row == std::end(kReaders) ? nullptr : &row->value;
}

KV2Status InfoExtractor::run() {
    const uint32_t count = mBuffer.read<v4l2::MetaBufferHeader>().value_or(v4l2::MetaBufferHeader{}).count;
    uint32_t visited = 0;
    for (; visited < count; ++visited) {
        const uint64_t offset = sizeof(v4l2::MetaBufferHeader) + uint64_t{visited} * sizeof(v4l2::MetaPayloadHeader);
        // A header that ends the buffer leaves no room for its payload.
        if (offset + sizeof(v4l2::MetaPayloadHeader) >= mBuffer.size()) break;
        RETURN_IF_ERROR(visit(*mBuffer.read<v4l2::MetaPayloadHeader>(offset)));
    }
    appendSharedInfos();
    KV2_LOGD(mLog, "Extract total %u metadata payloads", visited);
    return KV2_OK;
}

KV2Status InfoExtractor::visit(const v4l2::MetaPayloadHeader& header) {
    const v4l2::MetadataType type = header.type;
    if (header.size == 0) {
        KV2_LOGD(mLog, "Skip parsing metadata type: %x(%s)", type, Str(type));
        return KV2_OK;
    }
    const Reader* reader = ReaderFor(type);
    if (reader == nullptr) {
        KV2_LOGD(mLog, "Unsupported metadata type %x", type);
        return KV2_OK;
    }

    const bool isInputTag = type == METADATA_BUFFER_TAG && mOptions.inputSide;
    const bool wanted =
        reader->rule == Reader::kAlwaysRead || wants(isInputTag ? C2VideoBufferTagInfo::input::kIndex : reader->index);
    const std::optional<ByteView> view = mBuffer.part(header.offset, header.size);
    if (!view && (wanted || reader->rule == Reader::kAlwaysCheck)) {
        return KV2_FAIL(mLog, KV2_NO_MEMORY, "Cannot parse type %x(%s) offset %u, size %u in buf of capacity %u", type,
                        Str(type), header.offset, header.size, static_cast<uint32_t>(mBuffer.size()));
    }
    if (wanted && header.size < reader->minSize) {
        KV2_LOGE(mLog, "Skip metadata type %x(%s): size %u, needs %zu", type, Str(type), header.size, reader->minSize);
        return KV2_OK;
    }

    startSharedInfo(type);
    if (wanted) (this->*reader->read)({header, *view});
    return KV2_OK;
}

bool InfoExtractor::wants(C2Param::Index index) const {
    return mOptions.subscribed == nullptr || mOptions.subscribed->contains(index);
}

void InfoExtractor::startSharedInfo(v4l2::MetadataType type) {
    const bool isHdrStatic = type == METADATA_SEI_MASTERING_DISPLAY_COLOUR || type == METADATA_SEI_CONTENT_LIGHT_LEVEL;
    const bool isMisr = type == METADATA_DPB_LUMA_CHROMA_MISR || type == METADATA_OPB_LUMA_CHROMA_MISR;
    if (type == METADATA_BUFFER_TAG && !mTags) mTags.emplace();
    if (isHdrStatic && !mHdrStatic) mHdrStatic.emplace();
    if (isMisr && !mMisr) {
        mMisr = C2VideoMISRInfo::output::MakeFlexible(kMisrInfoSize);
        MutableByteView(mMisr->elements()).write(0, v4l2::kMetadataVersion);
        mMisrUsed = sizeof(v4l2::kMetadataVersion);
        KV2_LOGD(mLog, "MISR Payload size: %u", static_cast<uint32_t>(kMisrInfoSize));
    }
}

template <class Info>
const Info& InfoExtractor::append(const typename Info::Struct& fields) {
    return static_cast<const Info&>(*mInfos.emplace_back(Info::MakeShared(fields)));
}

void InfoExtractor::appendSharedInfos() {
    if (mTags && mOptions.inputSide) append<C2VideoBufferTagInfo::input>(*mTags);
    if (mTags && !mOptions.inputSide) append<C2VideoBufferTagInfo::output>(*mTags);
    if (mMisr) mInfos.push_back(std::move(mMisr));
    if (mHdrStatic) append<C2StreamHdrStaticInfo::output>(*mHdrStatic);
}

void InfoExtractor::logBytes(const char* label, std::span<const uint8_t> bytes) const {
    if (!mLog.enabled(kLogDebug)) return;
    constexpr size_t kPerLine = 4;
    for (; bytes.size() >= kPerLine; bytes = bytes.subspan(kPerLine)) {
        KV2_LOGD(mLog, "%s: %02X %02X %02X %02X", label, bytes[0], bytes[1], bytes[2], bytes[3]);
    }
    std::string rest;
    for (const uint8_t byte : bytes) rest += formatText("%02X ", byte);
    if (!rest.empty()) KV2_LOGD(mLog, "%s: %s", label, rest.c_str());
}

void InfoExtractor::readFrameResolution(const Payload& payload) {
    const uint32_t size = payload.as();
    const auto& info = append<C2VideoFrameResolutionInfo::output>({upperHalf(size), lowerHalf(size)});
    KV2_LOGD(mLog, "Extract Frame resolution info, width %u height %u", info.frameWidth, info.frameHeight);
}

void InfoExtractor::readMaxNumReorderFrames(const Payload& payload) {
    const auto& info = append<C2VideoMaxNumReorderFramesInfo::output>({upperHalf(payload.as())});
    KV2_LOGD(mLog, "Extract Max Num Reorder Frames: %u", info.value);
}

void InfoExtractor::readLtrDetails(const Payload& payload) {
    const auto& info = append<C2VideoLTRInfo::output>({mOptions.extractCounter, payload.as<int32_t>()});
    KV2_LOGD(mLog, "LTR data 0x%x", info.ltrUseMark);
}

void InfoExtractor::readSequenceHeader(const Payload& payload) {
    mInfos.push_back(C2StreamInitDataInfo::output::MakeFrom(payload.view.bytes()));
}

void InfoExtractor::readMisr(const Payload& payload) {
    const v4l2::MetadataType type = payload.header.type;
    const auto record = MutableByteView(mMisr->elements()).part(mMisrUsed, sizeof(MisrRecord) + payload.view.size());
    if (!record) {
        KV2_LOGE(mLog, "No room for MISR Payload: %x(%s), size %u", type, Str(type), payload.header.size);
        return;
    }
    record->write(0, MisrRecord{type, payload.header.flags});
    record->writeBytes(sizeof(MisrRecord), std::as_bytes(payload.view.bytes()));
    mMisrUsed += record->size();
    KV2_LOGD(mLog, "Extract MISR Payload: %x(%s)", type, Str(type));
}

void InfoExtractor::readInterlace(const Payload& payload) {
    const v4l2::InterlaceType type{payload.as() & ~uint32_t{v4l2::kMetaMbaff}};
    const auto format = v4l2::KV2InterlacedTypeMapper::kMap.find(type);
    if (!format) KV2_LOGW(mLog, "Unrecognized interlace format: %x", raw(type));
    append<C2VideoInterlaceInfo::output>({.format = format.value_or(INTERLACE_NONE)});
    KV2_LOGD(mLog, "Extract Interlace type: %s", Str(type));
}

void InfoExtractor::readTimestamp(const Payload& payload) {
    const auto& info = append<C2VideoExtradataTSInfo::output>({payload.as<uint64_t>()});
    KV2_LOGD(mLog, "Extract timestamp: %ld", info.timestamp);
}

void InfoExtractor::readConcealedMbCount(const Payload& payload) {
    const auto& info =
        append<C2VideoConcealedMBInfo::output>({payload.as<int32_t>(), static_cast<int32_t>(mOptions.extractCounter)});
    KV2_LOGD(mLog, "Extract Concealed MB Count %d ", info.numMbs);
}

void InfoExtractor::readHistogram(const Payload& payload) {
    auto info = C2VideoHDRHistInfo::output::MakeShared();
    if (!copyStats(payload.view, info->fields())) {
        KV2_LOGE(mLog, "Invalid HDR histogram info size %u", payload.header.size);
    }
    KV2_LOGD(mLog, "Extract HDR Histogram, size %u", info->statLen);
    mInfos.push_back(std::move(info));
}

void InfoExtractor::readPictureType(const Payload& payload) {
    const PictureType type = v4l2::KV2MetaPictureType(payload.as<v4l2::MetadataPictureType>());
    append<C2VideoPictureTypeInfo::input>({type});
    KV2_LOGD(mLog, "Extract Picture type: %#x", type);
}

void InfoExtractor::readMasteringDisplay(const Payload& payload) {
    constexpr float kLeastPlausibleLuminance = 100;
    constexpr uint32_t kDefaultLuminance = 1000;

    auto& mastering = mHdrStatic->mastering;
    mastering = toColorVolume(payload.as<v4l2::MetaMasteringDisplay>(), mOptions.isAv1 ? kAv1Syntax : kSeiSyntax);
    if (mastering.maxLuminance > 0 && mastering.maxLuminance < kLeastPlausibleLuminance) {
        KV2_LOGW(mLog, "Invalid maxLuminance value from SEI [%.4f]. Using default [%u]", mastering.maxLuminance,
                 kDefaultLuminance);
        mastering.maxLuminance = kDefaultLuminance;
    }
    std::string text;
    KV2_LOGD(mLog, "Extract Mastering Display SEI: %s", KV2ColorHsi::AsString(*mHdrStatic, text));
}

void InfoExtractor::readContentLightLevel(const Payload& payload) {
    const auto level = payload.as<v4l2::MetaContentLightLevel>();
    mHdrStatic->maxCll = level.maxCll;
    mHdrStatic->maxFall = level.maxFall;
    KV2_LOGD(mLog, "Extract Content Light Level: maxCLL %f, maxFall %f", mHdrStatic->maxCll, mHdrStatic->maxFall);
}

void InfoExtractor::readHdr10Plus(const Payload& payload) {
    const auto bytes = payload.view.bytes();
    KV2_LOGD(mLog, "HDR10+ metadata length %d ", payload.header.size);
    logBytes("HDR10+ mdata", bytes);
    mInfos.push_back(C2StreamHdr10PlusInfo::output::MakeFrom(bytes));

    if (!wants(HdrDynamicInfo::kIndex)) return;
    mInfos.push_back(HdrDynamicInfo::MakeFrom(bytes, {KV2Config_compat::HDR_DYNAMIC_METADATA_TYPE_SMPTE_2094_40}));
    KV2_LOGD(mLog, "HDR10+ metadata size %d copied to hdrDynamicInfo", payload.header.size);
}

void InfoExtractor::readDolbyRpu(const Payload& payload) {
    constexpr size_t kMaxLogged = 24;
    const auto bytes = payload.view.bytes();
    mInfos.push_back(HdrDynamicInfo::MakeFrom(bytes, {KV2Config_compat::HDR_DYNAMIC_METADATA_TYPE_SMPTE_2094_10}));
    KV2_LOGD(mLog, "DV metadata length %d ", payload.header.size);
    logBytes("DV metadata", bytes.first(std::min(bytes.size(), kMaxLogged)));
}

void InfoExtractor::readBufferTag(const Payload& payload) {
    const auto tag = payload.as<uint64_t>();
    const ULongLong number = tag & ~v4l2::kTagInputPending;
    if (mOptions.inputSide) {
        mTags->tag = tag;
        KV2_LOGD(mLog, "Extract buffer tag %llu", number);
    } else if (payload.header.flags < v4l2::kMetaFlagSecondTag) {
        mTags->tag = tag;
        KV2_LOGD(mLog, "Extract buffer tag %llu input pending: %llu", number, ULongLong{tag != number});
    } else {
        if (mTags->tag == 0) mTags->tag2CameFirst = 1;
        mTags->tag2 = tag;
        KV2_LOGD(mLog, "Extract buffer tag2 %llu", ULongLong{tag});
    }
}

void InfoExtractor::readSubFrameOutput(const Payload& payload) {
    const auto& info = append<C2VideoSubFrameOutputInfo::output>({payload.as() != 0});
    KV2_LOGD(mLog, "Extract Subframe Output: %u", info.value);
}

void InfoExtractor::readEncoderQp(const Payload& payload) {
    append<C2StreamAverageQpInfo::output>({payload.as<int32_t>()});
}

void InfoExtractor::readDecoderQp(const Payload& payload) {
    const auto qp = payload.as<v4l2::MetaDecoderQp>();
    append<C2VideoFrameQPInfo::output>({qp.frameQp, qp.qpSum, qp.skipQpSum, qp.skipBlocks, qp.totalBlocks});
    KV2_LOGD(mLog, "Decoder frameQp %u", qp.frameQp);
}

void InfoExtractor::readDpbTagList(const Payload& payload) {
    C2VideoDpbTagListStruct list{};
    if (payload.view.size() > sizeof(list.refList)) {
        KV2_LOGE(mLog, "Extract invalid dpbtag list length=%d", payload.header.size);
        return;
    }
    memcpy_s(list.refList.data(), sizeof(list.refList), payload.view.bytes().data(), payload.view.size());
    list.count = payload.header.size / sizeof(uint64_t);
    append<C2VideoDpbTagListInfo::output>(list);
    KV2_LOGD(mLog, "Extract %d ref-buffers : %s", list.count, listTags({list.refList.data(), list.count}).c_str());
}

void InfoExtractor::readFences(const Payload& payload) {
    for (size_t offset = 0; const auto id = payload.view.read<uint64_t>(offset); offset += sizeof(uint64_t)) {
        append<C2VideoFenceIdInfo::input>({*id});
        KV2_LOGD(mLog, "Extract sw fence %llu ", ULongLong{*id});
    }
}

void InfoExtractor::readTranscoderStats(const Payload& payload) {
    C2TranscoderStatsInfoStruct stats{};
    if (!copyStats(payload.view, stats)) KV2_LOGE(mLog, "Invalid Transcode stats info size %u", payload.header.size);
    append<C2VideoTranscoderStatsInfo::output>(stats);
    const auto& words = stats.statsInfo;
    KV2_LOGD(mLog,
             "Extract TranscoderStats , len %u, ver # %u fbinfo %u QP %u codecType %u res %u GPUhint %u ts1 %u ts2 %u",
             stats.statLen, words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7]);
}

}  // namespace kv2
