#include <climits>
#include <stdexcept>
#include <utility>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "AvSupport.h"
#include "Benchmarks.h"

namespace kv2::bench {
namespace {

using host::AvPtr;
using host::checkAv;
using host::own;

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

std::vector<AvPtr<AVPacket>> readClip() {
    const host::InputFile file(KV2_BENCH_CLIP);
    std::vector<AvPtr<AVPacket>> packets;
    for (auto packet = own(av_packet_alloc()); av_read_frame(file.container.get(), packet.get()) == 0;) {
        packets.push_back(std::exchange(packet, own(av_packet_alloc())));
    }
    return packets;
}

double bitrateOf(const std::vector<AvPtr<AVPacket>>& packets) {
    constexpr double kFramesPerSecond = 30;
    double bits = 0;
    for (const auto& packet : packets) bits += packet->size * CHAR_BIT;
    return bits * kFramesPerSecond / static_cast<double>(packets.size());
}

/// Plain libavcodec, with nothing of ours in between.
class Nv12Decoder {
public:
    Nv12Decoder() {
        mContext->thread_count = 1;
        checkAv(avcodec_open2(mContext.get(), nullptr, nullptr), "decode", KV2_BENCH_CLIP);
        mNv12->format = AV_PIX_FMT_NV12;
        mNv12->width = kWidth;
        mNv12->height = kHeight;
        checkAv(av_frame_get_buffer(mNv12.get(), 0), "decode", KV2_BENCH_CLIP);
    }

    void decode(const std::vector<AvPtr<AVPacket>>& packets) {
        size_t pictures = 0;
        for (const auto& packet : packets) pictures += send(packet.get());
        pictures += send(nullptr);
        avcodec_flush_buffers(mContext.get());
        if (pictures != packets.size()) throw std::runtime_error("the clip lost pictures");
    }

private:
    static constexpr int kWidth = kFullHd.width;
    static constexpr int kHeight = kFullHd.height;

    size_t send(const AVPacket* packet) {
        checkAv(avcodec_send_packet(mContext.get(), packet), "decode", KV2_BENCH_CLIP);
        size_t pictures = 0;
        for (; avcodec_receive_frame(mContext.get(), mPlanar.get()) == 0; ++pictures) {
            sws_scale(mConverter.get(), mPlanar->data, mPlanar->linesize, 0, kHeight, mNv12->data, mNv12->linesize);
        }
        return pictures;
    }

    AvPtr<AVCodecContext> mContext = own(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
    Frame mPlanar{av_frame_alloc()};
    Frame mNv12{av_frame_alloc()};
    std::unique_ptr<SwsContext, void (*)(SwsContext*)> mConverter{
        sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_NV12, SWS_POINT, nullptr,
                       nullptr, nullptr),
        sws_freeContext};
};

}  // namespace

void measureUnit(benchmark::State& state) {
    const std::vector<AvPtr<AVPacket>> packets = readClip();
    Nv12Decoder decoder;
    // The first pass pays for the page faults of the picture buffers.
    decoder.decode(packets);
    while (state.KeepRunningBatch(std::ssize(packets))) decoder.decode(packets);
    state.counters["bitrate"] = bitrateOf(packets);
}

}  // namespace kv2::bench
