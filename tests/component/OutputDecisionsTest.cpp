/*
 * Checks three output decisions as plain functions of a ConfigurationState, with no component or
 * device involved: how many buffers to ask for, how long to wait before the next allocation
 * attempt, and which pixel format to offer.
 */
#include <gtest/gtest.h>

#include "OutputDecisions.h"
#include "PixFormat.h"

namespace kv2 {
namespace {

// Sets only the fields that the rows vary; a row that needs a priority or thumbnail mode writes
// its own initializer.
ConfigurationState session(uint32_t rate, uint32_t width = 1920, uint32_t height = 1080, uint32_t superFrames = 1) {
    return {.mMaxFrameRate = rate,
            .mOutputWidth = width,
            .mOutputHeight = height,
            .mSuperFrameCount = superFrames,
            .mPriorityForBufferCount = 0};
}

TEST(OutputDecisions, BufferCount) {
    // Two rows sit at the edge of 32 bits: 65536 x 65536 and 0x40000000 x 4 are both 2^32, which
    // would wrap to 0. The first expects 4 and not the 10 of a small frame, the second 24. Three
    // super frames of 4 buffers give 12.
    const struct {
        ConfigurationState config;
        OutputBufferNeeds needs;
        uint32_t decoder;
        uint32_t encoder;
    } kCases[] = {
        {session(30), {4}, 10, 4},
        {session(240), {4}, 13, 10},
        {session(240), {4, false}, 10, 7},
        {session(240, 4096, 2304), {4}, 10, 10},
        {session(30, 65536, 65536), {4}, 4, 4},
        {session(240, 1920, 1080, 3), {4}, 12, 12},
        {session(30, 1920, 1080, 0x40000000), {4}, 24, 24},
        {{.mMaxFrameRate = 240, .mPriorityForBufferCount = 1}, {30}, 30, 30},
        {{.mThumbnailMode = true, .mMaxFrameRate = 120, .mPriorityForBufferCount = 0}, {4}, 4, 6},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(&row - kCases);
        EXPECT_EQ(calcOutputBufferCount(row.config, row.needs, true), row.decoder);
        EXPECT_EQ(calcOutputBufferCount(row.config, row.needs, false), row.encoder);
    }
}

TEST(OutputDecisions, RetryDelay) {
    // Two frame times at 30 per second: 2000000 / 30, cut to 66666.
    EXPECT_EQ(allocationRetryDelay(session(30, 4096, 2160), 1).count(), 66666);
    // A rate of 0 must not end in a division by zero; the result equals four frame times at 30 per
    // second.
    EXPECT_EQ(allocationRetryDelay(session(0, 8192, 4320), 9).count(), 133333);
    EXPECT_EQ(allocationRetryDelay(session(30, 4096, 2304), 4).count(), 0);
    EXPECT_EQ(allocationRetryDelay(session(61), 5).count(), 10000);
}

TEST(OutputDecisions, PixelFormat) {
    using namespace PixFormat;
    const std::vector<uint32_t> eightBit{NV12_PKCM, NV12, NV21};
    const std::vector<uint32_t> tenBit{TP10_PKCM, P010};
    // The row index is the value of mLinearPixelFormat, and the columns are the eight-bit and the
    // ten-bit choice. Value 1 changes only the first, 2 only the second and 3 both; 4 gives
    // NV12_PKCM even for the ten-bit list, which does not contain it.
    const uint32_t kByLinearRequest[][2] = {
        {NV12_PKCM, TP10_PKCM}, {NV12, TP10_PKCM}, {NV12_PKCM, P010}, {NV12, P010}, {NV12_PKCM, NV12_PKCM}};
    for (uint32_t linear = 0; linear < std::size(kByLinearRequest); ++linear) {
        EXPECT_EQ(chooseOutputPixelFormat(eightBit, {.mLinearPixelFormat = linear}), kByLinearRequest[linear][0]);
        EXPECT_EQ(chooseOutputPixelFormat(tenBit, {.mLinearPixelFormat = linear}), kByLinearRequest[linear][1]);
    }
    EXPECT_EQ(chooseOutputPixelFormat(eightBit, {.mClientPixelFormat = NV21}), NV21);
    // The client's NV12 is not on offer here, so the one available format is chosen.
    EXPECT_EQ(chooseOutputPixelFormat(std::vector<uint32_t>{P010}, {.mClientPixelFormat = NV12}), P010);
}

}  // namespace
}  // namespace kv2
