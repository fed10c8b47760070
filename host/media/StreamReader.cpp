#include "StreamReader.h"

#include <algorithm>
#include <array>
#include <climits>

#include "Failure.h"
#include "KV2Utils.h"
#include "MediaTypes.h"

namespace kv2::host {
namespace {

struct Codec {
    AVCodecID id;
    std::string_view mediaType;
    const char* headerFilter;    ///< turns a container's configuration record into the header of a raw stream
    size_t lengthSizeIndex = 0;  ///< of the record's byte that tells how long a unit's length is; 0 for none
};

constexpr std::array kCodecs{
    Codec{AV_CODEC_ID_H264, kMediaTypeAvc, "h264_mp4toannexb", 4},
    Codec{AV_CODEC_ID_HEVC, kMediaTypeHevc, "hevc_mp4toannexb", 21},
    Codec{AV_CODEC_ID_VP9, kMediaTypeVp9, "null"},
    Codec{AV_CODEC_ID_AV1, kMediaTypeAv1, "null"},
};

constexpr AVRational kAssumedFrameRate{25, 1};

// A container's AV1 configuration is a record of four bytes, told by its first bit, and then the sequence header.
constexpr uint8_t kAv1RecordMarker = 0x80;
constexpr size_t kAv1RecordSize = 4;

Codec codecOf(const AVStream& track) {
    const auto* found = std::ranges::find(kCodecs, track.codecpar->codec_id, &Codec::id);
    return found != kCodecs.end() ? *found : Codec{track.codecpar->codec_id, {}, "null"};
}

bool isVideo(const AVStream& track) {
    return track.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (track.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

/// Appends the units of a container's packet, each behind a start code in place of its length. False if a length is
/// damaged.
bool appendUnits(std::span<const uint8_t> packet, size_t lengthSize, std::vector<uint8_t>& stream) {
    constexpr std::array<uint8_t, 4> kStartCode{0, 0, 0, 1};
    while (packet.size() >= lengthSize) {
        size_t length = 0;
        for (uint8_t byte : packet.first(lengthSize)) length = length << CHAR_BIT | byte;
        packet = packet.subspan(lengthSize);
        if (length > packet.size()) return false;
        if (length > 0) stream.insert(stream.end(), kStartCode.begin(), kStartCode.end());
        const std::span<const uint8_t> unit = packet.first(length);
        stream.insert(stream.end(), unit.begin(), unit.end());
        packet = packet.subspan(length);
    }
    return true;
}

}  // namespace

StreamReader::StreamReader(const std::string& path) : mFile(path) {
    AVFormatContext* container = mFile.container.get();
    // What this cannot find out about a damaged stream, the decoder may still.
    avformat_find_stream_info(container, nullptr);
    for (AVStream* track : std::span(container->streams, container->nb_streams)) {
        if (mTrack == nullptr && isVideo(*track)) mTrack = track;
        if (track != mTrack) track->discard = AVDISCARD_ALL;
    }
    if (mTrack == nullptr) throw Failure(name() + " has no video track");

    const AVRational rate = av_guess_frame_rate(container, mTrack, nullptr);
    mFrameDuration = av_rescale_q(1, av_inv_q(rate.num > 0 && rate.den > 0 ? rate : kAssumedFrameRate), kMicroseconds);
    readHeader();
}

void StreamReader::readHeader() {
    constexpr char kAction[] = "read the codec header of";
    constexpr uint8_t kLengthSizeMask = 3;
    const Codec codec = codecOf(*mTrack);
    AVBSFContext* filter = nullptr;
    checkAv(av_bsf_alloc(av_bsf_get_by_name(codec.headerFilter), &filter), kAction, name());
    mFilter.reset(filter);
    checkAv(avcodec_parameters_copy(filter->par_in, mTrack->codecpar), kAction, name());
    checkAv(av_bsf_init(filter), kAction, name());

    // The filter leaves alone what is the header of a raw stream already.
    const std::span<const uint8_t> record(filter->par_in->extradata, filter->par_in->extradata_size);
    const bool hasLengths =
        codec.lengthSizeIndex != 0 && record.size() > codec.lengthSizeIndex && !std::ranges::equal(record, header());
    mLengthSize = hasLengths ? (record[codec.lengthSizeIndex] & kLengthSizeMask) + 1 : 0;
}

std::string_view StreamReader::mediaType() const {
    return codecOf(*mTrack).mediaType;
}

C2PictureSizeStruct StreamReader::size() const {
    return {saturate<uint32_t>(mTrack->codecpar->width), saturate<uint32_t>(mTrack->codecpar->height)};
}

std::span<const uint8_t> StreamReader::header() const {
    const AVCodecParameters& codec = *mFilter->par_out;
    const std::span<const uint8_t> bytes(codec.extradata, codec.extradata_size);
    // What a container keeps about VP9 is no part of its bitstream.
    if (codec.codec_id == AV_CODEC_ID_VP9) return {};
    if (codec.codec_id == AV_CODEC_ID_AV1 && bytes.size() >= kAv1RecordSize && (bytes[0] & kAv1RecordMarker) != 0) {
        return bytes.subspan(kAv1RecordSize);
    }
    return bytes;
}

std::optional<StreamReader::Packet> StreamReader::next() {
    while (true) {
        av_packet_unref(mPacket.get());
        mReadResult = av_read_frame(mFile.container.get(), mPacket.get());
        if (mReadResult < 0) return std::nullopt;
        if (mPacket->stream_index != mTrack->index || mPacket->size == 0) continue;
        const std::span<const uint8_t> bytes = convertPacket();
        const auto has = [this](int flag) { return (mPacket->flags & flag) != 0; };
        if (!bytes.empty()) return Packet{bytes, nextTimestamp(), has(AV_PKT_FLAG_DISCARD), has(AV_PKT_FLAG_CORRUPT)};
        ++mUnreadablePackets;
    }
}

// Not by the filter: that repeats the container's parameter sets at key frames, over newer ones from the stream.
std::span<const uint8_t> StreamReader::convertPacket() {
    size_t size = 0;
    if (const uint8_t* record = av_packet_get_side_data(mPacket.get(), AV_PKT_DATA_NEW_EXTRADATA, &size)) {
        setExtradata(*mTrack->codecpar, {record, size});
        readHeader();
        mIsHeaderOwed = true;
    }
    if (mLengthSize == 0) return bytesOf(*mPacket);

    mConverted.clear();
    if (mIsHeaderOwed) mConverted.assign(header().begin(), header().end());
    if (!appendUnits(bytesOf(*mPacket), mLengthSize, mConverted)) return {};
    mIsHeaderOwed = false;
    return mConverted;
}

int64_t StreamReader::nextTimestamp() {
    const int64_t timestamp = mPacket->pts != AV_NOPTS_VALUE
                                  ? av_rescale_q(mPacket->pts, mTrack->time_base, kMicroseconds)
                                  : mExpectedTimestamp;
    mExpectedTimestamp = av_sat_add64(timestamp, mFrameDuration);
    return timestamp;
}

void StreamReader::checkReadToEnd() const {
    const AVIOContext* file = mFile.container->pb;
    if (file != nullptr && file->error != AVERROR_EOF) checkAv(file->error, "read all of", name());
    if (mReadResult != AVERROR_EOF) checkAv(mReadResult, "read all of", name());
}

}  // namespace kv2::host
