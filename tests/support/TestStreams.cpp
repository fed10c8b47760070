/*
 * Makes the coded streams that tests feed to a codec, and the pictures to compare results with,
 * using libavcodec as the reference. Synthetic frames pass through a software encoder, and the
 * packets are then decoded again, so that a stream's pictures are what a decoder yields and not
 * the source from before the lossy coding. Pictures are held as packed planar 4:2:0; Read() and
 * write() convert from and to semi-planar buffers by one shared walk over the samples.
 */
#include "TestStreams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace kv2::test {
namespace {

constexpr int kFrameRate = 30;
// P010 keeps its 10 bits at the top of a 16-bit word, 16 - 10 = 6 bits up: 1023 is stored as
// 65472.
constexpr int kP010Shift = 6;
constexpr double kPsnrOfEquals = 100;

struct CodecTraits {
    const char* encoder;
    const char* decoder;
    const char* options;
};
// In the order of VideoCodec. One thread each: that keeps the streams the same from run to run.
constexpr std::array<CodecTraits, 4> kCodecs{{
    {"libx264", "h264", "preset=veryfast;crf=20;b_strategy=0;sc_threshold=0"},
    {"libx265", "hevc",
     "preset=ultrafast;crf=20;"
     "x265-params=log-level=none:pools=none:frame-threads=1:info=0:open-gop=0:b-adapt=0:scenecut=0:ctu=16"},
    {"libvpx-vp9", "vp9", "crf=25;b=0;cpu-used=4;auto-alt-ref=1"},
    {"libaom-av1", "libdav1d", "crf=25;b=0;cpu-used=6"},
}};

const CodecTraits& traitsOf(VideoCodec codec) {
    return kCodecs.at(static_cast<size_t>(codec));
}

struct Free {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
    void operator()(AVBSFContext* filter) const { av_bsf_free(&filter); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

void check(int result, const std::string& what) {
    if (result < 0) throw std::runtime_error("libavcodec: " + what + " failed with " + std::to_string(result));
}

/// False when there is nothing more to receive for now.
bool received(int result) {
    // EAGAIN asks for more input and EOF ends a drain; neither is an error, and other negative
    // results throw.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return false;
    check(result, "receiving");
    return true;
}

Owned<AVCodecContext> newContext(const AVCodec* codec) {
    if (!codec) throw std::runtime_error("libavcodec lacks a codec");
    av_log_set_level(AV_LOG_QUIET);
    Owned<AVCodecContext> context(avcodec_alloc_context3(codec));
    context->thread_count = 1;
    return context;
}

Owned<AVPacket> newPacket(const Bytes& data) {
    Owned<AVPacket> packet(av_packet_alloc());
    // av_new_packet() adds the zeroed padding behind the data that libavcodec's readers may run
    // into.
    check(av_new_packet(packet.get(), static_cast<int>(data.size())), "allocating");
    std::ranges::copy(data, packet->data);
    return packet;
}

uint32_t sampleSize(const Picture& picture) {
    return picture.bitDepth > 8 ? 2 : 1;
}

uint32_t planeSide(uint32_t side, uint32_t plane) {
    // Rounds up, so an odd side keeps a chroma sample for its last column or row: 5 gives 3.
    return plane == 0 ? side : (side + 1) / 2;
}

Picture blankPicture(uint32_t width, uint32_t height, uint32_t bitDepth) {
    Picture picture{width, height, bitDepth, {}};
    // A picture of 5x3 has 15 luma and 2 * 3 * 2 chroma samples: 27 bytes at 8 bits, 54 at 10.
    const size_t samples = size_t{width} * height + size_t{2} * planeSide(width, 1) * planeSide(height, 1);
    picture.planes.resize(samples * sampleSize(picture));
    return picture;
}

uint32_t load(const uint8_t* at, uint32_t size) {
    return size == 1 ? at[0] : at[0] | at[1] << 8;
}

void store(uint8_t* at, uint32_t size, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    if (size == 2) at[1] = static_cast<uint8_t>(value >> 8);
}

/// Calls `visit(plane, x, y, offset into the planes)` for every sample.
template <typename Visit>
void forEachSample(const Picture& picture, Visit visit) {
    const uint32_t size = sampleSize(picture);
    size_t offset = 0;
    for (uint32_t plane = 0; plane < 3; ++plane) {
        const uint32_t width = planeSide(picture.width, plane);
        const uint32_t height = planeSide(picture.height, plane);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x, offset += size) visit(plane, x, y, offset);
        }
    }
}

/// Calls `visit(offset into the planes, offset into the buffer)` for every sample.
template <typename Visit>
void forEachSample(const Picture& picture, const SemiPlanarLayout& layout, size_t bufferSize, Visit visit) {
    const uint32_t size = sampleSize(picture);
    forEachSample(picture, [&](uint32_t plane, size_t x, size_t y, size_t offset) {
        // Chroma rows share the luma stride, but there are half as many, hence top / 2.
        const size_t row = plane == 0 ? (layout.top + y) * layout.bytesPerLine
                                      : layout.chromaOffset + (layout.top / 2 + y) * layout.bytesPerLine;
        // U and V alternate, so chroma x = 3 lies at sample 6 for U and 7 for V. `left` is not
        // halved, as a pair is as wide as two luma samples; it has to be even to start on U.
        const size_t at = row + (layout.left + (plane == 0 ? x : 2 * x + plane - 1)) * size;
        // Checked per sample before the visit, so nothing outside the buffer is touched, though a
        // write may already have filled part of it.
        if (at + size > bufferSize) throw std::runtime_error("the picture does not fit the buffer");
        visit(offset, at);
    });
}

Picture toPicture(const AVFrame& frame) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    Picture picture = blankPicture(frame.width, frame.height, av_pix_fmt_desc_get(format)->comp[0].depth);
    // Alignment 1 drops the frame's row padding. A 4:4:4 frame needs more room than the 4:2:0
    // planes have, which makes the call fail.
    check(av_image_copy_to_buffer(picture.planes.data(), static_cast<int>(picture.planes.size()), frame.data,
                                  frame.linesize, format, frame.width, frame.height, 1),
          "copying a 4:2:0 picture");
    return picture;
}

