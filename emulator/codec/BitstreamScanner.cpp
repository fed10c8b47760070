/*
 * Reads just enough of the compressed input to tell whether it is valid, whether it holds a
 * picture, how many pictures it shows and whether it starts with a key frame. scan picks the
 * syntax by codec: VP9 frames, AV1 OBUs or, for the rest, NAL units. Along the way it gathers the
 * parameter sets that parameterSets returns. These sets, the reduced still picture flag and the
 * pending first field outlive a call, so input has to come in stream order.
 */
#include "BitstreamScanner.h"

#include <algorithm>
#include <optional>

#include "NalUnits.h"

namespace kv2::emulator {
namespace {

using Bytes = std::span<const uint8_t>;

/// H.264 allows 256 picture parameter sets, more than any other kind.
constexpr std::ptrdiff_t kMaxSetsOfOneType = 256;

/// Most significant bit first; zeros past the end.
class BitReader {
public:
    explicit BitReader(Bytes bytes) : mBytes(bytes) {}

    // Holds 32 bits at most; with a larger count the first ones are shifted out. Since reading
    // past the end gives zeros, the callers need no length checks.
    uint32_t read(uint32_t count) {
        uint32_t value = 0;
        for (; count > 0; --count, ++mPosition) {
            const uint32_t byte = mPosition / 8 < mBytes.size() ? mBytes[mPosition / 8] : 0;
            value = value << 1 | (byte >> (7 - mPosition % 8) & 1);
        }
        return value;
    }
    bool flag() { return read(1) != 0; }
    void skip(uint32_t count) { mPosition += count; }

private:
    Bytes mBytes;
    size_t mPosition = 0;
};

// Both ends belong to the range.
struct TypeRange {
    uint32_t first;
    uint32_t last;

    bool contains(uint32_t type) const { return type >= first && type <= last; }
};

struct NalSyntax {
    uint32_t bitsBeforeType;
    uint32_t typeBits;
    TypeRange slices;
    TypeRange keySlices;
    TypeRange parameterSets;

