// Real streams through the device's decoders, against what plain libavcodec makes of them.
#include <algorithm>
#include <random>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestStreams.h"
#include "V4l2Client.h"
#include "ZdrvFrameLayout.h"

namespace kv2::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using enum VideoCodec;

constexpr VideoCodec kAllCodecs[] = {H264, Hevc, Vp9, Av1};
// A timestamp is the tag times this, so the checks can work out which timestamp belongs to an
// output.
constexpr int64_t kFrameDuration = 1000;

/// A decoding session whose inputs are tagged 1, 2, 3 and so on.
class Decoder : public V4l2Client {
public:
    // The 320 x 240 set here differs from the sizes of the streams, so the decoder has to find the
    // real size and report it as a source change. Controls are set before start().
    explicit Decoder(VideoCodec codec, const std::vector<emulator::Control>& controls = {})
        : V4l2Client(kZdrvDecoderNode) {
        // Indexed by the codec, so the order has to be that of the VideoCodec values.
        constexpr uint32_t kFourccs[] = {V4L2_PIX_FMT_H264, V4L2_PIX_FMT_HEVC, V4L2_PIX_FMT_VP9, V4L2_PIX_FMT_AV1};
        EXPECT_EQ(setFormat(kIn, kFourccs[static_cast<size_t>(codec)], 320, 240), 0);
        for (const auto& [id, value] : controls) EXPECT_EQ(setControl(id, value), 0);
        start();
    }

    // Each input sent here takes the next tag. Codec configuration goes to feed() directly, so it
    // takes no tag from this count and is not among the inputs that must be answered.
    void send(const Bytes& bytes) {
        ++mLastTag;
        feed({.bytes = bytes, .tag = mLastTag, .timestamp = static_cast<int64_t>(mLastTag) * kFrameDuration});
    }

    void send(std::span<const Packet> packets) {
        for (const Packet& packet : packets) send(packet.data);
    }

    // The drain makes the decoder give out pictures that it still holds back for reordering, so
    // the outputs are complete on return.
    void decode(std::span<const Packet> packets) {
        send(packets);
        drain();
    }

    // Skips outputs without bytes, which answer an input that shows nothing. Size and depth can
    // change within a session, so each picture is read with the format and the visible rectangle
    // of its own output.
    std::vector<Picture> pictures() const {
        std::vector<Picture> shown;
        for (const Buffer& output : outputs) {
            if (output.bytes.empty()) continue;
            const v4l2_pix_format_mplane& format = output.format;
            const auto layout = v4l2::FrameLayout::Of(format.pixelformat, format.width, format.height);
            shown.push_back(Picture::Read(
                output.bytes, {layout.bytesPerLine, layout.chromaOffset, output.visible.left, output.visible.top},
                output.visible.width, output.visible.height, format.pixelformat == V4L2_PIX_FMT_P010 ? 10 : 8));
        }
        return shown;
    }

    // Tags are taken as they come, so a picture with more to follow from the same input still has
    // kTagInputPending set.
    std::vector<uint64_t> shownTags() const {
        std::vector<uint64_t> tags;
        for (const Buffer& output : outputs) {
            if (!output.bytes.empty()) tags.push_back(output.tag);
        }
        return tags;
    }

    /// Of the inputs and outputs that are flagged ERROR.
    std::set<uint64_t> damagedTags() const {
        std::set<uint64_t> tags;
        // Damage can show on either side: on the input when it is returned, or on the output that
        // carries its tag.
        for (const auto* buffers : {&returnedInputs, &outputs}) {
            for (const Buffer& buffer : *buffers) {
                if (buffer.flags & V4L2_BUF_FLAG_ERROR) tags.insert(buffer.tag);
            }
        }
        return tags;
    }

