/*
 * Creates libavcodec's contexts, packets and frames already wrapped in their owners, so that an
 * early return on failure frees what was allocated so far.
 */
#include "Libav.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace kv2::emulator {
namespace {

CodecContext newContext(const AVCodec* codec, int threads) {
    static std::once_flag silenced;
    // The log level is global to the process, so setting it once is enough, whichever thread comes
    // first.
    std::call_once(silenced, av_log_set_level, AV_LOG_QUIET);

    CodecContext context(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (context) context->thread_count = threads;
    return context;
}

}  // namespace

CodecContext newDecoderContext(const char* name, int threads) {
    return newContext(avcodec_find_decoder_by_name(name), threads);
}

CodecContext newEncoderContext(const char* name, int threads) {
    return newContext(avcodec_find_encoder_by_name(name), threads);
}

AvPacket newPacket(std::span<const uint8_t> prefix, std::span<const uint8_t> data) {
    const size_t size = prefix.size() + data.size();
    AvPacket packet(av_packet_alloc());
    // av_new_packet takes an int, so a larger sum must be refused before the cast.
    if (!packet || size > std::numeric_limits<int>::max()) return nullptr;
    if (av_new_packet(packet.get(), static_cast<int>(size)) < 0) return nullptr;
    // The inner copy returns the position after the prefix: with 30 bytes of prefix, `data` starts
    // at byte 30.
    std::ranges::copy(data, std::ranges::copy(prefix, packet->data).out);
    return packet;
}

AvFrame newFrame(AVPixelFormat format, uint32_t width, uint32_t height) {
    AvFrame frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->format = format;
    frame->width = static_cast<int>(width);
    frame->height = static_cast<int>(height);
    // The buffer's layout is computed from format, width and height, so these must be set first.
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    return frame;
}

}  // namespace kv2::emulator
