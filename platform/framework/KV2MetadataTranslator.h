#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "C2Param.h"
#include "KV2Status.h"

/// Information too large for an info. No component here takes or gives any.
class C2InfoBuffer;

namespace kv2 {

/// Converts between infos and a device's metadata buffers. This base knows no format, and refuses both ways.
class KV2MetadataTranslator {
public:
    using InfoMap = std::unordered_map<uint32_t, std::shared_ptr<C2Info>>;  ///< by core index
    using InfoList = std::vector<std::shared_ptr<C2Info>>;
    using InfoBuffers = std::vector<std::shared_ptr<C2InfoBuffer>>;
    using IndexSet = std::set<C2Param::Index>;

    virtual ~KV2MetadataTranslator() = default;

    /// Writes those of `infos` that are `subscribed` (null: all). The last two arguments may be null.
    virtual KV2Status flatten(uint8_t* /*buffer*/, uint32_t /*capacity*/, InfoMap& /*infos*/,
                              const IndexSet* /*subscribed*/, const InfoBuffers& /*infoBuffers*/,
                              std::vector<C2Param::Type>* /*skippedTypes*/, uint32_t* /*usedSize*/) {
        return KV2_CANNOT_DO;
    }

    /// Appends to `infos` those that are `subscribed` (null: all).
    virtual KV2Status extract(const uint8_t* /*buffer*/, uint32_t /*capacity*/, const IndexSet* /*subscribed*/,
                              InfoList* /*infos*/, InfoBuffers* /*infoBuffers*/, bool /*inputSide*/) {
        return KV2_CORRUPTED;
    }
};

}  // namespace kv2
