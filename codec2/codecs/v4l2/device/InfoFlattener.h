#pragma once

#include <memory>
#include <span>
#include <vector>

#include "KV2FileDump.h"
#include "KV2ImageConverter.h"
#include "KV2Log.h"
#include "KV2MetadataTranslator.h"
#include "KV2VendorParams.h"
#include "MetadataWriter.h"

namespace kv2 {

class BlockMap;

/// The writing half of KV2V4L2MetadataTranslator, which owns it and says which threads call it. The writers of
/// block maps are in FlattenRegions.cpp and FlattenSaliency.cpp.
class InfoFlattener {
public:
    /// One call's arguments, and what it found.
    struct Job {
        KV2MetadataTranslator::InfoMap& infos;
        const KV2MetadataTranslator::IndexSet* subscribed;
        std::vector<C2Param::Type>* skippedTypes;
        uint32_t* usedSize;
        const C2Info* failedInfo = nullptr;
    };

    InfoFlattener(const Logger& log, uint32_t instanceId);

    KV2Status flatten(std::span<uint8_t> buffer, Job& job);
    KV2Status flattenSuperFrame(std::span<uint8_t> buffer, Job& job, uint64_t frameCount, uint32_t frameStride);

private:
    using SaliencyInfo = C2VideoSaliencyROIMapInfo::output;

    /// The buffer being written, and the infos that go into it.
    struct Frame {
        MetadataWriter& out;
        const KV2MetadataTranslator::InfoMap& infos;
    };
    struct Writer;

    static const Writer* WriterFor(const C2Info& info);
    static size_t SlotsFor(const Job& job);

    /// Calls `kWrite` if the info is long enough for its type.
    template <class Info, auto kWrite>
    KV2Status checkAndWrite(const C2Info& info, const Frame& frame);
    KV2Status write(const C2Info& info, const Frame& frame, const Job& job);

    KV2Status writeHdrStatic(const C2StreamHdrStaticInfo::input& info, const Frame& frame);
    KV2Status writeHdr10Plus(const C2StreamHdr10PlusInfo::input& info, const Frame& frame);
    KV2Status writeHdrDynamic(const C2StreamHdrDynamicMetadataInfo::input& info, const Frame& frame);
    KV2Status writeNpxStats(const C2VideoNPXMetadataInfo::input& info, const Frame& frame);
    KV2Status writeBufferTag(const C2VideoBufferTagInfo::input& info, const Frame& frame);
    KV2Status writePictureType(const C2VideoPictureTypeInfo::input& info, const Frame& frame);
    KV2Status writeTranscoderStats(const C2VideoTranscoderStatsInfo::input& info, const Frame& frame);

    KV2Status writeQpMap(const C2VideoROIMapInfo::output& info, const Frame& frame);
    KV2Status writeBiasMap(const C2VideoROIMbmapInfo::input& info, const Frame& frame);
    KV2Status writeRegions(const C2VideoROIRegionInfo::input& info, const Frame& frame);
    void parseRoiRegions(std::span<const char> text, const C2VideoROIRegionInfoStruct& info, const BlockMap& map);

    KV2Status writeSaliency(const SaliencyInfo& info, const Frame& frame);
    KV2Status prepareConverter(const KV2ImageConverter::Format& from, const KV2ImageConverter::Format& to);

    const Logger& mLog;
    // Null unless metadata is being dumped.
    std::unique_ptr<KV2FileDump> mSaliencyDump;
    std::unique_ptr<KV2FileDump> mRoiDump;
    std::unique_ptr<KV2FileDump> mStatsDump;
    /// Null until a saliency map needs scaling.
    std::unique_ptr<KV2ImageConverter> mConverter;
};

}  // namespace kv2
