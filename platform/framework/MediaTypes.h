/*
 * Spells each media type once, as a compile-time string view of static text, so that a copy
 * allocates nothing and stays valid for the whole run.
 */
#pragma once

#include <string_view>

namespace kv2 {

inline constexpr std::string_view kMediaTypeRaw = "video/raw";
inline constexpr std::string_view kMediaTypeAvc = "video/avc";
inline constexpr std::string_view kMediaTypeHevc = "video/hevc";
inline constexpr std::string_view kMediaTypeVp9 = "video/x-vnd.on2.vp9";
inline constexpr std::string_view kMediaTypeAv1 = "video/av01";
inline constexpr std::string_view kMediaTypeHeic = "image/vnd.android.heic";
inline constexpr std::string_view kMediaTypeDolbyVision = "video/dolby-vision";

}  // namespace kv2
