#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "AvSupport.h"
#include "C2Structs.h"

namespace kv2::host {

/// The frames of an 8-bit or 10-bit 4:2:0 Y4M file, one at a time.
class Y4mReader {
public:
    /// `-` is standard input. Throws Failure for any other kind of file.
    explicit Y4mReader(const std::string& path);

    const std::string& name() const { return mFile.name; }
    C2PictureSizeStruct size() const;
    bool isTenBit() const;
    AVRational frameRate() const { return av_inv_q(track().time_base); }

    /// The planes Y, U and V, valid until the next call. Nothing at the end, or where the file is damaged.
    std::optional<std::span<const uint8_t>> next();
    /// Throws Failure if next() ended before the file did.
    void checkReadToEnd() const;

private:
    const AVStream& track() const { return *mFile.container->streams[0]; }

    InputFile mFile;
    AvPtr<AVPacket> mPacket = own(av_packet_alloc());
    int mReadResult = 0;
    uint64_t mFrames = 0;
    int64_t mFrameStart = 0;  ///< in the file
};

}  // namespace kv2::host
