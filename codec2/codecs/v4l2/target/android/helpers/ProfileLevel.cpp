// Profile and level: of the stream, and of the codec beneath a Dolby Vision stream.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CapsCommon.h"
#include "KV2DVUtils.h"

namespace kv2::caps {

using BaseInputMediaType = C2VideoBaseMediaTypeSetting::input;
using InputMediaType = C2PortMediaTypeSetting::input;
using InputProfileLevel = C2StreamProfileLevelInfo::input;
using OutputMediaType = C2PortMediaTypeSetting::output;
using OutputProfileLevel = C2StreamProfileLevelInfo::output;

namespace standard {

namespace {

struct ProfilesAndLevels {
    std::vector<uint32_t> profiles{C2Config::PROFILE_UNUSED};
    std::vector<uint32_t> levels{C2Config::LEVEL_UNUSED};
    VideoProfileType defaultProfile{};
};

}  // namespace

static ProfilesAndLevels queryProfilesAndLevels(const Component& component, const char* helper) {
    ProfilesAndLevels found;
    if (component.driver != nullptr) {
        found.profiles.clear();
        found.levels.clear();
        if (component.driver->querySupportedProfiles(component.kind, &found.profiles, &found.defaultProfile) != 0) {
            KV2_LOGE(kLog, "%s: querySupportedProfiles() failed", helper);
        }
        if (component.driver->querySupportedLevels(&found.levels) != 0) {
            KV2_LOGE(kLog, "%s: querySupportedLevels() failed", helper);
        }
    }
    if (component.isDolbyVision()) {
        found.profiles = KV2DVUtils::getSupportedProfiles();
        found.levels = KV2DVUtils::getSupportedLevels(found.levels);
    }

    KV2_LOGV(kLog, "%s: Profiles", helper);
    for (uint32_t profile : found.profiles) KV2_LOGV(kLog, "        %s", Str(VideoProfileType{profile}));
    KV2_LOGV(kLog, "%s: Levels", helper);
    for (uint32_t level : found.levels) KV2_LOGV(kLog, "        %s", Str(VideoLevelType{level}));
    return found;
}

constexpr auto ProfileLevelInputSetter = acceptAnyValue;

void ProfileLevelInputHelper::declare(const Component& component) {
    if (!component.isDecoder()) return;
    const ProfilesAndLevels found = queryProfilesAndLevels(component, kIdentity.className);
    offer("coded.pl")
        .defaultValue({static_cast<C2Config::profile_t>(found.defaultProfile)})
        .field(&Param::profile, oneOf(found.profiles))
        .field(&Param::level, oneOf(found.levels))
        .setter(ProfileLevelInputSetter);
}

static C2R ProfileLevelOutputSetter(bool, const C2P<OutputProfileLevel>& old, C2P<OutputProfileLevel>& me) {
    KV2_LOGD(kLog, "ProfileLevelOutputSetter called %s", Str(static_cast<VideoProfileType>(me->profile)));
    if (me.holdsSupportedValue(me->profile)) return C2_OK;
    me->profile = old->profile;
    return KV2_FAIL(kLog, me.badValue(me->profile), "requested profile is not supported");
}

void ProfileLevelOutputHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const ProfilesAndLevels found = queryProfilesAndLevels(component, kIdentity.className);
    offer("coded.pl")
        .defaultValue({static_cast<C2Config::profile_t>(found.defaultProfile)})
        .field(&Param::profile, oneOf(found.profiles))
        .field(&Param::level, oneOf(found.levels))
        .hostFlags(kSendDefault)
        .setter(ProfileLevelOutputSetter);
}

}  // namespace standard

