#include "FuzzInput.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AndroidLog.h"
#include "ByteView.h"
#include "KV2Masks.h"
#include "KV2Utils.h"
#include "KV2VendorParams.h"
#include "MediaTypes.h"

namespace kv2::fuzz {
namespace {

using Info = std::unique_ptr<C2Info>;

constexpr uint32_t kMaxGridSide = 24;
constexpr uint32_t kMaxPictureSide = 400;

/// A few bytes of the input, repeated: a large map need not use up the input.
std::vector<uint8_t> pattern(FuzzInput& in, size_t count) {
    const std::vector<uint8_t> period = in.bytes(7);
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = period[i % period.size()];
    return bytes;
}

template <class Param>
Info plain(FuzzInput& in) {
    const size_t elements = Param::kIndex.isFlexible() ? in.upTo(300) : 0;
    return C2Param::Make(Param::kIndex, pattern(in, Param::kFixedSize - C2Param::kHeaderSize + elements));
}

Info hdrDynamic(FuzzInput& in) {
    const KV2Config_compat::hdr_dynamic_metadata_type_t type{in.upTo(2)};
    return C2StreamHdrDynamicMetadataInfo::input::MakeFrom(pattern(in, in.upTo(300)), {type});
}

Info pictureSize(FuzzInput& in) {
    return C2StreamPictureSizeInfo::input::Make({in.upTo(kMaxPictureSide), in.upTo(kMaxPictureSide)});
}

Info qpMap(FuzzInput& in) {
    const C2VideoROIMapInfoStruct grid{in.upTo(kMaxGridSide), in.upTo(kMaxGridSide)};
    return C2VideoROIMapInfo::output::MakeFrom(pattern(in, grid.mbCols * grid.mbRows), grid);
}

Info biasMap(FuzzInput& in) {
    const auto side = static_cast<int32_t>(8 * in.upTo(4));
    return C2VideoROIMbmapInfo::input::MakeFrom(pattern(in, in.upTo(kMaxGridSide * kMaxGridSide)), {side, 1});
}

Info saliencyMap(FuzzInput& in) {
    C2VideoSaliencyROIMapInfoStruct fields{
        .mbCols = in.upTo(kMaxGridSide),
        .mbRows = in.upTo(kMaxGridSide),
        .encWidth = in.upTo(kMaxPictureSide),
        .encHeight = in.upTo(kMaxPictureSide),
        .networkWidth = in.word(),
        .networkHeight = in.word(),
        .omitBlockMap = in.oneIn(8),
    };
    (in.oneIn(2) ? kMediaTypeAvc : kMediaTypeHevc).copy(fields.encFormat.data(), fields.encFormat.size());
    return C2VideoSaliencyROIMapInfo::output::MakeFrom(pattern(in, fields.mbCols * fields.mbRows), fields);
}

/// "top,left-bottom,right=deltaQP;...", with some parts malformed, and unterminated when it fills the field.
void writeRegions(FuzzInput& in, std::span<char> field) {
    constexpr std::string_view kSeparators = ",-,=;";
    constexpr const char* kOddNumbers[] = {"", "-1", " +7", "x", "2147483647", "4294967296", "99999999999999999999"};
    std::string text;
    for (size_t i = 0, count = in.upTo(48); i < count; ++i) {
        text += in.oneIn(16) ? in.pick(kOddNumbers) : std::to_string(in.upTo(99));
        text += in.oneIn(32) ? in.pick(kSeparators) : kSeparators[i % kSeparators.size()];
    }
    text.copy(field.data(), field.size());
}

Info regions(FuzzInput& in) {
    auto info = C2VideoROIRegionInfo::input::Make({
        .type = {"rect"},
        .enable = 1,
        .inputWidth = in.oneIn(8) ? in.word() : in.upTo(kMaxPictureSide),
        .inputHeight = in.oneIn(8) ? in.word() : in.upTo(kMaxPictureSide),
        .offsetBits = static_cast<int8_t>(in.oneIn(8) ? in.word() : 4),
        .rcMode = in.oneIn(4),
    });
    writeRegions(in, info->rectPayload);
    writeRegions(in, info->rectPayloadExt);
    return info;
}

constexpr Info (*kInfoMakers[])(FuzzInput&) = {
    plain<C2StreamHdrStaticInfo::input>,
    plain<C2StreamHdr10PlusInfo::input>,
    plain<C2StreamColorAspectsInfo::input>,
    plain<C2VideoNPXMetadataInfo::input>,
    plain<C2VideoPKCMStatsInfo::input>,
    plain<C2VideoTranscoderStatsInfo::input>,
    plain<C2VideoPictureTypeInfo::input>,
    plain<C2VideoAVTimerInfo::input>,
    plain<C2VideoBufferTagInfo::input>,
    plain<C2VideoBufferTagInfo::output>,
    hdrDynamic,
    pictureSize,
    qpMap,
    biasMap,
    saliencyMap,
    regions,
};

}  // namespace

void report(const char* finding) {
    std::fprintf(stderr, "SUMMARY: %s\n", finding);
    std::abort();
}

FuzzInput::FuzzInput(const uint8_t* data, size_t size) : mData(data, size) {
    // KV2_LOG_PRIORITY asks for the log, to see what led to a finding.
    if (std::getenv("KV2_LOG_PRIORITY") == nullptr) android::setLogSink([](int, std::string_view, std::string_view) {});
    gC2LogLevel = oneIn(8) ? kLogDebug | kLogVerbose : 0;
}

uint32_t FuzzInput::word() {
    constexpr float kFloats[] = {0.5F, 1, 30, 240, 65536, 1e-30F, 3e9F, 1e30F, -1, INFINITY, -INFINITY, NAN};
    switch (upTo(7)) {
        case 0: return 1;
        case 1: return upTo(2);
        case 2: return upTo(8);
        case 3: return upTo(UINT8_MAX);
        case 4: return -upTo(40);
        case 5: {
            const uint32_t power = 1U << upTo(31);
            return power - upTo(1);
        }
        case 6: return std::bit_cast<uint32_t>(pick(kFloats));
        default: return upTo(UINT32_MAX);
    }
}

std::vector<uint8_t> FuzzInput::bytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    if (count > 0) mData.ConsumeData(bytes.data(), count);
    return bytes;
}

std::unique_ptr<C2Param> FuzzInput::mutate(const C2Param& param) {
    constexpr uint32_t kWord = sizeof(uint32_t);
    std::vector<uint8_t> payload(param.payload().begin(), param.payload().end());
    const auto size = [&payload] { return static_cast<uint32_t>(payload.size()); };
    if (param.index().isFlexible() && oneIn(2)) payload.resize(size() + kWord * upTo(12));
    if (oneIn(16)) payload.resize(upTo(size() + 2 * kWord));

    const uint32_t words = size() / kWord;
    for (uint32_t left = std::min(words, 1 + upTo(5)); left > 0; --left) {
        const uint32_t offset = kWord * upTo(words - 1);
        MutableByteView(payload).write(offset, word());
    }
    return C2Param::Make(param.index(), payload);
}

std::unique_ptr<C2Info> FuzzInput::info() {
    Info made = pick(kInfoMakers)(*this);
    return oneIn(3) ? mutate(*made) : std::move(made);
}

}  // namespace kv2::fuzz
