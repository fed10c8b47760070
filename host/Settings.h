// Parameters as text. A setting is `NAME.FIELD=VALUE`, where a nested field is a path and the only field of a parameter
// may be left out, or `0xINDEX=HEX`, the bytes after the header.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ParameterInterface.h"

namespace kv2::host {

/// The parameter's current value with the setting written into it. Throws Failure for an unknown parameter or field,
/// and for a malformed value.
std::unique_ptr<C2Param> parseSetting(const ParameterInterface& parameters, std::string_view setting);

// Each throws Failure when the setter refuses.
void applySetting(ParameterInterface& parameters, const C2Param& value);
void applySetting(ParameterInterface& parameters, std::string_view setting);

/// The current value as "width=640 height=480", with the fields named as settings name them.
std::string describeValue(const ParameterInterface& parameters, const Parameter& parameter);

std::string toHex(std::span<const uint8_t> bytes);
/// "0xd2001000"
std::string indexText(uint32_t index);

}  // namespace kv2::host
