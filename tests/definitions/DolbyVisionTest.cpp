#include <gmock/gmock.h>

#include "KV2Buffer.h"
#include "KV2DVUtils.h"
#include "TestSupport.h"

namespace kv2::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<uint8_t>;

class DolbyVision : public ::testing::Test {
protected:
    static std::shared_ptr<C2Info> rpu(const Bytes& bytes) {
        return C2StreamHdrDynamicMetadataInfo::input::MakeFrom(bytes);
    }

    /// Holds the bytes 0xA and 0xB, and has room for `room` more.
    static std::shared_ptr<KV2Buffer> output(uint64_t frame, uint64_t flags = 0, uint32_t room = 16) {
        auto buffer = std::make_shared<KV2Buffer>(DmaBuffer::Allocate(4096));
        buffer->linear()->setRange(buffer->linear()->capacity() - room - 2, 2);
        std::ranges::copy(Bytes{0xA, 0xB}, buffer->linear()->content().begin());
        buffer->setInputIndex(frame);
        buffer->setFlags(flags);
        return buffer;
    }

    Bytes appendTo(const std::shared_ptr<KV2Buffer>& buffer, KV2Status expected = KV2_OK) {
        EXPECT_EQ(mUtils.appendRPUmetadata(buffer), expected);
        const auto content = buffer->linear()->content();
        return {content.begin(), content.end()};
    }

    LogCapture mLog;
    const std::string mName = "dv_0";
    KV2DVUtils mUtils{"encoder", "video/raw", "video/dolby-vision", mName};
};

TEST_F(DolbyVision, ProfileIsSetOnceAndNamesItsBaseCodec) {
    EXPECT_TRUE(mUtils.isDolbyVision());
    EXPECT_FALSE(KV2DVUtils("decoder", "video/dolby-vision2", "video/raw", mName).isDolbyVision());

    EXPECT_EQ(mUtils.setProfileLevel(C2Config::PROFILE_DV_HE_04, C2Config::LEVEL_DV_MAIN_1), KV2_NOT_FOUND);
    EXPECT_EQ(mUtils.setProfileLevel(C2Config::PROFILE_DV_AV_09, C2Config::LEVEL_DV_MAIN_1), KV2_OK);
    EXPECT_EQ(mUtils.setProfileLevel(C2Config::PROFILE_DV_HE_08, C2Config::LEVEL_DV_MAIN_1), KV2_BAD_STATE);
    EXPECT_EQ(mUtils.baseMediaType(), "video/avc");
    EXPECT_EQ(mUtils.baseProfile(), 0x5004U);
}

TEST_F(DolbyVision, AForgottenProfileMakesRoomForAnother) {
    ASSERT_EQ(mUtils.setProfileLevel(C2Config::PROFILE_DV_AV_09, C2Config::LEVEL_DV_MAIN_1), KV2_OK);
    mUtils.forgetProfileLevel();
    EXPECT_EQ(mUtils.profile(), C2Config::PROFILE_UNUSED);
    EXPECT_EQ(mUtils.baseMediaType(), "");

    EXPECT_EQ(mUtils.setProfileLevel(C2Config::PROFILE_DV_HE_08, C2Config::LEVEL_DV_MAIN_2), KV2_OK);
    EXPECT_EQ(mUtils.baseMediaType(), "video/hevc");
    EXPECT_EQ(mUtils.baseProfile(), 0x6001U);
    EXPECT_EQ(mUtils.level(), C2Config::LEVEL_DV_MAIN_2);
}

TEST_F(DolbyVision, ProfilesAndLevelsAreWhatBothTargetAndDeviceAllow) {
    EXPECT_THAT(KV2DVUtils::getSupportedLevels({0x6103}), IsEmpty());
    {
        ScopedTargetSpec target(R"({"dolbyVision": {"8": {"mainTier": 7, "highTier": 0}}})");
        EXPECT_THAT(KV2DVUtils::getSupportedLevels({0x6006}), ElementsAre(0x8000, 0x8001, 0x8002, 0x8003, 0x8004));
        EXPECT_TRUE(mLog.contains("Invlaid level ID 0"));
    }
    ScopedTargetSpec target(R"({"dolbyVision": {"10": {"mainTier": 1, "highTier": 1},
        "6": {"mainTier": 1, "highTier": 1}, "5": {"mainTier": 2, "highTier": 9}}})");
    EXPECT_THAT(KV2DVUtils::getSupportedLevels({0x6101, 0x6007}), ElementsAre(0x8000, 0x8001, 0x8100, 0x8101));
    EXPECT_THAT(KV2DVUtils::getSupportedProfiles(), ElementsAre(0x8005, 0x800A));
    EXPECT_TRUE(mLog.contains("Unsupported profile ID 6"));
}

TEST_F(DolbyVision, OnlyOneWellFormedRpuIsStoredPerFrame) {
    EXPECT_EQ(mUtils.storeRPUmetadata(1, nullptr), KV2_BAD_VALUE);
    EXPECT_EQ(mUtils.storeRPUmetadata(1, C2Param::Make(0xD2011813, Bytes{0, 0, 0, 0})), KV2_BAD_VALUE);
    EXPECT_EQ(mUtils.storeRPUmetadata(1, C2Param::Make(0xC2011813, Bytes{1, 0, 0, 0})), KV2_BAD_VALUE);
    EXPECT_EQ(mUtils.storeRPUmetadata(1, C2Param::Make(0xC2011813, Bytes{0})), KV2_BAD_VALUE);
    EXPECT_EQ(mUtils.storeRPUmetadata(1, rpu({})), KV2_OK);
    EXPECT_EQ(mUtils.storeRPUmetadata(1, rpu({7})), KV2_BAD_VALUE);
    EXPECT_THAT(appendTo(output(1)), ElementsAre(0xA, 0xB));
}

TEST_F(DolbyVision, RpuFollowsEachOutputOfItsFrameIfItFits) {
    mUtils.storeRPUmetadata(1, rpu({1, 2, 3}));
    EXPECT_THAT(appendTo(output(1, BufferFlag::InputPending, 2), KV2_BAD_VALUE), ElementsAre(0xA, 0xB));
    EXPECT_THAT(appendTo(output(1, BufferFlag::InputPending, 3)), ElementsAre(0xA, 0xB, 1, 2, 3));
    EXPECT_THAT(appendTo(output(1)), ElementsAre(0xA, 0xB, 1, 2, 3));
    EXPECT_THAT(appendTo(output(1), KV2_BAD_VALUE), ElementsAre(0xA, 0xB));
    EXPECT_THAT(appendTo(output(KV2Buffer::kNoIndex)), ElementsAre(0xA, 0xB));
}

TEST_F(DolbyVision, FramesWithoutBitstreamLeaveNoRpuBehind) {
    const auto info = rpu({1});
    for (uint64_t frame = 0; frame < 4; ++frame) mUtils.storeRPUmetadata(frame, info);
    const auto stored = [&] { return info.use_count() - 1; };

    appendTo(output(0, BufferFlag::Empty | BufferFlag::InputPending));
    EXPECT_EQ(stored(), 4);
    EXPECT_THAT(appendTo(output(0, BufferFlag::Empty)), ElementsAre(0xA, 0xB));
    EXPECT_EQ(stored(), 3);
    mUtils.removeRPUmetadata(1);
    EXPECT_EQ(stored(), 2);
    mUtils.removeAllRPUmetadata();
    EXPECT_EQ(stored(), 0);
}

}  // namespace
}  // namespace kv2::test