Owned<AVFrame> syntheticFrame(const AVCodecContext& encoder, const StreamOptions& options, uint32_t index) {
    Picture picture = Picture::Synthetic(options.width, options.height, options.firstFrame + index, options.bitDepth);
    // The synthetic picture is 4:2:0. For a 4:4:4 encoder the planes grow, at 16x16 and 8 bits
    // from 384 to 768 bytes, with zeros behind.
    picture.planes.resize(av_image_get_buffer_size(encoder.pix_fmt, encoder.width, encoder.height, 1));

    Owned<AVFrame> frame(av_frame_alloc());
    frame->format = encoder.pix_fmt;
    frame->width = encoder.width;
    frame->height = encoder.height;
    // Counts from 0 whatever firstFrame is, so displayIndex is relative to the clip.
    frame->pts = index;
    av_image_fill_arrays(frame->data, frame->linesize, picture.planes.data(), encoder.pix_fmt, encoder.width,
                         encoder.height, 1);
    // The frame only points into `picture`, which ends here; cloning a frame without
    // reference-counted buffers copies the samples into ones of its own.
    return Owned<AVFrame>(av_frame_clone(frame.get()));
}

/// A second "x265-params" adds to the first.
void setOptions(AVCodecContext& encoder, std::string_view options) {
    while (!options.empty()) {
        const std::string_view option = options.substr(0, options.find(';'));
        options.remove_prefix(std::min(options.size(), option.size() + 1));
        const std::string name(option.substr(0, option.find('=')));
        // The split is at the first '=', so the value of x265-params may hold more of them. An
        // option without one makes substr() throw.
        std::string value(option.substr(name.size() + 1));

        uint8_t* earlier = nullptr;
        if (name == "x265-params" && av_opt_get(encoder.priv_data, name.c_str(), 0, &earlier) >= 0 && *earlier) {
            value = reinterpret_cast<const char*>(earlier) + (":" + value);
        }
        av_free(earlier);
        check(av_opt_set(&encoder, name.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN), "setting " + name);
    }
}

