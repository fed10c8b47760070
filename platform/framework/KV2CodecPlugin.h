// What a plug-in library shows to the host that loads it. Everything that came from a plug-in, buffers and events
// included, must be gone before it is unloaded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ComponentKind.h"
#include "KV2Codec.h"
#include "KV2Export.h"

namespace kv2 {

struct KV2CodecEntry {
    std::string name;
    ComponentKind kind;
    std::string inputMediaType;
    std::string outputMediaType;
    std::string shortName;  ///< begins the name of every instance
    uint32_t variantFlags;
    alignas(8) std::array<uint32_t, 10> hostOptions;
};

class KV2CodecFactory {
public:
    virtual ~KV2CodecFactory() = default;
    virtual KV2Status createCodec(uint32_t id, int32_t clientPid, uint32_t clientUid,
                                  const std::shared_ptr<EventHandler>& listener, std::unique_ptr<KV2Codec>* codec) = 0;
    virtual std::string name() const = 0;
};

class KV2CodecPlugin {
public:
    using SupportedCodec = std::tuple<std::string, KV2CodecEntry, std::unique_ptr<KV2CodecFactory>>;

    virtual ~KV2CodecPlugin() = default;
    virtual std::string name() const = 0;
    virtual uint32_t version() const = 0;
    virtual std::vector<SupportedCodec> getSupportedCodecs() = 0;
};

}  // namespace kv2

/// Every plug-in defines this. The caller owns the result.
extern "C" KV2_EXPORT kv2::KV2CodecPlugin* KV2Codec_GetPlugin();
