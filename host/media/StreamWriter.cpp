#include "StreamWriter.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "Failure.h"
#include "KV2Utils.h"
#include "MediaTypes.h"

namespace kv2::host {
namespace {

struct FileKind {
    std::string_view extension;
    const char* muxer;
    std::string_view onlyMediaType;
};

constexpr std::array kFileKinds{
    FileKind{".h264", "h264", kMediaTypeAvc},
    FileKind{".hevc", "hevc", kMediaTypeHevc},
    FileKind{".mp4", "mp4", {}},
    FileKind{".mkv", "matroska", {}},
};

/// No picture is shown before it is decoded if decoding leads by as many frames as there can be layers of B-frames.
constexpr int64_t kMaxReorderDepth = 4;

const FileKind& kindOf(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension();
    for (const FileKind& kind : kFileKinds) {
        if (equalsIgnoringCase(kind.extension, extension)) return kind;
    }
    throw Failure("cannot write " + path + ": the extension must be .h264, .hevc, .mp4 or .mkv");
}

/// The bitstream alone knows the size that cropping, scaling, turning and tiling have left.
void readSize(const AVPacket& picture, AVCodecParameters& parameters) {
    const auto context = own(avcodec_alloc_context3(nullptr));
    const auto parser = own(av_parser_init(parameters.codec_id));
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    uint8_t* parsed = nullptr;
    int parsedSize = 0;
    av_parser_parse2(parser.get(), context.get(), &parsed, &parsedSize, picture.data, picture.size, 0, 0, 0);
    if (parser->width <= 0 || parser->height <= 0) return;
    parameters.width = parser->width;
    parameters.height = parser->height;
}

}  // namespace

std::string_view StreamWriter::MediaTypeOf(const std::string& path) {
    return kindOf(path).onlyMediaType;
}

StreamWriter::StreamWriter(std::string path, const Track& track) : mPath(std::move(path)), mTrack(track) {
    const FileKind& kind = kindOf(mPath);
    // The tiles of a HEIC image are HEVC pictures.
    const bool isAvc = track.mediaType == kMediaTypeAvc;
    if (!kind.onlyMediaType.empty() && isAvc != (kind.onlyMediaType == kMediaTypeAvc)) {
        throw Failure("cannot write " + mPath + ": such a file does not hold " + std::string(track.mediaType));
    }

    AVFormatContext* container = nullptr;
    checkAv(avformat_alloc_output_context2(&container, nullptr, kind.muxer, fileUrl(mPath).c_str()), "write", mPath);
    mContainer.reset(container);
    // A raw stream gets the encoder's bytes as they are.
    container->flags &= ~AVFMT_FLAG_AUTO_BSF;
    mStream = avformat_new_stream(container, nullptr);
    if (mStream == nullptr) throw std::bad_alloc();
    mStream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    mStream->codecpar->codec_id = isAvc ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
    mStream->codecpar->width = static_cast<int>(track.size.width);
    mStream->codecpar->height = static_cast<int>(track.size.height);
    mStream->avg_frame_rate = track.frameRate;
    mStream->time_base = av_inv_q(track.frameRate);
    checkAv(avio_open(&container->pb, container->url, AVIO_FLAG_WRITE), "write", mPath);
}

void StreamWriter::addHeader(std::span<const uint8_t> header) {
    if (mPictures == 0) setExtradata(*mStream->codecpar, header);
    add(header);
}

void StreamWriter::add(std::span<const uint8_t> bytes) {
    mPicture.insert(mPicture.end(), bytes.begin(), bytes.end());
}

void StreamWriter::writeFileHeader() {
    readSize(*mPacket, *mStream->codecpar);
    checkAv(avformat_write_header(mContainer.get(), nullptr), "write", mPath);
}

void StreamWriter::endPicture(int64_t timestamp, bool isKeyFrame) {
    if (mPicture.empty()) return;
    mPacket->size = static_cast<int>(mPicture.size());
    mBytesWritten += mPicture.size();
    mPicture.resize(mPicture.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    mPacket->data = mPicture.data();
    if (mPictures == 0) writeFileHeader();

    const AVRational frameTime = av_inv_q(mTrack.frameRate);
    int64_t frame = av_rescale_q(timestamp, kMicroseconds, frameTime);
    // The tiles of an image share its timestamp, which the packets of a track cannot.
    if (!mTrack.hasBFrames) frame = mLatestFrame = std::max(frame, mLatestFrame + 1);

    mPacket->flags = isKeyFrame ? AV_PKT_FLAG_KEY : 0;
    mPacket->pts = frame;
    mPacket->dts = mTrack.hasBFrames ? mPictures - kMaxReorderDepth : frame;
    mPacket->duration = 1;
    av_packet_rescale_ts(mPacket.get(), frameTime, mStream->time_base);
    checkAv(av_write_frame(mContainer.get(), mPacket.get()), "write", mPath);

    ++mPictures;
    mPicture.clear();
}

void StreamWriter::finish() {
    if (mPictures > 0) checkAv(av_write_trailer(mContainer.get()), "write", mPath);
    checkAv(avio_closep(&mContainer->pb), "write", mPath);
}

}  // namespace kv2::host