// Leaves the encoder unopened, so that pass flags can still be added. The caller's options are
// applied last and so override those of the table.
Owned<AVCodecContext> newEncoder(const StreamOptions& options) {
    const CodecTraits& traits = traitsOf(options.codec);
    auto encoder = newContext(avcodec_find_encoder_by_name(traits.encoder));
    // A depth of 10 gives "yuv420p10", to which av_get_pix_fmt() adds the host's byte order; 8
    // bits need no suffix.
    const std::string depth = options.bitDepth > 8 ? std::to_string(options.bitDepth) : "";
    encoder->pix_fmt = av_get_pix_fmt(((options.chroma444 ? "yuv444p" : "yuv420p") + depth).c_str());
    encoder->width = static_cast<int>(options.width);
    encoder->height = static_cast<int>(options.height);
    encoder->time_base = {1, kFrameRate};
    encoder->framerate = {kFrameRate, 1};
    encoder->max_b_frames = static_cast<int>(options.bFrames);
    // Without an interval the group is one longer than the clip, so 30 frames get 31 and no second
    // key frame falls due.
    encoder->gop_size = static_cast<int>(options.keyInterval ? options.keyInterval : options.frames + 1);

    setOptions(*encoder, traits.options);
    const bool hasHiddenFrames = options.codec == VideoCodec::Vp9 || options.codec == VideoCodec::Av1;
    // The encoder needs frames ahead to build hidden ones; a lag of 0 rules them out.
    if (hasHiddenFrames) setOptions(*encoder, options.bFrames ? "lag-in-frames=16" : "lag-in-frames=0");
    setOptions(*encoder, options.encoderOptions);
    return encoder;
}

std::vector<Packet> encodeClip(AVCodecContext& encoder, const StreamOptions& options) {
    check(avcodec_open2(&encoder, nullptr, nullptr), "opening the encoder");
    const Owned<AVPacket> packet(av_packet_alloc());
    std::vector<Packet> packets;
    // One round more than there are frames: the last sends null, which starts the drain, and the
    // inner loop then fetches what the encoder held back. The encoder takes no more frames
    // afterwards.
    for (uint32_t index = 0; index <= options.frames; ++index) {
        const auto frame = index < options.frames ? syntheticFrame(encoder, options, index) : nullptr;
        check(avcodec_send_frame(&encoder, frame.get()), "encoding");
        while (received(avcodec_receive_packet(&encoder, packet.get()))) {
            packets.push_back({.data = {packet->data, packet->data + packet->size},
                               .displayIndex = static_cast<uint32_t>(packet->pts),
                               .key = (packet->flags & AV_PKT_FLAG_KEY) != 0});
        }
    }
    return packets;
}

std::string firstPassStatistics(const StreamOptions& options) {
    const auto encoder = newEncoder(options);
    encoder->flags |= AV_CODEC_FLAG_PASS1;
    encodeClip(*encoder, options);
    return encoder->stats_out;
}

Bytes headerOf(const AVCodecContext& encoder, const Bytes& keyFrame) {
    if (encoder.codec_id == AV_CODEC_ID_VP9) return {};
    AVBSFContext* allocated = nullptr;
    check(av_bsf_alloc(av_bsf_get_by_name("extract_extradata"), &allocated), "allocating");
    const Owned<AVBSFContext> filter(allocated);
    filter->par_in->codec_id = encoder.codec_id;

    const auto packet = newPacket(keyFrame);
    check(av_bsf_init(filter.get()), "opening the header filter");
    check(av_bsf_send_packet(filter.get(), packet.get()), "filtering");
    // Sending moved the contents out, so the same packet can receive. If the filter finds no
    // header, the pointer is null and the size 0, which gives empty Bytes.
    check(av_bsf_receive_packet(filter.get(), packet.get()), "filtering");
    size_t size = 0;
    const uint8_t* header = av_packet_get_side_data(packet.get(), AV_PKT_DATA_NEW_EXTRADATA, &size);
    return {header, header + size};
}

