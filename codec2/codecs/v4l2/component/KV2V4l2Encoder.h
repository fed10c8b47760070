#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KV2V4l2Codec.h"

namespace kv2 {

/// A component that encodes. It knows both sides when it starts, so start() brings up all four queues, and nothing
/// is rebuilt until stop(). See KV2V4l2Codec for owners and threads.
class KV2V4l2Encoder final : public KV2V4l2Codec {
public:
    KV2V4l2Encoder(const std::string& name, uint32_t id, const std::string& instanceName,
                   const std::string& codedMediaType, uint32_t variantFlags, std::shared_ptr<EventHandler> listener);
    ~KV2V4l2Encoder() override;

    KV2Status start() override;
    KV2Status stop() override;

private:
    KV2Status ensureBitstreamPool();
    KV2Status prepareQueues();
    KV2Status applyCropAndScaling();
    KV2Status readFormats(KV2PortProps& output);
    void prepareBitstreamPool(const KV2PortProps& output);
    KV2Status enableEncoderMetadata();
    KV2Status prepareInputQueue();
    KV2Status prepareOutputQueue(const KV2PortProps& output);
    /// Each buffer has room for the metadata of so many `frames`.
    KV2Status prepareMetaQueue(v4l2::PortType port, MetaBufferPool& metaPool,
                               std::unique_ptr<KV2LinearBufferPool> memory, uint64_t frames);
};

}  // namespace kv2
