#include "NullSession.h"

#include <unistd.h>

#include <stdexcept>

#include "PixFormat.h"

namespace kv2::bench {
namespace {

constexpr int64_t kFrameTime = 33'333;
constexpr uint32_t kPixelsPerCodedByte = 62;

host::Session::Creator creatorOf(const Workload& workload) {
    return bench::creatorOf(workload.plugin, workload.decodes() ? "c2.crv.avc.decoder" : "c2.crv.avc.encoder");
}

}  // namespace

uint32_t Workload::packetSize() const {
    return size.width * size.height / kPixelsPerCodedByte;
}

host::Session::Creator creatorOf(const host::Plugin& plugin, std::string_view name) {
    return [&factory = *plugin.codec(name).factory](const std::shared_ptr<EventHandler>& listener) {
        std::unique_ptr<KV2Codec> component;
        if (factory.createCodec(0, getpid(), getuid(), listener, &component) != KV2_OK) {
            throw std::runtime_error("cannot create the component");
        }
        return component;
    };
}

NullSession::NullSession(const Workload& workload, const Options& options)
    : mWorkload(workload),
      mSession(options.create ? options.create : creatorOf(workload),
               {.onOutput = std::bind_front(&NullSession::take, this), .maxInputsInFlight = workload.framesInFlight}) {
    mSession.configure(C2StreamPictureSizeInfo::input(workload.size));
    if (!workload.decodes()) {
        mSession.configure(C2StreamPictureSizeInfo::output(workload.size));
        mSession.configure(C2StreamPixelFormatInfo::input({PixFormat::NV12}));
    }
    if (options.configure) mSession.configure(options.configure);
    mSession.start();
}

std::shared_ptr<KV2Buffer> NullSession::makeInput() {
    mTimestamp += kFrameTime;
    if (!mWorkload.decodes()) return mSession.makeFrame(mTimestamp);
    std::shared_ptr<KV2Buffer> packet = mSession.makeBitstream({}, mTimestamp);
    packet->linear()->setRange(0, mWorkload.packetSize());
    return packet;
}

void NullSession::run(uint64_t frames) {
    const uint64_t outputsBefore = mSession.counts().outputs;
    for (uint64_t i = 0; i < frames; ++i) {
        std::shared_ptr<KV2Buffer> input = makeInput();
        if (onBuffer) onBuffer(*input);
        mSession.queue(std::move(input));
        if (mWorkload.framesInFlight == 1) mSession.awaitOutputs();
    }
    mSession.awaitOutputs();
    if (mSession.counts().outputs - outputsBefore != frames) throw std::runtime_error("frames were lost");
}

void NullSession::take(const host::Output& output) const {
    if (onBuffer) onBuffer(*output.buffer);
}

}  // namespace kv2::bench
