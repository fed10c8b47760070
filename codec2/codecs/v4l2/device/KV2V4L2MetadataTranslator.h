#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "C2Param.h"
#include "ComponentKind.h"
#include "KV2Log.h"
#include "KV2MetadataTranslator.h"

namespace kv2 {

class InfoFlattener;

/// Converts between Codec2 infos and the driver's metadata buffers.
///
/// A component makes one and shares it with its driver. It has no lock: `extract` runs under the driver's dispatch
/// lock, and the flattening operations, which share nothing with it, run on the thread that queues the frame. Only an
/// input's infos touch their state, and inputs are queued one at a time.
class KV2V4L2MetadataTranslator : public KV2MetadataTranslator {
public:
    KV2V4L2MetadataTranslator(ComponentKind kind, std::string instanceName, uint32_t instanceId, std::string mediaType);
    ~KV2V4L2MetadataTranslator() override;

    /// Writes the `subscribed` infos (all, if that is null) into a zeroed buffer, and stops at the first that fails:
    /// KV2_NO_MEMORY when it does not fit, KV2_CORRUPTED when it lacks data, KV2_CANNOT_DO when the driver cannot use
    /// it. KV2_ERROR without a buffer or infos, and when a saliency map cannot be scaled. Infos of a kind that the
    /// driver does not take are listed in `skippedTypes`.
    KV2Status flatten(uint8_t* buffer, uint32_t capacity, InfoMap& infos, const IndexSet* subscribed,
                      const InfoBuffers& infoBuffers, std::vector<C2Param::Type>* skippedTypes,
                      uint32_t* usedSize) override;

    /// Appends the `subscribed` infos (all, if that is null) of a buffer that the driver filled. KV2_NO_MEMORY when a
    /// payload lies outside the buffer, KV2_BAD_ARG when there is nothing to read from or to append to.
    KV2Status extract(const uint8_t* buffer, uint32_t capacity, const IndexSet* subscribed, InfoList* infos,
                      InfoBuffers* infoBuffers, bool inputSide) override;

    /// Flattens one buffer of `frameStride` bytes per sub-frame: all infos into the first, the buffer tag alone into
    /// the others. Each tag but the last says that the input is still pending.
    KV2Status flattenSuperFrame(uint8_t* buffer, uint32_t capacity, InfoMap& infos, const IndexSet* subscribed,
                                const InfoBuffers& infoBuffers, std::vector<C2Param::Type>* skippedTypes,
                                uint64_t frameCount, uint32_t frameStride, uint32_t* usedSize);

    /// As flatten and flattenSuperFrame, but an info that cannot be written is logged and removed from `infos`.
    /// They fail only when not even the buffer tag can be written.
    KV2Status flattenOrOmit(std::span<uint8_t> buffer, InfoMap& infos, const IndexSet* subscribed, uint32_t* usedSize);
    KV2Status flattenSuperFrameOrOmit(std::span<uint8_t> buffer, InfoMap& infos, const IndexSet* subscribed,
                                      uint64_t frameCount, uint32_t frameStride, uint32_t* usedSize);

    ComponentKind kind() const { return mKind; }

private:
    const ComponentKind mKind;
    uint32_t mExtractCounter = 0;  ///< guarded by the driver's dispatch lock
    const std::string mInstanceName;
    const std::string mMediaType;
    const Logger mLog;
    const std::unique_ptr<InfoFlattener> mFlattener;
};

}  // namespace kv2
