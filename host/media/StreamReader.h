#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "AvSupport.h"
#include "C2Structs.h"

namespace kv2::host {

/// The first video track of any container or raw stream, packet by packet, in the form that a decoder takes.
class StreamReader {
public:
    struct Packet {
        std::span<const uint8_t> bytes;  ///< valid until the next one is read
        int64_t timestamp = 0;           ///< in microseconds
        /// Other pictures refer to it, but the container does not want it shown.
        bool isDiscarded = false;
        /// The container has only a part of it, which a decoder does not always notice.
        bool isDamaged = false;
    };

    /// Throws Failure unless the file has a video track.
    explicit StreamReader(const std::string& path);

    const std::string& name() const { return mFile.name; }
    std::string_view codecName() const { return avcodec_get_name(mTrack->codecpar->codec_id); }
    /// Empty for a codec that has none here.
    std::string_view mediaType() const;
    /// What the container says; 0 where it does not.
    C2PictureSizeStruct size() const;
    /// The codec configuration that goes ahead of the packets; it may be empty.
    std::span<const uint8_t> header() const;

    /// Nothing at the end, or where the file cannot be read any further.
    std::optional<Packet> next();
    /// Throws Failure if next() ended before the file did.
    void checkReadToEnd() const;
    /// The packets that were left out for being too damaged to make out.
    uint64_t unreadablePackets() const { return mUnreadablePackets; }

private:
    void readHeader();
    /// Empty for a packet that is too damaged.
    std::span<const uint8_t> convertPacket();
    int64_t nextTimestamp();

    InputFile mFile;
    AVStream* mTrack = nullptr;
    AvPtr<AVBSFContext> mFilter;  ///< holds the header
    size_t mLengthSize = 0;       ///< of what precedes each unit of a packet; 0 where packets are as in a raw stream
    bool mIsHeaderOwed = false;   ///< the container has changed it
    std::vector<uint8_t> mConverted;
    AvPtr<AVPacket> mPacket = own(av_packet_alloc());
    int mReadResult = 0;
    uint64_t mUnreadablePackets = 0;
    int64_t mFrameDuration = 0;
    int64_t mExpectedTimestamp = 0;
};

}  // namespace kv2::host
