// Synthetic pictures and small real streams, made and judged in-process with plain libavcodec. Every function throws
// std::runtime_error when libavcodec refuses what it is asked.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace kv2::test {

using Bytes = std::vector<uint8_t>;

enum class VideoCodec { H264, Hevc, Vp9, Av1 };

/// Where a picture lies in an NV12 or P010 buffer.
struct SemiPlanarLayout {
    uint32_t bytesPerLine = 0;
    uint32_t chromaOffset = 0;
    uint32_t left = 0;  ///< in pixels
    uint32_t top = 0;
};

/// The visible rectangle of a 4:2:0 frame.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitDepth = 8;
    /// Y, U and V without padding; 10-bit samples are little-endian words with the value in the low bits.
    Bytes planes;

    /// Frame `index` of a smooth, moving clip in which no two frames and no two planes are alike.
    static Picture Synthetic(uint32_t width, uint32_t height, uint32_t index, uint32_t bitDepth = 8);
    /// Reads NV12, or P010 when the depth is 10.
    static Picture Read(std::span<const uint8_t> buffer, const SemiPlanarLayout& layout, uint32_t width,
                        uint32_t height, uint32_t bitDepth = 8);
    /// Writes NV12, or P010 when the depth is 10.
    void write(std::span<uint8_t> buffer, const SemiPlanarLayout& layout) const;

    bool operator==(const Picture&) const = default;
};

/// Size, depth and a hash: enough to tell from a failed comparison which frame went where.
std::ostream& operator<<(std::ostream& out, const Picture& picture);

/// In dB over all three planes, 100 for equal pictures and 0 for different sizes. The depths may differ.
double psnr(const Picture& a, const Picture& b);

struct StreamOptions {
    VideoCodec codec = VideoCodec::H264;
    uint32_t width = 128;  ///< odd only for VP9 and AV1
    uint32_t height = 96;
    uint32_t bitDepth = 8;
    uint32_t frames = 8;
    /// H.264 and HEVC: B-frames in a row. VP9 and AV1: not 0 allows hidden frames, which take some 20 frames to appear.
    uint32_t bFrames = 0;
    uint32_t keyInterval = 0;  ///< 0: the first frame is the only key frame
    uint32_t firstFrame = 0;   ///< where in the synthetic clip the stream begins
    bool chroma444 = false;    ///< a stream that the device cannot represent; it comes without `pictures`
    /// More options for the encoder, written as for the ffmpeg command: "color_primaries=bt2020;x265-params=a=1:b=2".
    std::string encoderOptions;
};

struct Packet {
    Bytes data;
    uint32_t displayIndex = 0;  ///< of the picture that it shows
    bool key = false;
};

struct Stream {
    VideoCodec codec = VideoCodec::H264;
    /// The parameter sets (AV1: the sequence header; VP9: nothing), to be sent as codec configuration. Key frames
    /// carry them too, so the packets also decode without it.
    Bytes header;
    std::vector<Packet> packets;    ///< in decoding order, one for each picture; H.264 and HEVC in Annex B form
    std::vector<Picture> pictures;  ///< in display order, as plain libavcodec decodes them

    /// Goes on with another stream of the same codec: a change in mid-stream.
    Stream& append(const Stream& next);
};

/// Encodes the synthetic clip.
Stream makeStream(const StreamOptions& options = {});

/// What plain libavcodec makes of a list of packets.
struct Decoded {
    std::vector<Picture> pictures;  ///< in display order
    /// A letter for each picture: 'K' for a key frame, otherwise 'I', 'P' or 'B'.
    std::string types;
    std::string profile;  ///< as ffprobe prints it: "Constrained Baseline", "High", "Main 10"
    int level = 0;        ///< as ffprobe prints it: 31 for H.264's level 3.1, 93 for HEVC's
    double frameRate = 0;
    /// As ffprobe prints them: "tv bt709 bt709 bt709" is range, primaries, transfer and matrix.
    std::string colour;
};

/// A packet may hold nothing but parameter sets. Any damage throws.
Decoded decodePackets(VideoCodec codec, const std::vector<Bytes>& packets);

}  // namespace kv2::test
