#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Configuration.h"
#include "KV2Codec.h"
#include "KV2DVUtils.h"
#include "KV2Log.h"
#include "KV2V4l2Driver.h"
#include "MediaTypes.h"
#include "OutputPools.h"
#include "PendingUpdates.h"

namespace kv2 {

class KV2V4l2Codec;

/// One call of configureV2, as its passes and handlers see it: the list, the record of failures, and what they need
/// of the component. It lives on the stack of the calling thread, which holds the component's `mConfigureLock`.
class ConfigureCall {
public:
    /// Without `failures` they are only logged.
    ConfigureCall(KV2V4l2Codec& component, const ParamVector& list, std::vector<uint32_t>* failures);

    // These pick from the list, and pass over entries that are null or too short. "OfKey" means of any kind and port.
    template <class Param>
    const Param* first() const {
        return find<Param>(Param::From);
    }
    template <class Param>
    const Param* firstOfKey() const {
        return find<Param>(Param::FromKey);
    }
    template <class Param>
    const Param* lastOfKey() const {
        const Param* last = nullptr;
        for (const auto& param : params) {
            if (const Param* typed = Param::FromKey(param.get())) last = typed;
        }
        return last;
    }
    template <class Param, class Visit>
    void forEach(const Visit& visit) const {
        for (const auto& param : params) {
            if (const Param* typed = Param::From(param.get())) visit(*typed);
        }
    }

    /// The failures from now on are those of `param`.
    void blame(const C2Param& param) { mBlamedKey = param.index().key(); }
    /// Records a failure and logs its error line. The call goes on.
    [[gnu::format(printf, 2, 3)]] void fail(const char* format, ...);
    void check(KV2Status status, const char* failure) {
        if (status != KV2_OK) fail("%s", failure);
    }
    /// For a parameter whose size does not suit its type.
    void refuseSize(const C2Param& param);

    bool isEncoder() const;
    bool isSecureVariant() const;
    bool isCodedAs(std::string_view mediaType) const;
    /// A queue streams: the session runs, and the device's codec is fixed until it stops.
    bool isStreaming() const;
    /// What the device codes, which under Dolby Vision is the base codec.
    v4l2::CompressedFmt codec() const;
    /// Null unless the configuration is to be written to a file.
    KV2FileLogger* fileLog() const;
    /// Null before init.
    KV2Codec::BufferPoolProvider* poolProvider() const;

    // The component's operations of the same names.
    KV2Status earlyConfigure();
    KV2Status enableLastFlagEvent();
    KV2Status decideDriverColorFormat();
    KV2Status getV4L2PixFormat(uint32_t format, v4l2::PixFmtV4L2* out) const;
    void mapColorAspectsToV4L2(const C2ColorAspectsStruct& aspects, v4l2::ColorAspects::Primaries* primaries,
                               v4l2::ColorAspects::Transfer* transfer, v4l2::ColorAspects::Matrix* matrix,
                               v4l2::ColorAspects::Range* range) const;

    const ParamVector& params;
    const Logger& log;
    KV2V4l2Driver& driver;
    Configuration& config;
    PendingUpdates& pendingUpdates;
    OutputPools& outputPools;
    KV2DVUtils& dolbyVision;

private:
    template <class Param>
    const Param* find(const Param* (*view)(const C2Param*)) const {
        for (const auto& param : params) {
            if (const Param* typed = view(param.get())) return typed;
        }
        return nullptr;
    }

    KV2V4l2Codec& mComponent;
    std::vector<uint32_t>* const mFailures;
    uint32_t mBlamedKey = 0;
};

}  // namespace kv2
