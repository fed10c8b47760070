#include "DebugString.h"

#include "C2Config.h"
#include "KV2Utils.h"

namespace kv2 {
namespace {

const char* kindName(C2Param::Kind kind) {
    switch (kind) {
        case C2Param::Kind::Tuning: return "tuning";
        case C2Param::Kind::Setting: return "setting";
        case C2Param::Kind::Info: return "info";
    }
    return "struct";
}

}  // namespace

std::string DebugString::C2Param(uint32_t index) {
    const ::C2Param::Index parts = index;
    const char* port = parts.forInput() ? "input" : parts.forOutput() ? "output" : "global";
    return formatText("%s-%s(%#x)", port, kindName(parts.kind()), parts.key());
}

const char* KV2ColorHsi::AsString(const C2HdrStaticMetadataStruct& info, std::string& text) {
    const auto& display = info.mastering;
    text = formatText(
        "R(%.4f,%.4f) G(%.4f,%.4f) B(%.4f,%.4f) W(%.4f,%.4f) luminance %.4f-%.4f maxCLL %.0f maxFALL %.0f",
        display.red.x, display.red.y, display.green.x, display.green.y, display.blue.x, display.blue.y, display.white.x,
        display.white.y, display.minLuminance, display.maxLuminance, info.maxCll, info.maxFall);
    return text.c_str();
}

}  // namespace kv2
