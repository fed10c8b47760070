// Texts for the log.
#pragma once

#include <cstdint>
#include <string>

struct C2HdrStaticMetadataStruct;

namespace kv2 {

namespace DebugString {
/// For instance "output-info(0x1000)".
std::string C2Param(uint32_t index);
}  // namespace DebugString

namespace KV2ColorHsi {
/// Writes to `text` and returns its characters.
const char* AsString(const C2HdrStaticMetadataStruct& info, std::string& text);
}  // namespace KV2ColorHsi

}  // namespace kv2
