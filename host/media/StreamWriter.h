#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "AvSupport.h"
#include "C2Structs.h"

namespace kv2::host {

/// Writes an encoder's pictures to a raw stream or a container, whichever the file's extension names. Every call
/// throws Failure.
class StreamWriter {
public:
    struct Track {
        std::string_view mediaType;
        C2PictureSizeStruct size;  ///< unless the bitstream tells another
        AVRational frameRate;
        bool hasBFrames;
    };

    /// The one codec that such a file can hold; empty if there are several.
    static std::string_view MediaTypeOf(const std::string& path);

    StreamWriter(std::string path, const Track& track);

    /// The codec header goes ahead of what is added next. The first is also the container's own.
    void addHeader(std::span<const uint8_t> header);
    /// A picture may come in several parts.
    void add(std::span<const uint8_t> bytes);
    /// Writes what was added as one packet.
    void endPicture(int64_t timestamp, bool isKeyFrame);
    /// Only now is the file complete.
    void finish();

    /// Of the bitstream, without the container's own.
    uint64_t bytesWritten() const { return mBytesWritten; }

private:
    void writeFileHeader();

    const std::string mPath;
    const Track mTrack;
    AvPtr<AVFormatContext> mContainer;
    AVStream* mStream = nullptr;
    AvPtr<AVPacket> mPacket = own(av_packet_alloc());
    std::vector<uint8_t> mPicture;
    int64_t mPictures = 0;
    int64_t mLatestFrame = -1;  ///< in display order
    uint64_t mBytesWritten = 0;
};

}  // namespace kv2::host
