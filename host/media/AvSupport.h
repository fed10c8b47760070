// What the readers and the writer share of libavformat.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <new>
#include <span>
#include <string>

namespace kv2::host {

/// The unit of a buffer's timestamp.
inline constexpr AVRational kMicroseconds{1, 1'000'000};

struct AvDeleter {
    void operator()(AVBSFContext* filter) const { av_bsf_free(&filter); }
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
    void operator()(AVFormatContext* container) const;
};

template <class T>
using AvPtr = std::unique_ptr<T, AvDeleter>;

/// Takes over what libav has just allocated.
template <class T>
AvPtr<T> own(T* object) {
    if (object == nullptr) throw std::bad_alloc();
    return AvPtr<T>(object);
}

inline std::span<const uint8_t> bytesOf(const AVPacket& packet) {
    return {packet.data, static_cast<size_t>(packet.size)};
}

std::string errorText(int error);

/// Throws a Failure, "cannot ACTION NAME: reason", for a negative result.
void checkAv(int result, const char* action, const std::string& name);

/// The file of that name, even if the name looks like the address of something else.
std::string fileUrl(const std::string& path);

void setExtradata(AVCodecParameters& parameters, std::span<const uint8_t> bytes);

/// An open container.
struct InputFile {
    /// `-` is standard input. Without a `format` it is probed. Throws Failure.
    explicit InputFile(const std::string& path, const AVInputFormat* format = nullptr);

    std::string name;  ///< for messages
    AvPtr<AVFormatContext> container;
};

}  // namespace kv2::host
