/*
 * Turns the infos that came with an output into settings on its buffer, and corrects some of them
 * on the way. The poll thread first attaches the colour aspects for a graphic output, then passes
 * each info to attach, and finally reads the crop that has resulted. Infos take effect in the
 * order they are passed: a resolution resets the crop to the whole frame, and a crop info after it
 * narrows that again.
 */
#include "OutputInfos.h"

#include "KV2Utils.h"
#include "KV2V4l2Mappers.h"
#include "KV2VendorParams.h"

namespace kv2 {
namespace {

// Which field comes first is not kept, and an unknown interlace type counts as progressive.
KV2Buffer::ScanType scanTypeOf(uint32_t interlaceType) {
    switch (interlaceType) {
        case INTERLACE_FIELD_TOP_FIRST:
        case INTERLACE_FIELD_BOTTOM_FIRST: return KV2Buffer::ScanType::Fields;
        case INTERLACE_INTERLEAVED_TOP_FIRST:
        case INTERLACE_INTERLEAVED_BOTTOM_FIRST: return KV2Buffer::ScanType::Interleaved;
        default: return KV2Buffer::ScanType::Progressive;
    }
}

template <class Aspect>
Aspect orOther(const Logger& log, std::optional<Aspect> mapped, Aspect other, const char* failure) {
    return mapped ? *mapped : KV2_FAIL(log, other, "%s", failure);
}

}  // namespace

void OutputInfos::attachColorAspects() {
    using namespace v4l2::ColorAspects;
    const KV2PortProps& port = mOutputPort;
    // One value that differs from the default is enough to attach all four aspects.
    if (port.primaries == Primaries::DEFAULT && port.transfer == Transfer::DEFAULT && port.matrix == Matrix::DEFAULT &&
        port.range == Range::DEFAULT) {
        return;
    }

    // Any range other than full, the default included, is reported as limited. A value without a
    // counterpart is logged and becomes "other", so the remaining aspects still reach the host.
    mOutput.addInfo(C2StreamColorAspectsInfo::input::MakeShared({
        .range = port.range == Range::FULL ? C2Color::RANGE_FULL : C2Color::RANGE_LIMITED,
        .primaries = orOther(mLog, kV4l2ToC2ColorPrimariesMap.find(port.primaries), C2Color::PRIMARIES_OTHER,
                             "Could not find C2 equivalent color primaries"),
        .transfer = orOther(mLog, kV4l2ToC2ColorTransferMap.find(port.transfer), C2Color::TRANSFER_OTHER,
                            "Could not find C2 equivalent color transfer"),
        .matrix = orOther(mLog, kV4l2ToC2ColorMatrixMap.find(port.matrix), C2Color::MATRIX_OTHER,
                          "Could not find C2 equivalent color matrix"),
    }));
}

// Does nothing unless the info is a Param of the output port. The handler gets a reference to the
// info's own fields, so what it writes is what the host receives.
template <class Param, class Struct>
void OutputInfos::applyIf(C2Info& info, void (OutputInfos::*apply)(Struct&)) {
    if (auto* typed = Param::output::FromKey(&info)) (this->*apply)(typed->fields());
}

void OutputInfos::attach(const std::shared_ptr<C2Info>& info) {
    if (!info) return;
    applyIf<C2VideoCropInfo>(*info, &OutputInfos::applyCrop);
    applyIf<C2VideoFrameResolutionInfo>(*info, &OutputInfos::applyResolution);
    applyIf<C2VideoInterlaceInfo>(*info, &OutputInfos::applyInterlace);
    applyIf<C2VideoDTSInfo>(*info, &OutputInfos::applyDecodeTimestamp);
    applyIf<C2VideoHDRHistInfo>(*info, &OutputInfos::completeHistogram);
    applyIf<C2VideoTranscoderStatsInfo>(*info, &OutputInfos::completeTranscoderStats);
    applyIf<C2VideoConcealedMBInfo>(*info, &OutputInfos::convertConcealedToPercent);
    applyIf<C2StreamAverageQpInfo>(*info, &OutputInfos::correctAverageQp);
    // Added after the handlers have run, so the buffer gets the corrected info. An info that no
    // handler matches is attached unchanged.
    mOutput.addInfo(info);
}

void OutputInfos::applyCrop(C2VideoCROPStruct& crop) {
    if (crop.displayWidth != 0 && crop.displayHeight != 0) {
        mCrop = {crop.displayWidth, crop.displayHeight, crop.left, crop.top};
        return;
    }
    KV2_LOGW(mLog, "Bitstream has invalid crop (%u,%u)[%ux%u]", crop.left, crop.top, crop.displayWidth,
             crop.displayHeight);
    // A crop without width or height is replaced inside the info by the last good one. If that was
    // 1920x1080 at (0,0), an info of 0x1080 goes out as 1920x1080 at (0,0).
    crop.left = mCrop.left;
    crop.top = mCrop.top;
    crop.displayWidth = mCrop.width;
    crop.displayHeight = mCrop.height;
}

void OutputInfos::applyResolution(C2FrameResolutionInfoStruct& resolution) {
    KV2Buffer::Graphic* graphic = mOutput.graphic();
    // A linear output has no frame size to set; attach still adds the info to it.
    if (graphic == nullptr) return;

    KV2_LOGV(mLog, "Setting frame resolution %dx%d on KV2Buffer", resolution.frameWidth, resolution.frameHeight);
    if (graphic->setFrameWidth(resolution.frameWidth) != KV2_OK) {
        KV2_LOGW(mLog, "Failed to set frame width (%d) on KV2Buffer", resolution.frameWidth);
    }
    if (graphic->setFrameHeight(resolution.frameHeight) != KV2_OK) {
        KV2_LOGW(mLog, "Failed to set frame height (%d) on KV2Buffer", resolution.frameHeight);
    }
    // Of what the buffer accepted, so that the crop never leaves it.
    mCrop = {.width = graphic->frameWidth(), .height = graphic->frameHeight()};
}

void OutputInfos::applyInterlace(C2VideoInterlaceInfoStruct& interlace) {
    const KV2Buffer::ScanType type = scanTypeOf(interlace.format);
    KV2_LOGV(mLog, "set scan type %u (interlace type = %u)", v4l2::raw(type), interlace.format);
    if (KV2Buffer::Graphic* graphic = mOutput.graphic()) graphic->setScanType(type);
}

void OutputInfos::applyDecodeTimestamp(C2VideoEncDTSStruct& dts) {
    mOutput.setCustomOrdinal(dts.timestamp);
}

void OutputInfos::completeHistogram(C2HDRHistInfoStruct& histogram) {
    // Needs the buffer's flags to be final, which is why describeOutput sets them before the infos
    // are attached.
    histogram.frameType = static_cast<uint32_t>(mOutput.flags());
}

void OutputInfos::completeTranscoderStats(C2TranscoderStatsInfoStruct& stats) {
    enum Word { kGpuHint = 5, kTimestampLow, kTimestampHigh };
    auto& words = stats.statsInfo;
    // The 64-bit timestamp is split over two words: 5000000000 is stored as 705032704 in the low
    // word and 1 in the high one.
    words[kTimestampLow] = static_cast<uint32_t>(mOutput.timestamp());
    words[kTimestampHigh] = static_cast<uint32_t>(mOutput.timestamp() >> 32);
    KV2_LOGV(mLog, "Updated TranscoderStatsInfo , len %u, GPU hint %u ts1 %u ts2 %u", stats.statLen, words[kGpuHint],
             words[kTimestampLow], words[kTimestampHigh]);
}

void OutputInfos::convertConcealedToPercent(C2ConcealedMBInfoStruct& concealed) {
    constexpr uint64_t kSide = 16;
    const uint64_t blocks = (mOutputPort.width + kSide - 1) * (mOutputPort.height + kSide - 1) / (kSide * kSide);
    const uint64_t count = static_cast<uint32_t>(concealed.numMbs);
    // Multiplying first keeps small shares from vanishing: 50 out of 1000 blocks gives 5, where
    // dividing first would give 0. A port without a size yields no blocks and reports 0. The count
    // is overwritten, so an info must pass through here only once.
    concealed.numMbs = blocks != 0 ? saturate<int32_t>(count * 100 / blocks) : 0;
}

void OutputInfos::correctAverageQp(C2Int32Value& qp) {
    // HEVC counts its QP from 6 lower for every bit of depth above 8; the device counts from 0.
    constexpr int64_t kTenBitQpOffset = 12;
    const bool tenBit = mInputPort.fourcc == V4L2_PIX_FMT_ZDRV_TP10_PKCM || mInputPort.fourcc == V4L2_PIX_FMT_P010;
    // Applies only when 10-bit input is coded as HEVC: a device value of 40 becomes 28, and 5
    // becomes -7. The subtraction is done in 64 bits and then saturated, so a value near the lower
    // limit cannot wrap.
    if (tenBit && mOutputPort.fourcc == V4L2_PIX_FMT_HEVC) qp.value = saturate<int32_t>(qp.value - kTenBitQpOffset);
}

}  // namespace kv2
