// What configureV2 is made of: passes over the whole list, and tables from parameter type to handler.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "C2Param.h"
#include "ConfigureCall.h"
#include "KV2Status.h"

namespace kv2 {

/// A row of a table. Its handler is a function of a ConfigureCall and a typed parameter. One that can end the call
/// returns a status, the others return nothing.
struct ConfigureHandler {
    uint32_t key;
    KV2Status (*handle)(ConfigureCall& call, const C2Param& param);
};

template <class Result, class Param>
Param parameterOf(Result (*handler)(ConfigureCall&, const Param&));

/// A row for every kind and port of the handler's parameter.
template <auto kHandler>
constexpr ConfigureHandler onAny() {
    using Param = decltype(parameterOf(kHandler));
    return {Param::kKey, [](ConfigureCall& call, const C2Param& param) {
                const Param* typed = Param::FromKey(&param);
                if (typed == nullptr) {
                    call.refuseSize(param);
                } else if constexpr (std::is_void_v<decltype(kHandler(call, *typed))>) {
                    kHandler(call, *typed);
                } else {
                    return kHandler(call, *typed);
                }
                return KV2_OK;
            }};
}

/// Whether a parameter that was matched by its key also has the kind and port of the type that it is viewed as.
template <class Param>
bool hasOwnIndex(const Param& param) {
    return param.index().type() == Param::kIndex;
}

/// A row for exactly the handler's parameter. Its other kinds and ports are passed over.
template <auto kHandler>
constexpr ConfigureHandler on() {
    using Param = decltype(parameterOf(kHandler));
    return {Param::kKey, [](ConfigureCall& call, const C2Param& param) {
                return param.index().type() == Param::kIndex ? onAny<kHandler>().handle(call, param) : KV2_OK;
            }};
}

using ConfigureHandlers = std::span<const ConfigureHandler>;

ConfigureHandlers pictureHandlers();
ConfigureHandlers colorHandlers();
ConfigureHandlers poolHandlers();
ConfigureHandlers rateControlHandlers();
ConfigureHandlers codingHandlers();
ConfigureHandlers metadataHandlers();
ConfigureHandlers sessionHandlers();

/// 1 in 16.16 fixed point.
inline constexpr uint32_t kFixedPointOne = 1 << 16;

inline const char* enableText(bool enable) {
    return enable ? "Enable" : "Disable";
}

/// Fills `props` from the device, for the port that it names.
KV2Status readFormat(ConfigureCall& call, KV2PortProps& props);

/// Codec, formats and sizes, on which the handlers depend wherever they stand in the list.
KV2Status configureFormats(ConfigureCall& call);
/// Comes last, when the input's format and colour aspects are known.
void configureColorSpaceConversion(ConfigureCall& call);
/// For an HDR format, after the handlers: with the profile in force, whichever call brought that.
void configureHdr10Metadata(ConfigureCall& call);

}  // namespace kv2
