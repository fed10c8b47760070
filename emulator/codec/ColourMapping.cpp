/*
 * Translates the four parts of a colour description, primaries, transfer, matrix and range,
 * through one constant table each. Decoded frames go from libavcodec's values to V4L2's, and
 * encoder settings go the other way through the same rows. Both directions are linear searches
 * that fall back to the table's first row, so neither can fail, and row order decides the result
 * wherever a value occurs twice.
 */
#include "ColourMapping.h"

#include <algorithm>

namespace kv2::emulator {
namespace {

/// A table's first row says "unspecified"; of rows that share a value the first holds.
template <typename Coded>
struct Row {
    uint32_t v4l2;
    Coded coded;
};

// BT709 stands in two rows, so sRGB primaries do not survive a round trip: V4L2_COLORSPACE_SRGB is
// coded as AVCOL_PRI_BT709, which reads back as V4L2_COLORSPACE_REC709.
constexpr Row<AVColorPrimaries> kPrimaries[] = {
    {V4L2_COLORSPACE_DEFAULT, AVCOL_PRI_UNSPECIFIED},
    {V4L2_COLORSPACE_REC709, AVCOL_PRI_BT709},
    {V4L2_COLORSPACE_SRGB, AVCOL_PRI_BT709},
    {V4L2_COLORSPACE_470_SYSTEM_M, AVCOL_PRI_BT470M},
    {V4L2_COLORSPACE_470_SYSTEM_BG, AVCOL_PRI_BT470BG},
    {V4L2_COLORSPACE_SMPTE170M, AVCOL_PRI_SMPTE170M},
    {V4L2_COLORSPACE_SMPTE240M, AVCOL_PRI_SMPTE240M},
    {V4L2_COLORSPACE_ZDRV_GENERIC_FILM, AVCOL_PRI_FILM},
    {V4L2_COLORSPACE_BT2020, AVCOL_PRI_BT2020},
    {V4L2_COLORSPACE_DCI_P3, AVCOL_PRI_SMPTE431},
    {V4L2_COLORSPACE_ZDRV_EG432, AVCOL_PRI_SMPTE432},
    {V4L2_COLORSPACE_ZDRV_EBU3213, AVCOL_PRI_EBU3213},
};

// Both BT.2020 curves read as the same V4L2 number, but that number is coded as
// AVCOL_TRC_BT2020_10, because its row comes before the 12-bit one. Swapping the two would change
// what encoders are given.
constexpr Row<AVColorTransferCharacteristic> kTransfers[] = {
    {V4L2_XFER_FUNC_DEFAULT, AVCOL_TRC_UNSPECIFIED},         {V4L2_XFER_FUNC_709, AVCOL_TRC_BT709},
    {V4L2_XFER_FUNC_ZDRV_BT470_SYSTEM_M, AVCOL_TRC_GAMMA22}, {V4L2_XFER_FUNC_ZDRV_BT470_SYSTEM_BG, AVCOL_TRC_GAMMA28},
    {V4L2_XFER_FUNC_ZDRV_BT601, AVCOL_TRC_SMPTE170M},        {V4L2_XFER_FUNC_SMPTE240M, AVCOL_TRC_SMPTE240M},
    {V4L2_XFER_FUNC_ZDRV_LINEAR, AVCOL_TRC_LINEAR},          {V4L2_XFER_FUNC_ZDRV_XVYCC, AVCOL_TRC_IEC61966_2_4},
    {V4L2_XFER_FUNC_ZDRV_BT1361, AVCOL_TRC_BT1361_ECG},      {V4L2_XFER_FUNC_SRGB, AVCOL_TRC_IEC61966_2_1},
    {V4L2_XFER_FUNC_ZDRV_BT2020, AVCOL_TRC_BT2020_10},       {V4L2_XFER_FUNC_ZDRV_BT2020, AVCOL_TRC_BT2020_12},
    {V4L2_XFER_FUNC_SMPTE2084, AVCOL_TRC_SMPTE2084},         {V4L2_XFER_FUNC_ZDRV_ST428, AVCOL_TRC_SMPTE428},
    {V4L2_XFER_FUNC_ZDRV_HLG, AVCOL_TRC_ARIB_STD_B67},
};

// The RGB row serves decoded frames; setColour() replaces its result.
constexpr Row<AVColorSpace> kMatrices[] = {
    {V4L2_YCBCR_ENC_DEFAULT, AVCOL_SPC_UNSPECIFIED},
    {V4L2_YCBCR_ENC_ZDRV_RGB, AVCOL_SPC_RGB},
    {V4L2_YCBCR_ENC_709, AVCOL_SPC_BT709},
    {V4L2_YCBCR_ENC_ZDRV_FCC47, AVCOL_SPC_FCC},
    {V4L2_YCBCR_ENC_XV601, AVCOL_SPC_BT470BG},
    {V4L2_YCBCR_ENC_601, AVCOL_SPC_SMPTE170M},
    {V4L2_YCBCR_ENC_SMPTE240M, AVCOL_SPC_SMPTE240M},
    {V4L2_YCBCR_ENC_BT2020, AVCOL_SPC_BT2020_NCL},
    {V4L2_YCBCR_ENC_BT2020_CONST_LUM, AVCOL_SPC_BT2020_CL},
};

constexpr Row<AVColorRange> kRanges[] = {
    {V4L2_QUANTIZATION_DEFAULT, AVCOL_RANGE_UNSPECIFIED},
    {V4L2_QUANTIZATION_FULL_RANGE, AVCOL_RANGE_JPEG},
    {V4L2_QUANTIZATION_LIM_RANGE, AVCOL_RANGE_MPEG},
};

// Coded is deduced from both arguments, so a value looked up in the wrong table does not compile.
template <typename Coded, size_t N>
uint32_t toV4l2(const Row<Coded> (&table)[N], Coded coded) {
    const auto* row = std::ranges::find(table, coded, &Row<Coded>::coded);
    // Without a match, the array decays to a pointer to its first row, so a new row must never be
    // put ahead of that one.
    return (row != std::end(table) ? row : table)->v4l2;
}

// V4L2 numbers are plain integers here, so the compiler cannot notice one that belongs to another
// table.
template <typename Coded, size_t N>
Coded toCoded(const Row<Coded> (&table)[N], uint32_t v4l2) {
    const auto* row = std::ranges::find(table, v4l2, &Row<Coded>::v4l2);
    return (row != std::end(table) ? row : table)->coded;
}

}  // namespace

Colour colourOf(const AVFrame& frame) {
    return {.primaries = toV4l2(kPrimaries, frame.color_primaries),
            .transfer = toV4l2(kTransfers, frame.color_trc),
            .matrix = toV4l2(kMatrices, frame.colorspace),
            .range = toV4l2(kRanges, frame.color_range)};
}

void setColour(AVCodecContext& encoder, const Colour& colour) {
    encoder.color_primaries = toCoded(kPrimaries, colour.primaries);
    encoder.color_trc = toCoded(kTransfers, colour.transfer);
    encoder.colorspace = toCoded(kMatrices, colour.matrix);
    encoder.color_range = toCoded(kRanges, colour.range);
    // What is coded is always YUV, whatever the input was.
    if (encoder.colorspace == AVCOL_SPC_RGB) encoder.colorspace = AVCOL_SPC_UNSPECIFIED;
}

}  // namespace kv2::emulator