void describeStream(const AVCodecContext& decoder, const AVFrame& frame, Decoded& decoded) {
    const char* profile = avcodec_profile_name(decoder.codec_id, decoder.profile);
    decoded.profile = profile ? profile : "";
    decoded.level = decoder.level;
    decoded.frameRate = decoder.framerate.den ? av_q2d(decoder.framerate) : 0;
    decoded.colour = std::string(av_color_range_name(frame.color_range)) + " " +
                     av_color_primaries_name(frame.color_primaries) + " " + av_color_transfer_name(frame.color_trc) +
                     " " + av_color_space_name(frame.colorspace);
}

void receivePictures(AVCodecContext& decoder, Decoded& decoded) {
    const Owned<AVFrame> frame(av_frame_alloc());
    while (received(avcodec_receive_frame(&decoder, frame.get()))) {
        if (frame->decode_error_flags) throw std::runtime_error("a picture is damaged");
        decoded.pictures.push_back(toPicture(*frame));
        // One letter per picture in output order, with 'K' in place of the type for key frames,
        // such as "KBP".
        decoded.types += frame->key_frame ? 'K' : av_get_picture_type_char(frame->pict_type);
        describeStream(decoder, *frame, decoded);
    }
}

/// Whether an H.264 packet has a slice; libavcodec takes one without for damage.
bool hasH264Slice(const Bytes& packet) {
    for (size_t i = 3; i < packet.size(); ++i) {
        // Four-byte start codes match too, by their last three bytes. The low five bits are the
        // unit type: 0x65 gives 5, an IDR slice, and 0x67 gives 7, a parameter set.
        const bool startsUnit = packet[i - 3] == 0 && packet[i - 2] == 0 && packet[i - 1] == 1;
        if (startsUnit && ((packet[i] & 0x1F) == 1 || (packet[i] & 0x1F) == 5)) return true;
    }
    return false;
}

}  // namespace

Picture Picture::Synthetic(uint32_t width, uint32_t height, uint32_t index, uint32_t bitDepth) {
    Picture picture = blankPicture(width, height, bitDepth);
    const uint32_t size = sampleSize(picture);
    uint8_t* planes = picture.planes.data();
    // Rises from 0 to about 400 and falls again within a period: with 61, phase 30 gives 393 and
    // phase 31 gives 394.
    const auto triangle = [](uint32_t phase, uint32_t period) {
        const uint32_t rising = phase % period * 800 / period;
        return rising < 400 ? rising : 800 - rising;
    };
    forEachSample(picture, [&](uint32_t plane, uint32_t x, uint32_t y, size_t offset) {
        // 100 plus two waves of at most 400 stays within 100 to 900, so 10 bits hold it unclipped.
        // `index` shifts the waves, which makes the clip move, and each plane has periods of its
        // own.
        const uint32_t tenBits = 100 + triangle(x + y / 2 + 3 * index + 11 * plane, 61 + 16 * plane) +
                                 triangle(y + 2 * index + 23 * plane, 83 - 12 * plane);
        // Scales to the depth: 900 stays 900 at 10 bits and becomes 225 at 8.
        store(planes + offset, size, tenBits << bitDepth >> 10);
    });
    return picture;
}

Picture Picture::Read(std::span<const uint8_t> buffer, const SemiPlanarLayout& layout, uint32_t width, uint32_t height,
                      uint32_t bitDepth) {
    Picture picture = blankPicture(width, height, bitDepth);
    const uint32_t size = sampleSize(picture);
    uint8_t* to = picture.planes.data();
    forEachSample(picture, layout, buffer.size(), [&, from = buffer.data()](size_t planar, size_t semiPlanar) {
        store(to + planar, size, load(from + semiPlanar, size) >> (size == 2 ? kP010Shift : 0));
    });
    return picture;
}

// The reverse of Read(); bytes outside the picture, such as row padding, keep their values.
void Picture::write(std::span<uint8_t> buffer, const SemiPlanarLayout& layout) const {
    const uint32_t size = sampleSize(*this);
    const uint8_t* from = planes.data();
    forEachSample(*this, layout, buffer.size(), [&, to = buffer.data()](size_t planar, size_t semiPlanar) {
        store(to + semiPlanar, size, load(from + planar, size) << (size == 2 ? kP010Shift : 0));
    });
}