    // Moves the reader on past the type. An H.264 header byte of 0x67 gives 7 after skipping 3
    // bits; an HEVC one of 0x40 gives 32 after skipping 1.
    uint32_t typeOf(BitReader& header) const {
        header.skip(bitsBeforeType);
        return header.read(typeBits);
    }
};
constexpr NalSyntax kH264Nal{3, 5, {1, 5}, {5, 5}, {7, 8}};
constexpr NalSyntax kHevcNal{1, 6, {0, 31}, {16, 23}, {32, 34}};

size_t countH264Pictures(Bytes bytes) {
    size_t pictures = 0;
    for (bytes = findStartCode(bytes); !bytes.empty(); bytes = findStartCode(afterStartCode(bytes))) {
        BitReader header(afterStartCode(bytes));
        const bool isSlice = kH264Nal.slices.contains(kH264Nal.typeOf(header));
        // The slice header opens with the number of its first macroblock, in a code that writes 0
        // as a single 1 bit. Further slices of the same picture start with a 0 bit and aren't
        // counted.
        const bool startsAtFirstMacroblock = header.flag();
        if (isSlice && startsAtFirstMacroblock) ++pictures;
    }
    return pictures;
}

/// False when it is no VP9 frame.
bool addVp9Frame(Bytes frame, InputSummary& summary) {
    constexpr uint32_t kFrameMarker = 2;
    constexpr uint32_t kProfileWithReservedBit = 3;
    BitReader header(frame);
    if (header.read(2) != kFrameMarker) return false;
    if (header.read(2) == kProfileWithReservedBit) header.skip(1);

    // The next bits are whether an existing frame is shown, the frame type (0 for a key frame) and
    // whether this frame is shown. The first ends the header when set, so the others are read only
    // if it is clear. The byte 0x82 is thus a shown key frame.
    const bool showsExisting = header.flag();
    const bool isKey = !showsExisting && !header.flag();
    if (showsExisting || header.flag()) ++summary.shownPictures;
    // The first frame decides for the whole input.
    if (!summary.hasPicture) summary.isKey = isKey;
    summary.hasPicture = true;
    return true;
}

/// A superframe ends with an index of its frames' sizes, which begins and ends with the same byte.
InputSummary scanVp9(Bytes bytes) {
    constexpr uint32_t kSuperframeMarker = 6;
    BitReader marker(bytes.last(1));
    const bool isMarked = marker.read(3) == kSuperframeMarker;
    const size_t sizeBytes = marker.read(2) + 1;
    // Three bits of marker, two for the bytes per size less one, three for the frames less one.
    // 0xC1 means two frames with sizes of one byte, and an index of 2 * 1 + 2 = 4 bytes.
    const size_t indexSize = (marker.read(3) + 1) * sizeBytes + 2;

    InputSummary summary;
    // A last byte may look like a marker by chance. Unless the index fits and its first byte
    // matches, the input is taken as one plain frame.
    if (!isMarked || indexSize > bytes.size() || bytes.last(indexSize).front() != bytes.back()) {
        summary.valid = addVp9Frame(bytes, summary);
        return summary;
    }
    Bytes frames = bytes.first(bytes.size() - indexSize);
    for (Bytes sizes = bytes.last(indexSize).subspan(1, indexSize - 2); !sizes.empty();
         sizes = sizes.subspan(sizeBytes)) {
        size_t size = 0;
        // Sizes are little-endian: 0x34 0x12 gives 4660.
        for (size_t i = 0; i < sizeBytes; ++i) size |= size_t{sizes[i]} << 8 * i;
        // A size beyond the remaining data discards the whole summary, including the frames
        // already counted.
        if (size > frames.size()) return {};
        // One readable frame is enough to make the input valid.
        summary.valid |= addVp9Frame(frames.first(size), summary);
        frames = frames.subspan(size);
    }
    return summary;
}

enum ObuType : uint32_t { kObuSequenceHeader = 1, kObuFrameHeader = 3, kObuFrame = 6 };

struct Obu {
    uint32_t type = 0;
    uint32_t spatialLayer = 0;
    Bytes whole;
    Bytes payload;
};

// Nothing when the forbidden first bit is set or the data ends before the OBU does.
std::optional<Obu> firstObu(Bytes bytes) {
    constexpr size_t kMaxSizeBytes = 8;
    BitReader header(bytes);
    if (header.flag()) return std::nullopt;
    Obu obu{.type = header.read(4)};
    const bool hasExtension = header.flag();
    const bool hasSize = header.flag();
    header.skip(1);
    if (hasExtension) {
        header.skip(3);
        obu.spatialLayer = header.read(2);
        header.skip(3);
    }
    size_t headerSize = hasExtension ? 2 : 1;
    uint64_t size = 0;
    // Seven bits per byte, the lowest group first, with the top bit telling that more follow: 0xAC
    // 0x02 is 44 + (2 << 7) = 300. Eight bytes give at most 56 bits, so the sum below can't
    // overflow.
    for (size_t i = 0, more = hasSize; more && i < kMaxSizeBytes; ++i, ++headerSize) {
        more = header.flag();
        size |= uint64_t{header.read(7)} << 7 * i;
    }
    if (headerSize + size > bytes.size()) return std::nullopt;
    // An OBU without a size field takes all that is left.
    obu.whole = hasSize ? bytes.first(headerSize + size) : bytes;
    obu.payload = obu.whole.subspan(headerSize);
    return obu;
}

void addAv1Frame(const Obu& obu, bool isReducedStillPicture, InputSummary& summary) {
    constexpr uint32_t kKeyFrame = 0;
    BitReader header(obu.payload);
    // A reduced still picture leaves these three fields out of its header and counts as a shown
    // key frame. Otherwise they are read in this order, and the last two only when no existing
    // frame is shown.
    const bool showsExisting = !isReducedStillPicture && header.flag();
    const bool isKey = isReducedStillPicture || (!showsExisting && header.read(2) == kKeyFrame);
    const bool isShown = isReducedStillPicture || showsExisting || header.flag();
    // The spatial layers of one moment give a single picture.
    if (isShown && (obu.spatialLayer == 0 || summary.shownPictures == 0)) ++summary.shownPictures;
    // The first frame decides, and a key frame that stays hidden doesn't count as one.
    if (!summary.hasPicture) summary.isKey = isKey && isShown;
    summary.hasPicture = true;
}

}  // namespace

BitstreamScanner::BitstreamScanner(AVCodecID codec) : mCodec(codec) {
    // Other codecs get no parser, and isSecondField then answers false for every packet.
    if (codec != AV_CODEC_ID_H264) return;
    mParserContext = newDecoderContext("h264", 1);
    mParser.reset(mParserContext ? av_parser_init(codec) : nullptr);
    // Each packet holds whole pictures, so the parser needn't wait for the next one to find the
    // end.
    if (mParser) mParser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
}

InputSummary BitstreamScanner::scan(Bytes bytes) {
    if (bytes.empty()) return {.valid = true};
    if (mCodec == AV_CODEC_ID_VP9) return scanVp9(bytes);
    return mCodec == AV_CODEC_ID_AV1 ? scanObus(bytes) : scanNalUnits(bytes);
}

// The sets come out sorted by type, as `remember` keeps them, so H.264 sequence sets (7) precede
// picture sets (8).
std::vector<uint8_t> BitstreamScanner::parameterSets() const {
    std::vector<uint8_t> bytes;
    for (const ParameterSet& set : mParameterSets) append(bytes, set.bytes);
    return bytes;
}

// Call once per packet, in order, because the answer depends on the packet before. A lone top
// field is remembered and answers false; a lone bottom field right after it answers true and
// clears the memory. Two fields of the same kind don't pair: the later one becomes the new first
// field.
bool BitstreamScanner::isSecondField(const AVPacket& packet) {
    if (!mParser) return false;
    uint8_t* unused = nullptr;
    int unusedSize = 0;
    av_parser_parse2(mParser.get(), mParserContext.get(), &unused, &unusedSize, packet.data, packet.size,
                     AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);

    const AVPictureStructure structure = mParser->picture_structure;
    const bool isField = structure == AV_PICTURE_STRUCTURE_TOP_FIELD || structure == AV_PICTURE_STRUCTURE_BOTTOM_FIELD;
    // A packet that already holds both fields counts two pictures and so is never half of a pair.
    const bool isLoneField = isField && countH264Pictures({packet.data, static_cast<size_t>(packet.size)}) < 2;
    const bool isSecond = isLoneField && mFirstField != AV_PICTURE_STRUCTURE_UNKNOWN && mFirstField != structure;
    mFirstField = isLoneField && !isSecond ? structure : AV_PICTURE_STRUCTURE_UNKNOWN;
    return isSecond;
}

InputSummary BitstreamScanner::scanNalUnits(Bytes bytes) {
    const NalSyntax& syntax = mCodec == AV_CODEC_ID_H264 ? kH264Nal : kHevcNal;
    bytes = findStartCode(bytes);
    const bool valid = !bytes.empty();
    while (!bytes.empty()) {
        BitReader header(afterStartCode(bytes));
        const uint32_t type = syntax.typeOf(header);
        // Parameter sets come ahead of the slices, so the bulk of the input is never searched.
        if (syntax.slices.contains(type)) {
            return {.valid = true, .hasPicture = true, .shownPictures = 1, .isKey = syntax.keySlices.contains(type)};
        }
        const Bytes rest = findStartCode(afterStartCode(bytes));
        // The set runs up to the next start code, or to the end of the input, and keeps its own
        // start code so that it can be joined to others.
        if (syntax.parameterSets.contains(type)) remember(type, bytes.first(bytes.size() - rest.size()));
        bytes = rest;
    }
    return {.valid = valid};
}

InputSummary BitstreamScanner::scanObus(Bytes bytes) {
    constexpr uint32_t kBitsBeforeReducedStillPicture = 4;
    InputSummary summary{.valid = true};
    while (!bytes.empty()) {
        const std::optional<Obu> obu = firstObu(bytes);
        if (!obu) {
            // The frames ahead of the damage may still be had, and something is lost in any case.
            summary.valid = summary.hasPicture;
            summary.shownPictures = std::max(summary.shownPictures, 1u);
            break;
        }
        if (obu->type == kObuSequenceHeader) {
            BitReader header(obu->payload);
            // Profile (3 bits) and still picture (1 bit) come ahead of the flag.
            header.skip(kBitsBeforeReducedStillPicture);
            mIsReducedStillPicture = header.flag();
            // Only the newest sequence header is kept; the flag above also applies to later inputs
            // that bring no header.
            mParameterSets = {{obu->type, {obu->whole.begin(), obu->whole.end()}}};
        } else if (obu->type == kObuFrame || obu->type == kObuFrameHeader) {
            addAv1Frame(*obu, mIsReducedStillPicture, summary);
        }
        // An OBU has at least its header byte, so the loop always moves on.
        bytes = bytes.subspan(obu->whole.size());
    }
    return summary;
}

/// Ids are not parsed: of two sets with the same id the younger comes later, and so replaces the older.
void BitstreamScanner::remember(uint32_t type, Bytes bytes) {
    // A set sent again moves to the end of its type and counts as the youngest.
    std::erase_if(mParameterSets, [&](const ParameterSet& set) { return std::ranges::equal(set.bytes, bytes); });
    // Searched anew for each use, because erasing and inserting invalidate iterators. The search
    // needs the list sorted by type, which inserting at the end of the type's range preserves.
    const auto sameType = [&] { return std::ranges::equal_range(mParameterSets, type, {}, &ParameterSet::type); };
    // A full type gives up its oldest set.
    if (std::ssize(sameType()) == kMaxSetsOfOneType) mParameterSets.erase(sameType().begin());
    mParameterSets.insert(sameType().end(), {type, {bytes.begin(), bytes.end()}});
}

}  // namespace kv2::emulator
