#include "KV2Codec.h"

#include "KV2FileDump.h"
#include "KV2Masks.h"

namespace kv2 {

KV2Codec::BufferPoolProvider::~BufferPoolProvider() = default;

std::unique_ptr<KV2LinearBufferPool> KV2Codec::BufferPoolProvider::requestLinearPool(uint64_t id) {
    return id == kLinearPoolId ? std::make_unique<KV2LinearBufferPool>() : nullptr;
}

std::unique_ptr<KV2GraphicBufferPool> KV2Codec::BufferPoolProvider::requestGraphicPool(uint64_t id) {
    return id == kGraphicPoolId ? std::make_unique<KV2GraphicBufferPool>() : nullptr;
}

KV2Codec::KV2Codec(std::string name, uint32_t id, std::string inputMediaType, std::string outputMediaType,
                   ComponentKind kind, uint32_t variantFlags, std::shared_ptr<EventHandler> listener)
    : mName(std::move(name)),
      mId(id),
      mInputMediaType(std::move(inputMediaType)),
      mOutputMediaType(std::move(outputMediaType)),
      mKind(kind),
      mVariantFlags(variantFlags),
      mListener(std::move(listener)),
      mFileLogger(readMask(gC2FileLogLevel) != 0 ? KV2FileLogger::Create(mName, id) : nullptr) {}

KV2Codec::~KV2Codec() = default;

std::shared_ptr<KV2MetadataTranslator> KV2Codec::getMetadataTranslator() {
    return std::make_shared<KV2MetadataTranslator>();
}

}  // namespace kv2
