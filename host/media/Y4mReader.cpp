#include "Y4mReader.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "Failure.h"

namespace kv2::host {

Y4mReader::Y4mReader(const std::string& path) : mFile(path, av_find_input_format("yuv4mpegpipe")) {
    const auto format = static_cast<AVPixelFormat>(track().codecpar->format);
    if (format != AV_PIX_FMT_YUV420P && !isTenBit()) {
        throw Failure(name() + " is " + av_get_pix_fmt_name(format) + ", not 8-bit or 10-bit 4:2:0");
    }
}

C2PictureSizeStruct Y4mReader::size() const {
    return {static_cast<uint32_t>(track().codecpar->width), static_cast<uint32_t>(track().codecpar->height)};
}

bool Y4mReader::isTenBit() const {
    return track().codecpar->format == AV_PIX_FMT_YUV420P10LE;
}

std::optional<std::span<const uint8_t>> Y4mReader::next() {
    if (mReadResult < 0) return std::nullopt;
    av_packet_unref(mPacket.get());
    mFrameStart = avio_tell(mFile.container->pb);
    mReadResult = av_read_frame(mFile.container.get(), mPacket.get());
    if (mReadResult < 0) return std::nullopt;
    ++mFrames;
    return bytesOf(*mPacket);
}

void Y4mReader::checkReadToEnd() const {
    const std::string frame = "frame " + std::to_string(mFrames);
    if (mReadResult != AVERROR_EOF) checkAv(mReadResult, "read", frame + " of " + name());
    // libavformat takes a part of a frame for the end of the file.
    if (avio_tell(mFile.container->pb) != mFrameStart) throw Failure(name() + " is cut short in " + frame);
}

}  // namespace kv2::host
