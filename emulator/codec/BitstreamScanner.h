#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Libav.h"

namespace kv2::emulator {

/// What the first bytes of an input's units give away.
struct InputSummary {
    bool valid = false;       ///< it is made of this codec's units
    bool hasPicture = false;  ///< shown or hidden
    uint32_t shownPictures = 0;
    bool isKey = false;  ///< decoding can begin here
};

/// Reads from a decoder's inputs what libavcodec does not tell: how many pictures to expect of each, and the
/// parameter sets, which a fresh or flushed context needs again. Belongs to one decoder engine.
class BitstreamScanner {
public:
    explicit BitstreamScanner(AVCodecID codec);

    /// Also remembers the parameter sets among the bytes.
    InputSummary scan(std::span<const uint8_t> bytes);
    /// All that were seen, in an order in which a decoder can take them.
    std::vector<uint8_t> parameterSets() const;

    /// Whether an H.264 packet only completes the frame that the one before began. It must see every packet that the
    /// decoder sees.
    bool isSecondField(const AVPacket& packet);
    void forgetFirstField() { mFirstField = AV_PICTURE_STRUCTURE_UNKNOWN; }

private:
    struct ParameterSet {
        uint32_t type;
        std::vector<uint8_t> bytes;
    };

    InputSummary scanNalUnits(std::span<const uint8_t> bytes);
    InputSummary scanObus(std::span<const uint8_t> bytes);
    void remember(uint32_t type, std::span<const uint8_t> bytes);

    const AVCodecID mCodec;
    std::vector<ParameterSet> mParameterSets;  ///< by type, then by age
    bool mIsReducedStillPicture = false;       ///< AV1: frame headers leave out their first fields
    Parser mParser;
    CodecContext mParserContext;
    AVPictureStructure mFirstField = AV_PICTURE_STRUCTURE_UNKNOWN;
};

}  // namespace kv2::emulator