    // An input is answered either by its return with the ERROR flag or by an output with its tag.
    // The pending bit makes a different tag, so the earlier pictures of an input do not add to the
    // count, and its last one is the answer.
    void expectEveryInputAnsweredOnce() const {
        std::multiset<uint64_t> answers;
        for (const Buffer& input : returnedInputs) {
            if (input.flags & V4L2_BUF_FLAG_ERROR) answers.insert(input.tag);
        }
        for (const Buffer& output : outputs) {
            answers.insert(output.tag);
            // The bit is masked out because the timestamp follows from the plain tag.
            EXPECT_EQ(output.timestamp, (output.tag & ~v4l2::kTagInputPending) * kFrameDuration);
        }
        for (uint64_t tag = 1; tag <= mLastTag; ++tag) EXPECT_EQ(answers.count(tag), 1u) << "tag " << tag;
    }

private:
    uint64_t mLastTag = 0;
};

/// Writes H.264 that no encoder at hand makes: 16x32 pictures of raw macroblocks, as frames or fields, in any order,
/// with nothing said about reordering.
class RawH264Writer {
public:
    enum class Part { Frame, TopField, BottomField };

    // Slice() has to write its fields with the widths that these sets declare, such as four bits
    // for the frame number and eight for the display order, so the two must change together.
    static Bytes ParameterSets() {
        return {0, 0, 0, 1, 0x67, 0x4D, 0x00, 0x1E, 0xE5, 0x6C, 0x90, 0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
    }

    /// Every sample of the picture is `shade`.
    static Bytes Slice(uint32_t frameNumber, uint32_t displayOrder, Part part, uint8_t shade) {
        // The second field of the first frame is not an IDR picture, although it shares frame
        // number 0. Frame numbers have to stay below 16 and display orders below 256 to fit their
        // fields.
        const bool isIdr = frameNumber == 0 && part != Part::BottomField;
        RawH264Writer out;
        // The start code, then the NAL header: type 5 for an IDR picture and 1 for others, both
        // marked as used for reference.
        out.mBytes = {0, 0, 0, 1, static_cast<uint8_t>(isIdr ? 0x65 : 0x61)};
        out.put(0b1'0001000'1, 9);  // from the first macroblock, an I slice, parameter set 0
        out.put(frameNumber, 4);
        out.put(part != Part::Frame, 1);
        // This bit exists in fields alone; written for a frame, it would shift all that follows.
        if (part != Part::Frame) out.put(part == Part::BottomField, 1);
        // The id of the IDR picture, 0, which is the single bit 1 in Exp-Golomb code.
        if (isIdr) out.put(1, 1);
        out.put(displayOrder, 8);
        // An IDR picture has two marking flags and others have one, zero in both cases. The 1 at
        // the end is a QP change of 0 in Exp-Golomb code.
        out.put(1, isIdr ? 3 : 2);  // plain reference marking, no change of QP
        // A frame of 16 x 32 has two macroblocks; a field has half the rows and thus one.
        for (int macroblock = part == Part::Frame ? 2 : 1; macroblock > 0; --macroblock) {
            // Type 25 in Exp-Golomb code: four zeros, then 25 + 1 = 26 in binary.
            out.put(0b0000'11010, 9);  // I_PCM
            // The samples start on a byte boundary, and the unused bits before it stay zero. There
            // are 256 for luma and twice 64 for chroma. Nothing escapes runs of zeros, so a shade
            // of 0 would produce false start codes.
            out.mBytes.insert(out.mBytes.end(), 384, shade);
            // Makes the next bit open a new byte instead of being merged into the last sample.
            out.mFreeBits = 0;
        }
        // The stop bit that ends the slice. The zeros that must follow it are already in the byte.
        out.put(1, 1);
        return out.mBytes;
    }

private:
    // Appends the lowest `bits` bits of the value, the highest of them first. mFreeBits counts the
    // unused low bits of the last byte: at 0 a zero byte is added, the count becomes 7 and the bit
    // lands at the top.
    void put(uint32_t value, uint32_t bits) {
        while (bits-- > 0) {
            if (mFreeBits == 0) mBytes.push_back(0);
            mFreeBits = (mFreeBits + 7) % 8;
            mBytes.back() |= (value >> bits & 1) << mFreeBits;
        }
    }

    Bytes mBytes;
    uint32_t mFreeBits = 0;
};

/// The frames of a VP9 superframe, or the packet itself.
std::vector<Bytes> splitSuperframe(const Bytes& packet) {
    // The last byte describes the index: 110 as a marker, two bits for the bytes per size less
    // one, three for the number of frames less one. For example, 0xC9 is 110 01 001, which is two
    // frames with sizes of two bytes.
    const size_t frames = (packet.back() & 7) + 1;
    const size_t sizeBytes = (packet.back() >> 3 & 3) + 1;
    if (packet.back() >> 5 != 6) return {packet};
    std::vector<Bytes> split;
    auto data = packet.begin();
    // The index is the describing byte, the sizes, and that byte again. Going back from the last
    // byte by the length of all sizes lands on the first. Sizes are little-endian and in the order
    // of the frames.
    for (auto index = packet.end() - 1 - frames * sizeBytes; split.size() < frames;) {
        size_t size = 0;
        for (size_t i = 0; i < sizeBytes; ++i) size |= *index++ << 8 * i;
        split.emplace_back(data, data + size);
        data += size;
    }
    return split;
}

class CodecDecoderTest : public ::testing::Test {
    // As a member, the emulated device exists before a test body opens its decoder and outlives
    // it, and each test gets a new one.
    emulator::Scope mDevice{emulator::EngineKind::Codec};
};

TEST_F(CodecDecoderTest, GivesTheExactPicturesInDisplayOrder) {
    const StreamOptions kStreams[] = {
        {.codec = H264, .bFrames = 2},
        {.codec = H264, .width = 130, .height = 70, .bitDepth = 10, .bFrames = 2},
        {.codec = H264, .encoderOptions = "x264-params=crop-rect=6,4,2,8"},
        {.codec = H264, .frames = 1},
        {.codec = Hevc, .width = 130, .height = 70, .bFrames = 3},
        {.codec = Hevc, .bitDepth = 10, .frames = 1},
        {.codec = Vp9, .width = 67, .height = 35, .frames = 24, .bFrames = 1},
        {.codec = Vp9, .width = 9, .height = 7, .bitDepth = 10},
        {.codec = Av1, .width = 67, .height = 35, .bitDepth = 10, .frames = 20, .bFrames = 1},
        {.codec = Av1, .frames = 1},
    };
    for (const StreamOptions& options : kStreams) {
        SCOPED_TRACE(&options - kStreams);
        const Stream stream = makeStream(options);
        Decoder decoder(options.codec);
        decoder.decode(stream.packets);

        EXPECT_EQ(decoder.pictures(), stream.pictures);
        std::vector<uint64_t> tags(options.frames);
        // Tags count in decoding order, but outputs come in display order. If packets 0, 1 and 2
        // are shown at positions 0, 2 and 1, the expected tags are 1, 3 and 2.
        for (size_t i = 0; i < options.frames; ++i) tags.at(stream.packets.at(i).displayIndex) = i + 1;
        EXPECT_EQ(decoder.shownTags(), tags);
        EXPECT_EQ(decoder.sourceChanges, 1);
        EXPECT_THAT(decoder.damagedTags(), IsEmpty());
        decoder.expectEveryInputAnsweredOnce();
    }
}

// With B-frames the picture itself may be held back, but its size and depth are known. The event
// must therefore come without a second packet or a drain.
TEST_F(CodecDecoderTest, FirstPictureAloneRaisesTheSourceChange) {
    for (const VideoCodec codec : kAllCodecs) {
        const Stream stream = makeStream({.codec = codec, .width = 130, .height = 70, .bitDepth = 10, .bFrames = 2});
        Decoder decoder(codec);
        decoder.send(stream.packets[0].data);
        decoder.pumpUntil([&] { return decoder.sourceChanges == 1; });
        EXPECT_EQ(decoder.visible(), (emulator::Rect{0, 0, 130, 70}));
        EXPECT_EQ(decoder.format(kOut).pixelformat, V4L2_PIX_FMT_P010);
    }
}

// The second part differs from the first in size, the third from the second in depth alone. With
// the change at the start that makes three, and the pictures held back at each of them must still
// come out.
TEST_F(CodecDecoderTest, FollowsChangesOfSizeAndDepth) {
    for (const VideoCodec codec : kAllCodecs) {
        Stream stream = makeStream({.codec = codec, .frames = 5, .bFrames = 2});
        stream.append(makeStream({.codec = codec, .width = 160, .height = 64, .frames = 1}));
        stream.append(makeStream({.codec = codec, .width = 160, .height = 64, .bitDepth = 10, .bFrames = 2}));
        Decoder decoder(codec);
        decoder.decode(stream.packets);
        EXPECT_EQ(decoder.pictures(), stream.pictures);
        EXPECT_EQ(decoder.sourceChanges, 3);
    }
}

// Both parts are coded at 128 x 96. The crop takes 6, 4, 2 and 8 off the left, top, right and
// bottom, which leaves 120 x 84 at (6, 4).
TEST_F(CodecDecoderTest, FollowsAChangeOfCropAlone) {
    Stream stream = makeStream({.bFrames = 2});
    stream.append(makeStream({.bFrames = 2, .encoderOptions = "x264-params=crop-rect=6,4,2,8"}));
    Decoder decoder(H264);
    decoder.decode(stream.packets);
    EXPECT_EQ(decoder.pictures(), stream.pictures);
    EXPECT_EQ(decoder.visible(), (emulator::Rect{6, 4, 120, 84}));
}

TEST_F(CodecDecoderTest, KeepsCodecConfigurationAcrossAFlush) {
    for (const VideoCodec codec : {H264, Hevc, Av1}) {
        Stream stream = makeStream({.codec = codec});
        // The first packet is left with its picture alone. An AV1 packet begins with a delimiter of two bytes.
        Bytes& first = stream.packets[0].data;
        // The header's last four bytes show where it ends within the first packet, and everything
        // up to there is removed, apart from AV1's delimiter. After that the decoder can know the
        // configuration from the separate input alone.
        const auto found = std::ranges::search(first, std::span(stream.header).last(4));
        ASSERT_FALSE(found.empty());
        first.erase(first.begin() + (codec == Av1 ? 2 : 0), found.end());
        if (codec == Av1) stream.header.insert(stream.header.begin(), {0x81, 0x00, 0x0C, 0x00});

        Decoder decoder(codec);
        decoder.feed({.bytes = stream.header, .codecConfig = true});
        decoder.send(std::span(stream.packets).first(5));
        // Six are the configuration and the five packets, so the decoder has taken in all of them
        // before the flush.
        decoder.pumpUntil([&] { return decoder.returnedInputs.size() == 6; });
        decoder.flush();
        decoder.decode(stream.packets);
        // Pictures that came out before the flush would appear twice. They have tags 1 to 5, while
        // the second pass is tagged from 6 on.
        std::erase_if(decoder.outputs, [](const V4l2Client::Buffer& output) { return output.tag <= 5; });
        EXPECT_EQ(decoder.pictures(), stream.pictures);
    }
}

// Key frames are six packets apart, so packets 2 and 7 follow right after a drain without being
// key frames. They decode correctly only if the pictures from before the drain are still there to
// refer to.
TEST_F(CodecDecoderTest, KeepsItsReferencePicturesAcrossADrain) {
    for (const VideoCodec codec : kAllCodecs) {
        const Stream stream = makeStream({.codec = codec, .frames = 9, .keyInterval = 6});
        Decoder decoder(codec);
        for (const auto& [first, count] : {std::pair{0, 2}, {2, 4}, {6, 1}, {7, 2}}) {
            decoder.decode(std::span(stream.packets).subspan(first, count));
        }
        EXPECT_EQ(decoder.pictures(), stream.pictures);
        decoder.expectEveryInputAnsweredOnce();
    }
}

// Each superframe is taken apart, so a frame that is not shown becomes an input of its own. It has
// no picture to give, yet its tag must come back, and an output without bytes brings it.
TEST_F(CodecDecoderTest, AnswersAHiddenFrameWithAnEmptyOutput) {
    const Stream stream = makeStream({.codec = Vp9, .frames = 24, .bFrames = 1});
    Decoder decoder(Vp9);
    for (const Packet& packet : stream.packets) {
        for (const Bytes& frame : splitSuperframe(packet.data)) decoder.send(frame);
    }
    decoder.drain();
    EXPECT_GT(decoder.outputs.size(), stream.pictures.size());
    EXPECT_EQ(decoder.pictures(), stream.pictures);
    EXPECT_THAT(decoder.damagedTags(), IsEmpty());
    decoder.expectEveryInputAnsweredOnce();
}

TEST_F(CodecDecoderTest, MarksAllButTheLastPictureOfAnInputPending) {
    const Stream stream = makeStream({.codec = Vp9, .frames = 3});
    Bytes superframe;
    // The index begins and ends with 0xC9, which says two frames with sizes of two bytes, low byte
    // first. Each packet must therefore be shorter than 65536 bytes.
    Bytes index{0xC9};
    for (const Packet& packet : std::span(stream.packets).last(2)) {
        superframe.insert(superframe.end(), packet.data.begin(), packet.data.end());
        index.push_back(packet.data.size() % 256);
        index.push_back(packet.data.size() / 256);
    }
    index.push_back(0xC9);
    superframe.insert(superframe.end(), index.begin(), index.end());

    Decoder decoder(Vp9);
    decoder.send(stream.packets[0].data);
    decoder.send(superframe);
    decoder.drain();
    EXPECT_EQ(decoder.pictures(), stream.pictures);
    // The superframe is input 2. Its first picture carries the pending bit, which says that more
    // will follow, and its last the plain tag.
    EXPECT_THAT(decoder.shownTags(), ElementsAre(1, 2 | v4l2::kTagInputPending, 2));
}

TEST_F(CodecDecoderTest, WeavesFieldsFromSeparateInputs) {
    using enum RawH264Writer::Part;
    Decoder decoder(H264);
    decoder.feed({.bytes = RawH264Writer::ParameterSets(), .codecConfig = true});
    for (uint32_t frame = 0; frame < 3; ++frame) {
        decoder.send(RawH264Writer::Slice(frame, 2 * frame, TopField, 10 + frame));
        decoder.send(RawH264Writer::Slice(frame, 2 * frame + 1, BottomField, 20 + frame));
    }
    decoder.drain();

    // A woven frame takes the tag of its first field. The second fields, 2, 4 and 6, must be
    // answered too, and since nothing is flagged below, that has to be by outputs without bytes.
    ASSERT_THAT(decoder.shownTags(), ElementsAre(1, 3, 5));
    const Picture last = decoder.pictures().back();
    // Rows alternate between the fields: the first sample is the top field's 10 + 2, and the one a
    // row further down the bottom field's 20 + 2.
    EXPECT_EQ(last.planes[0], 12);
    EXPECT_EQ(last.planes[last.width], 22);
    EXPECT_THAT(decoder.damagedTags(), IsEmpty());
    decoder.expectEveryInputAnsweredOnce();
}

// The first three pictures arrive in order, but then display order 8 comes before 6. A decoder
// that gave out 8 at once would have no place left for 6, so it has to hold pictures back without
// being told to.
TEST_F(CodecDecoderTest, LosesNothingToReorderingThatTheStreamDoesNotAnnounce) {
    Decoder decoder(H264);
    decoder.feed({.bytes = RawH264Writer::ParameterSets(), .codecConfig = true});
    uint32_t frame = 0;
    for (const uint32_t displayOrder : {0, 2, 4, 8, 6}) {
        decoder.send(RawH264Writer::Slice(frame++, displayOrder, RawH264Writer::Part::Frame, 50));
    }
    decoder.drain();
    EXPECT_THAT(decoder.shownTags(), ElementsAre(1, 2, 3, 5, 4));
}

// The next packet is sent only when the picture is out, and there is no drain. A decoder that
// waited for more input would never satisfy the wait.
TEST_F(CodecDecoderTest, LowLatencyGivesEachPictureBeforeTheNextInput) {
    for (const VideoCodec codec : kAllCodecs) {
        const Stream stream = makeStream({.codec = codec, .frames = 3});
        Decoder decoder(codec, {{V4L2_CID_MPEG_ZDRV_LOWLATENCY_REQUEST, 1}});
        for (const Packet& packet : stream.packets) {
            decoder.send(packet.data);
            decoder.pumpUntil([&] { return decoder.outputs.size() == packet.displayIndex + 1; });
        }
        EXPECT_EQ(decoder.pictures(), stream.pictures);
    }
}

TEST_F(CodecDecoderTest, ReportsColourHdrAndReorderDepth) {
    // The option string gives green, blue, red and the white point, then maximum and minimum
    // luminance. The payload keeps that order, with 16 bits for each coordinate and 32 for each
    // luminance, low byte first: 10000000 is 0x00989680.
    const Stream stream = makeStream(
        {.codec = Hevc,
         .bitDepth = 10,
         .bFrames = 1,
         .encoderOptions = "color_primaries=bt2020;color_trc=smpte2084;colorspace=bt2020nc;color_range=pc;"
                           "x265-params=master-display=G(1,2)B(3,4)R(5,6)WP(7,8)L(10000000,50):max-cll=1000,400"});
    constexpr int32_t kWithOutputs = v4l2::kMetaOn | v4l2::kMetaReturnedWithOutputs;
    Decoder decoder(Hevc, {{V4L2_CID_MPEG_ZDRV_METADATA_MASTERING_DISPLAY, kWithOutputs},
                           {V4L2_CID_MPEG_ZDRV_METADATA_CONTENT_LIGHT_LEVEL, kWithOutputs},
                           {V4L2_CID_MPEG_ZDRV_METADATA_MAX_NUM_REORDER_FRAMES, kWithOutputs}});
    decoder.decode(stream.packets);

    const V4l2Client::Buffer& output = decoder.outputs.at(0);
    // A missing payload becomes empty bytes, so the comparison fails instead of reading through
    // null.
    const auto bytesOf = [&](uint32_t type) { return output.payload(type) ? output.payload(type)->bytes : Bytes{}; };
    EXPECT_EQ(bytesOf(v4l2::METADATA_SEI_MASTERING_DISPLAY_COLOUR),
              (Bytes{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 0x80, 0x96, 0x98, 0, 50, 0, 0, 0}));
    // The average, 400 = 0x0190, stands before the maximum, 1000 = 0x03E8.
    EXPECT_EQ(bytesOf(v4l2::METADATA_SEI_CONTENT_LIGHT_LEVEL), (Bytes{0x90, 0x01, 0xE8, 0x03}));
    // The depth of 1 sits in the upper half of the word.
    EXPECT_EQ(bytesOf(v4l2::METADATA_MAX_NUM_REORDER_FRAMES), (Bytes{0, 0, 1, 0}));
    EXPECT_EQ(output.format.colorspace, V4L2_COLORSPACE_BT2020);
    EXPECT_EQ(output.format.xfer_func, V4L2_XFER_FUNC_SMPTE2084);
    EXPECT_EQ(output.format.ycbcr_enc, V4L2_YCBCR_ENC_BT2020);
    EXPECT_EQ(output.format.quantization, V4L2_QUANTIZATION_FULL_RANGE);
}

TEST_F(CodecDecoderTest, FlagsWhatItCannotRepresentAndGoesOn) {
    const StreamOptions kUnsupported[] = {
        {.codec = H264, .frames = 2, .chroma444 = true},
        {.codec = Hevc, .bitDepth = 12, .frames = 2},
        {.codec = Vp9, .frames = 2, .chroma444 = true},
        {.codec = Av1, .bitDepth = 12, .frames = 2},
    };
    for (const StreamOptions& options : kUnsupported) {
        const Stream bad = makeStream(options);
        const Stream good = makeStream({.codec = options.codec, .frames = 2});
        Decoder decoder(options.codec);
        // Each stream has two packets, so tags 1, 2, 5 and 6 are the unsupported ones. The second
        // round shows that they are also refused once a usable format is in place, and that
        // decoding still recovers afterwards.
        for (const Stream* stream : {&bad, &good, &bad, &good}) decoder.send(stream->packets);
        decoder.drain();
        EXPECT_THAT(decoder.damagedTags(), ElementsAre(1, 2, 5, 6));
        EXPECT_THAT(decoder.shownTags(), ElementsAre(3, 4, 7, 8));
        decoder.expectEveryInputAnsweredOnce();
    }
}

TEST_F(CodecDecoderTest, FlagsATruncatedPictureThatIsReordered) {
    Stream stream = makeStream({.frames = 10, .bFrames = 2});
    // Packet 4 has tag 5. What is left of its picture is still given out, but flagged, so there
    // are ten pictures all the same.
    stream.packets[4].data.resize(stream.packets[4].data.size() / 2);
    Decoder decoder(H264);
    decoder.decode(stream.packets);
    EXPECT_THAT(decoder.damagedTags(), ElementsAre(5));
    EXPECT_EQ(decoder.pictures().size(), 10u);
}

TEST_F(CodecDecoderTest, GivesUpALostPictureWithoutADrain) {
    Stream stream = makeStream({.width = 32, .height = 32, .frames = 120, .bFrames = 1});
    // A B-frame whose slice header names a parameter set that does not exist.
    stream.packets[2].data = {0, 0, 0, 1, 0x01, 0x9C, 0x4F, 0xFF};
    Decoder decoder(H264);
    // No picture can come for the replaced packet, which has tag 3. The 117 packets behind it must
    // be enough for the decoder to stop waiting and flag it.
    decoder.send(stream.packets);
    decoder.pumpUntil([&] { return decoder.damagedTags().contains(3); });
}

TEST_F(CodecDecoderTest, AnswersEveryInputOfADamagedStreamAndRecovers) {
    // The fixed seed gives the same damage in each run.
    std::mt19937 random(1);
    for (const VideoCodec codec : kAllCodecs) {
        const Stream stream = makeStream({.codec = codec, .bFrames = 2});
        Decoder decoder(codec);
        decoder.send(Bytes(100, 0xFF));
        for (int round = 0; round < 6; ++round) {
            // Takes copies, because the intact packets are needed again for the recovery below.
            for (Packet packet : stream.packets) {
                // At least one byte is left, so the next line does not divide by zero.
                if (random() % 4 == 0) packet.data.resize(1 + random() % packet.data.size());
                if (random() % 4 == 0) packet.data[random() % packet.data.size()] = static_cast<uint8_t>(random());
                decoder.send(packet.data);
            }
        }
        decoder.drain();
        EXPECT_TRUE(decoder.damagedTags().contains(1));

        // Counted after the drain, so the pictures behind this position come from the intact
        // stream alone.
        const size_t earlier = decoder.pictures().size();
        decoder.decode(stream.packets);
        const std::vector<Picture> pictures = decoder.pictures();
        EXPECT_EQ(std::vector(pictures.begin() + earlier, pictures.end()), stream.pictures);
        decoder.expectEveryInputAnsweredOnce();
    }
}

}  // namespace
}  // namespace kv2::test
