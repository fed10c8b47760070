// The capability helpers of the parameters that name the codec beneath Dolby Vision.
#pragma once

#include "C2Config.h"
#include "CapsHelper.h"
#include "KV2VendorParams.h"

namespace kv2::caps::dv {

inline constexpr Logger kLog{.tag = "DVCaps", .module = kLogModuleCaps};

KV2_CAPS_HELPER(BaseMediaTypeInputHelper, C2VideoBaseMediaTypeSetting::input);
KV2_CAPS_HELPER(BaseMediaTypeOutputHelper, C2VideoBaseMediaTypeSetting::output);
KV2_CAPS_HELPER(BaseProfileLevelInputHelper, C2VideoBaseProfileLevelInfo::input);
KV2_CAPS_HELPER(BaseProfileLevelOutputHelper, C2VideoBaseProfileLevelInfo::output);

}  // namespace kv2::caps::dv
