#include "KV2DVUtils.h"

#include <algorithm>

#include "C2Config.h"
#include "KV2Buffer.h"
#include "KV2Utils.h"
#include "LookupTable.h"
#include "MediaTypes.h"
#include "TargetSpec.h"

namespace kv2 {
namespace {

using RpuInfo = C2StreamHdrDynamicMetadataInfo::input;
using enum C2Config::profile_t;
using enum C2Config::level_t;

constexpr Logger kLog{"KV2V4l2DVUtils"};

struct BaseCodec {
    std::string_view mediaType;
    C2Config::profile_t profile;
};

constexpr auto kDVProfileToBaseCodecMap = makeTable<C2Config::profile_t, BaseCodec>({
    {PROFILE_DV_HE_05, {kMediaTypeHevc, PROFILE_HEVC_MAIN_10}},
    {PROFILE_DV_HE_08, {kMediaTypeHevc, PROFILE_HEVC_MAIN_10}},
    {PROFILE_DV_AV_09, {kMediaTypeAvc, PROFILE_AVC_HIGH}},
});

/// The highest Dolby Vision level of each tier.
struct TierLimits {
    uint32_t main = LEVEL_UNUSED;
    uint32_t high = LEVEL_UNUSED;
};

constexpr auto kBaseLevelToDVLevelMap = makeTable<uint32_t, TierLimits>({
    {LEVEL_HEVC_MAIN_4, {LEVEL_UNUSED, LEVEL_UNUSED}},
    {LEVEL_HEVC_MAIN_4_1, {LEVEL_DV_MAIN_5, LEVEL_UNUSED}},
    {LEVEL_HEVC_MAIN_5, {LEVEL_DV_MAIN_7, LEVEL_UNUSED}},
    {LEVEL_HEVC_MAIN_5_1, {LEVEL_DV_MAIN_9, LEVEL_UNUSED}},
    {LEVEL_HEVC_HIGH_4, {LEVEL_DV_MAIN_4, LEVEL_UNUSED}},
    {LEVEL_HEVC_HIGH_4_1, {LEVEL_DV_MAIN_5, LEVEL_DV_HIGH_2}},
    {LEVEL_HEVC_HIGH_5, {LEVEL_DV_MAIN_7, LEVEL_DV_HIGH_5}},
    {LEVEL_HEVC_HIGH_5_1, {LEVEL_DV_MAIN_9, LEVEL_DV_HIGH_9}},
});

/// By the numbers that a target description uses.
constexpr auto kProfileIds = makeTable<int, C2Config::profile_t>({
    {4, PROFILE_DV_HE_04},
    {5, PROFILE_DV_HE_05},
    {7, PROFILE_DV_HE_07},
    {8, PROFILE_DV_HE_08},
    {9, PROFILE_DV_AV_09},
    {10, PROFILE_DV_AV1_10},
});

uint32_t levelOfId(int id, C2Config::level_t firstOfTier) {
    constexpr int kLevelsPerTier = 9;
    if (id < 1 || id > kLevelsPerTier) return KV2_FAIL(kLog, LEVEL_UNUSED, "Invlaid level ID %u", id);
    return firstOfTier + id - 1;
}

TargetSpec::DVConfigs configuredProfiles() {
    const auto target = TargetSpec::Get();
    return target ? target->getDVConfigs() : TargetSpec::DVConfigs{};
}

/// A component has one list of levels, whatever the profile, so the most that any profile allows counts.
TierLimits configuredLimits() {
    TierLimits limits;
    for (const auto& [id, levels] : configuredProfiles()) {
        limits.main = std::max(limits.main, levelOfId(levels.mainTier, LEVEL_DV_MAIN_1));
        limits.high = std::max(limits.high, levelOfId(levels.highTier, LEVEL_DV_HIGH_1));
    }
    KV2_LOGD(kLog, "Configs: DV main tier level %u, high tier level %u", limits.main, limits.high);
    return limits;
}

TierLimits deviceLimits(const std::vector<uint32_t>& baseLevels) {
    TierLimits limits;
    for (const uint32_t level : baseLevels) {
        const TierLimits reached = kBaseLevelToDVLevelMap.find(level).value_or(TierLimits{});
        limits = {std::max(limits.main, reached.main), std::max(limits.high, reached.high)};
    }
    KV2_LOGD(kLog, "Device capabilities: DV main tier level %u, high tier level %u", limits.main, limits.high);
    return limits;
}

}  // namespace

KV2DVUtils::KV2DVUtils(const std::string& /*name*/, const std::string& inputMediaType,
                       const std::string& outputMediaType, const std::string& instanceName)
    : mIsDolbyVision(inputMediaType == kMediaTypeDolbyVision || outputMediaType == kMediaTypeDolbyVision),
      mLog{kLog.tag, instanceName.c_str()} {}

KV2Status KV2DVUtils::mapToBaseCodecInfo(C2Config::profile_t profile, C2Config::level_t level, BaseCodecInfo* out) {
    if (out == nullptr) return KV2_BAD_ARG;
    const auto base = kDVProfileToBaseCodecMap.find(profile);
    if (!base) return KV2_FAIL(kLog, KV2_NOT_FOUND, "Unsupported DV profile %u", profile);

    *out = {std::string(base->mediaType), base->profile, LEVEL_UNUSED};
    KV2_LOGD(kLog, "DV profile %u level %u -> base codec %s profile %u level %u", profile, level,
             out->mediaType.c_str(), out->profile, out->level);
    return KV2_OK;
}

std::vector<uint32_t> KV2DVUtils::getSupportedProfiles() {
    std::vector<uint32_t> profiles;
    for (const auto& [id, levels] : configuredProfiles()) {
        if (const auto profile = kProfileIds.find(id)) {
            profiles.push_back(*profile);
        } else {
            KV2_LOGE(kLog, "Unsupported profile ID %u", id);
        }
    }
    return profiles;
}

std::vector<uint32_t> KV2DVUtils::getSupportedLevels(const std::vector<uint32_t>& baseLevels) {
    const TierLimits configured = configuredLimits();
    const TierLimits device = deviceLimits(baseLevels);
    const TierLimits limits{std::min(configured.main, device.main), std::min(configured.high, device.high)};
    KV2_LOGD(kLog, "DV max main tier level %u, max high tier level %u", limits.main, limits.high);

    std::vector<uint32_t> levels;
    for (uint32_t level = LEVEL_DV_MAIN_1; level <= limits.main; ++level) levels.push_back(level);
    for (uint32_t level = LEVEL_DV_HIGH_1; level <= limits.high; ++level) levels.push_back(level);
    return levels;
}

KV2Status KV2DVUtils::setProfileLevel(C2Config::profile_t profile, C2Config::level_t level) {
    if (mProfile != PROFILE_UNUSED) return KV2_FAIL(mLog, KV2_BAD_STATE, "DV profile and level were already set");
    RETURN_IF_ERROR(mapToBaseCodecInfo(profile, level, &mBase));
    mProfile = profile;
    mLevel = level;
    return KV2_OK;
}

void KV2DVUtils::forgetProfileLevel() {
    mProfile = PROFILE_UNUSED;
    mLevel = LEVEL_UNUSED;
    mBase = {};
}

KV2Status KV2DVUtils::storeRPUmetadata(uint64_t frameIndex, std::shared_ptr<C2Info> info) {
    if (!info) return KV2_FAIL(mLog, KV2_BAD_VALUE, "NULL RPU metadata for frame %lu", frameIndex);
    const RpuInfo* rpu = info->index() == RpuInfo::kIndex ? RpuInfo::From(info.get()) : nullptr;
    if (rpu == nullptr) return KV2_FAIL(mLog, KV2_BAD_VALUE, "Invalid RPU metadata for frame %lu", frameIndex);
    if (rpu->type != KV2Config_compat::HDR_DYNAMIC_METADATA_TYPE_SMPTE_2094_10) {
        return KV2_FAIL(mLog, KV2_BAD_VALUE, "Invalid RPU metadata for type frame %lu, got type %d", frameIndex,
                        rpu->type);
    }

    MutexLock lock(mRpuLock);
    if (!mRpus.try_emplace(frameIndex, std::move(info)).second) {
        return KV2_FAIL(mLog, KV2_BAD_VALUE, "RPU metadata already present for frame %lu", frameIndex);
    }
    KV2_LOGD(mLog, "Stored RPU metadata size %d for frameId %lu", saturate<int>(rpu->elements().size()), frameIndex);
    return KV2_OK;
}

KV2Status KV2DVUtils::appendRPUmetadata(const std::shared_ptr<KV2Buffer>& buffer) {
    if (!buffer || buffer->linear() == nullptr) {
        return KV2_FAIL(mLog, KV2_BAD_VALUE, "Invalid buffer for appending DV RPU metadata!");
    }
    const uint64_t frameIndex = buffer->inputIndex();
    if (frameIndex == KV2Buffer::kNoIndex) {
        KV2_LOGW(mLog, "Invalid frame number %lu, not appending DV RPU metadata!", frameIndex);
        return KV2_OK;
    }

    const std::shared_ptr<C2Info> info = takeRpuFor(*buffer);
    if (buffer->has(BufferFlag::Empty)) {
        KV2_LOGW(mLog, "Empty output buffer for frame %lu, not appending DV RPU metadata!", frameIndex);
        return KV2_OK;
    }
    if (!info) return KV2_FAIL(mLog, KV2_BAD_VALUE, "No DV RPU metadata available for frame %lu", frameIndex);

    const RpuInfo* rpu = RpuInfo::From(info.get());
    if (!rpu) return KV2_FAIL(mLog, KV2_BAD_VALUE, "No valid DV RPU metadata available for frame %lu", frameIndex);
    return append(*buffer, rpu->elements());
}

void KV2DVUtils::removeRPUmetadata(uint64_t frameIndex) {
    MutexLock lock(mRpuLock);
    mRpus.erase(frameIndex);
}

void KV2DVUtils::removeAllRPUmetadata() {
    MutexLock lock(mRpuLock);
    mRpus.clear();
}

std::shared_ptr<C2Info> KV2DVUtils::takeRpuFor(const KV2Buffer& output) {
    MutexLock lock(mRpuLock);
    const auto entry = mRpus.find(output.inputIndex());
    if (entry == mRpus.end()) return nullptr;
    if (output.has(BufferFlag::InputPending)) return entry->second;
    return std::move(mRpus.extract(entry).mapped());
}

KV2Status KV2DVUtils::append(KV2Buffer& output, std::span<const uint8_t> rpu) const {
    KV2Buffer::Linear& block = *output.linear();
    const KV2Buffer::Mapping mapping = block.map();
    if (!mapping.valid()) return KV2_FAIL(mLog, KV2_BAD_VALUE, "Invalid buffer for appending DV RPU metadata!");

    const uint32_t oldSize = block.size();
    const auto rpuSize = static_cast<uint32_t>(rpu.size());
    const std::span<uint8_t> space = mapping.bytes().subspan(block.offset() + oldSize);
    if (rpuSize > space.size()) {
        return KV2_FAIL(mLog, KV2_BAD_VALUE,
                        "DV RPU metadata size (%d) is more than available space (%d) for frame %lu", rpuSize,
                        saturate<int>(space.size()), output.inputIndex());
    }

    memcpy_s(space.data(), space.size(), rpu.data(), rpu.size());
    if (const KV2Status status = block.setRange(block.offset(), oldSize + rpuSize); status != KV2_OK) {
        return KV2_FAIL(mLog, status, "Failed to set range to linear buffer, error = %d", status);
    }
    KV2_LOGD(mLog, "Appended RPU metadata for frameId %lu, origSize %u dvRPUmetadatasize %u newSize %u, bufCapacity %u",
             output.inputIndex(), oldSize, rpuSize, block.size(), block.capacity());
    return KV2_OK;
}

}  // namespace kv2
