#pragma once

#include <memory>
#include <optional>
#include <span>

#include "ByteView.h"
#include "KV2Log.h"
#include "KV2MetadataTranslator.h"
#include "KV2VendorParams.h"
#include "ZdrvMetadata.h"

namespace kv2 {

/// One pass over one metadata buffer, which turns its payloads into infos.
class InfoExtractor {
public:
    struct Options {
        const KV2MetadataTranslator::IndexSet* subscribed;  ///< null: every info
        bool inputSide;
        bool isAv1;
        uint32_t extractCounter;  ///< numbers the buffer
    };

    InfoExtractor(const Logger& log, ByteView buffer, const Options& options, KV2MetadataTranslator::InfoList& infos)
        : mLog(log), mBuffer(buffer), mOptions(options), mInfos(infos) {}

    KV2Status run();

private:
    /// A payload that lies inside the buffer and is as long as its type needs.
    struct Payload {
        const v4l2::MetaPayloadHeader& header;
        ByteView view;

        template <class T = uint32_t>
        T as() const {
            return view.read<T>().value_or(T{});
        }
    };
    struct Reader;

    static const Reader* ReaderFor(v4l2::MetadataType type);

    KV2Status visit(const v4l2::MetaPayloadHeader& header);
    bool wants(C2Param::Index index) const;
    void startSharedInfo(v4l2::MetadataType type);
    void appendSharedInfos();

    template <class Info>
    const Info& append(const typename Info::Struct& fields);
    void logBytes(const char* label, std::span<const uint8_t> bytes) const;

    void readFrameResolution(const Payload& payload);
    void readMaxNumReorderFrames(const Payload& payload);
    void readLtrDetails(const Payload& payload);
    void readSequenceHeader(const Payload& payload);
    void readMisr(const Payload& payload);
    void readInterlace(const Payload& payload);
    void readTimestamp(const Payload& payload);
    void readConcealedMbCount(const Payload& payload);
    void readHistogram(const Payload& payload);
    void readPictureType(const Payload& payload);
    void readMasteringDisplay(const Payload& payload);
    void readContentLightLevel(const Payload& payload);
    void readHdr10Plus(const Payload& payload);
    void readDolbyRpu(const Payload& payload);
    void readBufferTag(const Payload& payload);
    void readSubFrameOutput(const Payload& payload);
    void readEncoderQp(const Payload& payload);
    void readDecoderQp(const Payload& payload);
    void readDpbTagList(const Payload& payload);
    void readFences(const Payload& payload);
    void readTranscoderStats(const Payload& payload);

    const Logger& mLog;
    const ByteView mBuffer;
    const Options mOptions;
    KV2MetadataTranslator::InfoList& mInfos;

    // Several payloads share each of these, so they are appended last.
    std::optional<C2VideoBufferTagStruct> mTags;
    std::unique_ptr<C2VideoMISRInfo::output> mMisr;
    size_t mMisrUsed = 0;
    std::optional<C2HdrStaticMetadataStruct> mHdrStatic;
};

}  // namespace kv2