namespace dv {

constexpr size_t kBaseMediaTypeCapacity = 100;

/// As much as fits with a terminator.
static void copyText(std::string_view text, std::span<char> area) {
    if (area.empty()) return;
    const size_t length = text.copy(area.data(), std::min(area.size(), kBaseMediaTypeCapacity) - 1);
    area[length] = '\0';
}

static std::array<char, kBaseMediaTypeCapacity> paddedText(std::string_view text) {
    std::array<char, kBaseMediaTypeCapacity> area{};
    copyText(text, area);
    return area;
}

/// Any stream but Dolby Vision is its own base. Nothing for a Dolby Vision profile that has no base codec.
static std::optional<KV2DVUtils::BaseCodecInfo> baseCodecOf(std::string_view mediaType,
                                                            const C2ProfileLevelStruct& coded) {
    if (mediaType != kMediaTypeDolbyVision) return {{std::string(mediaType), coded.profile, coded.level}};
    KV2DVUtils::BaseCodecInfo base;
    if (KV2DVUtils::mapToBaseCodecInfo(coded.profile, coded.level, &base) != KV2_OK) return std::nullopt;
    return base;
}

/// A raw port has no `coded` profile.
static C2R deriveMediaType(const char* setter, std::span<char> area, std::string_view portType,
                           const C2ProfileLevelStruct* coded = nullptr) {
    const auto base =
        coded != nullptr ? baseCodecOf(portType, *coded) : KV2DVUtils::BaseCodecInfo{std::string(portType)};
    if (base) copyText(base->mediaType, area);
    KV2_LOGV(kLog, "%s %s", setter, std::string(boundedText(area)).c_str());
    return base ? C2_OK : C2_BAD_STATE;
}

static C2R BaseMediaTypeDecInputSetter(bool, C2P<BaseInputMediaType>& me, const C2P<InputMediaType>& type,
                                       const C2P<InputProfileLevel>& coded) {
    return deriveMediaType(__func__, me->elements(), textOf(type), &coded->fields());
}

static C2R BaseMediaTypeEncInputSetter(bool, C2P<BaseInputMediaType>& me, const C2P<InputMediaType>& type) {
    return deriveMediaType(__func__, me->elements(), textOf(type));
}

void BaseMediaTypeInputHelper::declare(const Component& component) {
    offer("input.base-media-type", kHidden | kInternal)
        .defaultElements(paddedText(component.inputMediaType))
        .supports(any())
        .derivesInRoomOfDefault();
    if (component.isDecoder()) {
        setter(BaseMediaTypeDecInputSetter);
    } else {
        setter(BaseMediaTypeEncInputSetter);
    }
}

static C2R BaseMediaTypeDecOutputSetter(bool, C2P<BaseOutputMediaType>& me, const C2P<OutputMediaType>& type) {
    return deriveMediaType(__func__, me->elements(), textOf(type));
}

static C2R BaseMediaTypeEncOutputSetter(bool, C2P<BaseOutputMediaType>& me, const C2P<OutputMediaType>& type,
                                        const C2P<OutputProfileLevel>& coded) {
    return deriveMediaType(__func__, me->elements(), textOf(type), &coded->fields());
}

void BaseMediaTypeOutputHelper::declare(const Component& component) {
    offer("output.base-media-type", kHidden | kInternal)
        .defaultElements(paddedText(component.outputMediaType))
        .supports(any())
        .derivesInRoomOfDefault();
    if (component.isDecoder()) {
        setter(BaseMediaTypeDecOutputSetter);
    } else {
        setter(BaseMediaTypeEncOutputSetter);
    }
}

static C2R deriveProfileLevel(const char* setter, C2ProfileLevelStruct& me, std::string_view portType,
                              const C2ProfileLevelStruct& coded) {
    const auto base = baseCodecOf(portType, coded);
    if (base) me = {C2Config::profile_t{base->profile}, C2Config::level_t{base->level}};
    KV2_LOGV(kLog, "%s profile %x level %x", setter, me.profile, me.level);
    return base ? C2_OK : C2_BAD_STATE;
}

static C2R BaseProfileLevelInputSetter(bool, C2P<C2VideoBaseProfileLevelInfo::input>& me,
                                       const C2P<InputMediaType>& type, const C2P<InputProfileLevel>& coded) {
    return deriveProfileLevel(__func__, *me, textOf(type), *coded);
}

void BaseProfileLevelInputHelper::declare(const Component& component) {
    if (!component.isDecoder()) return;
    offer("coded.base-pl", kHidden | kInternal).supports(any()).setter(BaseProfileLevelInputSetter);
}

static C2R BaseProfileLevelOutputSetter(bool, C2P<BaseProfileLevel>& me, const C2P<OutputMediaType>& type,
                                        const C2P<OutputProfileLevel>& coded) {
    return deriveProfileLevel(__func__, *me, textOf(type), *coded);
}

void BaseProfileLevelOutputHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("coded.base-pl", kHidden | kInternal).supports(any()).setter(BaseProfileLevelOutputSetter);
}

}  // namespace dv

}  // namespace kv2::caps
