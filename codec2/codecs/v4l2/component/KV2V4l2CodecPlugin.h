#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KV2CodecPlugin.h"

namespace kv2 {

/// Every codec of this library, whatever the target has.
const std::vector<KV2CodecEntry>& GetKV2V4L2CodecEntries();

/// What KV2Codec_GetPlugin gives the host, which owns it. It has no state, so any thread may call it.
class KV2V4l2CodecPlugin final : public KV2CodecPlugin {
public:
    std::string name() const override { return "kv2_v4l2"; }
    uint32_t version() const override { return 0; }
    /// Those that the target description lists, or all if it lists none.
    std::vector<SupportedCodec> getSupportedCodecs() override;
};

}  // namespace kv2
