#include "StreamReader.h"

#include <algorithm>
#include <array>

#include "Failure.h"
#include "KV2Utils.h"
#include "MediaTypes.h"

namespace kv2::host {
namespace {

struct Codec {
    AVCodecID id;
    std::string_view mediaType;
    const char* filter;  ///< turns a container's packets into those of a raw stream
};

constexpr std::array kCodecs{
    Codec{AV_CODEC_ID_H264, kMediaTypeAvc, "h264_mp4toannexb"},
    Codec{AV_CODEC_ID_HEVC, kMediaTypeHevc, "hevc_mp4toannexb"},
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
    openFilter();
}

void StreamReader::openFilter() {
    constexpr char kAction[] = "read the codec header of";
    AVBSFContext* filter = nullptr;
    checkAv(av_bsf_alloc(av_bsf_get_by_name(codecOf(*mTrack).filter), &filter), kAction, name());
    mFilter.reset(filter);
    checkAv(avcodec_parameters_copy(filter->par_in, mTrack->codecpar), kAction, name());
    checkAv(av_bsf_init(filter), kAction, name());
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
        if (convertPacket()) break;
        ++mUnreadablePackets;
    }
    return Packet{bytesOf(*mPacket), nextTimestamp(), (mPacket->flags & AV_PKT_FLAG_DISCARD) != 0};
}

bool StreamReader::convertPacket() {
    size_t size = 0;
    if (const uint8_t* newHeader = av_packet_get_side_data(mPacket.get(), AV_PKT_DATA_NEW_EXTRADATA, &size)) {
        // The filter puts the parameter sets that it was opened with ahead of the next key frame.
        setExtradata(*mTrack->codecpar, {newHeader, size});
        openFilter();
    }
    return av_bsf_send_packet(mFilter.get(), mPacket.get()) == 0 &&
           av_bsf_receive_packet(mFilter.get(), mPacket.get()) == 0 && mPacket->size > 0;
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
