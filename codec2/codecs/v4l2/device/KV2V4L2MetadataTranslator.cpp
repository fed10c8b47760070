#include "KV2V4L2MetadataTranslator.h"

#include <algorithm>
#include <limits>

#include "DebugString.h"
#include "InfoExtractor.h"
#include "InfoFlattener.h"
#include "KV2Utils.h"
#include "MediaTypes.h"

namespace kv2 {
namespace {

std::span<uint8_t> bytesAt(uint8_t* buffer, uint32_t capacity) {
    return {buffer, buffer != nullptr ? capacity : 0};
}

bool isExpendable(const C2Info* info) {
    return info != nullptr && info->index().key() != C2VideoBufferTagInfo::input::kKey;
}

/// The info that failed or, when there was no room for the table or the buffer tag, the largest of the others.
const C2Info* infoToOmit(const InfoFlattener::Job& job, KV2Status status) {
    if (isExpendable(job.failedInfo)) return job.failedInfo;
    if (status != KV2_NO_MEMORY) return nullptr;
    const C2Info* largest = nullptr;
    for (const auto& [key, info] : job.infos) {
        if (isExpendable(info.get()) && (largest == nullptr || info->size() > largest->size())) largest = info.get();
    }
    return largest;
}

template <class Attempt>
KV2Status omitUntilWritten(const Logger& log, std::span<uint8_t> buffer, InfoFlattener::Job& job, Attempt attempt) {
    for (KV2Status status = attempt(); status != KV2_OK; status = attempt()) {
        const C2Info* omitted = infoToOmit(job, status);
        if (omitted == nullptr) return status;
        KV2_LOGE(log, "Leaving out metadata %s, error %d", DebugString::C2Param(omitted->index()).c_str(), status);
        std::erase_if(job.infos, [omitted](const auto& entry) { return entry.second.get() == omitted; });
        job.failedInfo = nullptr;
        std::ranges::fill(buffer, uint8_t{0});
    }
    return KV2_OK;
}

}  // namespace

KV2V4L2MetadataTranslator::KV2V4L2MetadataTranslator(ComponentKind kind, std::string instanceName, uint32_t instanceId,
                                                     std::string mediaType)
    : mKind(kind),
      mInstanceName(std::move(instanceName)),
      mMediaType(std::move(mediaType)),
      mLog{"KV2V4L2MetadataTranslator", mInstanceName.c_str()},
      mFlattener(std::make_unique<InfoFlattener>(mLog, instanceId)) {}

KV2V4L2MetadataTranslator::~KV2V4L2MetadataTranslator() = default;

KV2Status KV2V4L2MetadataTranslator::flatten(uint8_t* buffer, uint32_t capacity, InfoMap& infos,
                                             const IndexSet* subscribed, const InfoBuffers& /*infoBuffers*/,
                                             std::vector<C2Param::Type>* skippedTypes, uint32_t* usedSize) {
    InfoFlattener::Job job{infos, subscribed, skippedTypes, usedSize};
    return mFlattener->flatten(bytesAt(buffer, capacity), job);
}

KV2Status KV2V4L2MetadataTranslator::extract(const uint8_t* buffer, uint32_t capacity, const IndexSet* subscribed,
                                             InfoList* infos, InfoBuffers* /*infoBuffers*/, bool inputSide) {
    constexpr size_t kHeadersOfOnePayload = sizeof(v4l2::MetaBufferHeader) + sizeof(v4l2::MetaPayloadHeader);
    if (buffer == nullptr || infos == nullptr || capacity <= kHeadersOfOnePayload) return KV2_BAD_ARG;

    mExtractCounter = (mExtractCounter + 1) % std::numeric_limits<uint32_t>::max();
    const InfoExtractor::Options options{subscribed, inputSide, equalsIgnoringCase(mMediaType, kMediaTypeAv1),
                                         mExtractCounter};
    return InfoExtractor(mLog, ByteView({buffer, capacity}), options, *infos).run();
}

KV2Status KV2V4L2MetadataTranslator::flattenSuperFrame(uint8_t* buffer, uint32_t capacity, InfoMap& infos,
                                                       const IndexSet* subscribed, const InfoBuffers& /*infoBuffers*/,
                                                       std::vector<C2Param::Type>* skippedTypes, uint64_t frameCount,
                                                       uint32_t frameStride, uint32_t* usedSize) {
    InfoFlattener::Job job{infos, subscribed, skippedTypes, usedSize};
    return mFlattener->flattenSuperFrame(bytesAt(buffer, capacity), job, frameCount, frameStride);
}

KV2Status KV2V4L2MetadataTranslator::flattenOrOmit(std::span<uint8_t> buffer, InfoMap& infos,
                                                   const IndexSet* subscribed, uint32_t* usedSize) {
    InfoFlattener::Job job{infos, subscribed, nullptr, usedSize};
    return omitUntilWritten(mLog, buffer, job, [&] { return mFlattener->flatten(buffer, job); });
}

KV2Status KV2V4L2MetadataTranslator::flattenSuperFrameOrOmit(std::span<uint8_t> buffer, InfoMap& infos,
                                                             const IndexSet* subscribed, uint64_t frameCount,
                                                             uint32_t frameStride, uint32_t* usedSize) {
    InfoFlattener::Job job{infos, subscribed, nullptr, usedSize};
    return omitUntilWritten(mLog, buffer, job,
                            [&] { return mFlattener->flattenSuperFrame(buffer, job, frameCount, frameStride); });
}

}  // namespace kv2