std::ostream& operator<<(std::ostream& out, const Picture& picture) {
    const size_t hash = std::hash<std::string>()({picture.planes.begin(), picture.planes.end()});
    return out << picture.width << "x" << picture.height << "/" << picture.bitDepth << " #" << hash % 1000000;
}

double psnr(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height) return 0;
    const auto normalised = [](const Picture& picture, size_t i) {
        const uint32_t size = sampleSize(picture);
        // Dividing by the range lets depths differ: 128 of 8 bits and 512 of 10 bits are both 0.5.
        return static_cast<double>(load(picture.planes.data() + i * size, size)) / (1 << picture.bitDepth);
    };
    const size_t samples = a.planes.size() / sampleSize(a);
    double squares = 0;
    for (size_t i = 0; i < samples; ++i) {
        const double difference = normalised(a, i) - normalised(b, i);
        squares += difference * difference;
    }
    // The peak is 1 after scaling, so the ratio is samples / squares: a difference of 1/256
    // everywhere gives about 48 dB.
    return squares == 0 ? kPsnrOfEquals : 10 * std::log10(static_cast<double>(samples) / squares);
}

Stream& Stream::append(const Stream& next) {
    // Taken before the loop, as packets grows in it. After 30 packets, displayIndex 2 becomes 32,
    // which fits the pictures if every earlier packet shows one.
    const auto earlier = static_cast<uint32_t>(packets.size());
    for (const Packet& packet : next.packets) {
        packets.push_back({packet.data, earlier + packet.displayIndex, packet.key});
    }
    pictures.insert(pictures.end(), next.pictures.begin(), next.pictures.end());
    return *this;
}

Stream makeStream(const StreamOptions& options) {
    // Declared before the encoder, whose stats_in points into it, so that it is destroyed after
    // it.
    std::string statistics;
    const auto encoder = newEncoder(options);
    // libvpx makes hidden frames only in a second pass.
    if (options.codec == VideoCodec::Vp9 && options.bFrames > 0) {
        statistics = firstPassStatistics(options);
        encoder->flags |= AV_CODEC_FLAG_PASS2;
        encoder->stats_in = statistics.data();
    }
    Stream stream{.codec = options.codec, .packets = encodeClip(*encoder, options)};
    std::vector<Bytes> coded;
    for (const Packet& packet : stream.packets) coded.push_back(packet.data);
    stream.header = headerOf(*encoder, coded.at(0));
    // A Picture cannot hold 4:4:4, so such a stream gets no pictures.
    if (!options.chroma444) stream.pictures = decodePackets(options.codec, coded).pictures;
    return stream;
}

Decoded decodePackets(VideoCodec codec, const std::vector<Bytes>& packets) {
    const auto decoder = newContext(avcodec_find_decoder_by_name(traitsOf(codec).decoder));
    decoder->flags |= AV_CODEC_FLAG_UNALIGNED;
    // Makes the decoder fail on errors that it might otherwise pass over, so a damaged stream does
    // not yield reference pictures.
    decoder->err_recognition = AV_EF_EXPLODE;
    check(avcodec_open2(decoder.get(), nullptr, nullptr), "opening the decoder");

    Decoded decoded;
    Bytes unsent;
    for (const Bytes& packet : packets) {
        unsent.insert(unsent.end(), packet.begin(), packet.end());
        // What has no slice yet stays in `unsent` and goes out with the next packet, so parameter
        // sets arrive with their picture.
        if (unsent.empty() || (codec == VideoCodec::H264 && !hasH264Slice(unsent))) continue;
        check(avcodec_send_packet(decoder.get(), newPacket(unsent).get()), "decoding");
        unsent.clear();
        receivePictures(*decoder, decoded);
    }
    // Null starts the drain, which brings out pictures held back for reordering.
    check(avcodec_send_packet(decoder.get(), nullptr), "draining");
    receivePictures(*decoder, decoded);
    return decoded;
}

}  // namespace kv2::test
