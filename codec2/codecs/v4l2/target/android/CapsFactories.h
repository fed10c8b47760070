#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "KV2ParamCapsHelper.h"
#include "KV2V4l2Caps.h"

namespace kv2 {

/// Makes one capability helper for a component; never null, but the helper may be unsupported. `caps` may be null,
/// and is not kept.
using CapsHelperFactory = std::shared_ptr<KV2ParamCapsHelper> (*)(const std::string& componentName,
                                                                  const std::string& inputMediaType,
                                                                  const std::string& outputMediaType,
                                                                  uint32_t variantFlags, ComponentKind kind,
                                                                  std::shared_ptr<KV2V4l2Caps> caps);

/// Every helper's factory, in the order in which they run. It is initialised as a constant.
extern const std::span<const CapsHelperFactory> kCapsFactories;

}  // namespace kv2
