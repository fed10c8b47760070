// libavcodec's objects, each with one owner.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace kv2::emulator {

struct LibavDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

using CodecContext = std::unique_ptr<AVCodecContext, LibavDeleter>;
using Parser = std::unique_ptr<AVCodecParserContext, LibavDeleter>;
using AvFrame = std::unique_ptr<AVFrame, LibavDeleter>;
using AvPacket = std::unique_ptr<AVPacket, LibavDeleter>;
using Scaler = std::unique_ptr<SwsContext, LibavDeleter>;

/// A context that is not open yet, for the decoder or encoder of that name. `threads` 0 is libavcodec's own choice.
/// Turns libavcodec's log off: a device does not write to its client's terminal.
CodecContext newDecoderContext(const char* name, int threads);
CodecContext newEncoderContext(const char* name, int threads);

/// A padded copy of `prefix` and `data`; null when memory runs out.
AvPacket newPacket(std::span<const uint8_t> prefix, std::span<const uint8_t> data);

/// A frame with pixels of its own; null when memory runs out.
AvFrame newFrame(AVPixelFormat format, uint32_t width, uint32_t height);

inline void append(std::vector<uint8_t>& to, std::span<const uint8_t> bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

}  // namespace kv2::emulator
