/*
 * Drives a host::Session for the tests and turns what it delivers into copies that outlive the
 * buffers. Input is either packets of a ready stream or frames of a synthetic clip, and each
 * output passes through a sink that appends its copy to `outputs`. For a clip, describeClip() has
 * to come first, since its size and depth shape the frames fed later. The frame counter runs on
 * across single frames and super frames.
 */
#include "SessionFixture.h"

#include "DmaBuffer.h"
#include "PixFormat.h"
#include "Settings.h"

namespace kv2::test {
namespace {

SemiPlanarLayout layoutOf(const KV2Buffer::Graphic& frame) {
    return {frame.layout().bytesPerLine, frame.layout().chromaOffset, frame.crop().left, frame.crop().top};
}

Received copyOf(const KV2Buffer& buffer) {
    Received copy{buffer.inputIndex(), buffer.timestamp(), buffer.flags(), buffer.outputFenceFd() != nullptr};
    for (const auto& info : buffer.infos()) {
        copy.infos[info->index()].assign(info->payload().begin(), info->payload().end());
    }
    if (const KV2Buffer::Graphic* frame = buffer.graphic()) {
        const bool isTenBit = frame->format() == PixFormat::P010 || frame->format() == PixFormat::TP10_PKCM;
        copy.picture = Picture::Read(frame->map().bytes(), layoutOf(*frame), frame->crop().width, frame->crop().height,
                                     isTenBit ? 10 : 8);
        return copy;
    }
    // The header travels as an info beside the content; putting it in front gives one run of bytes
    // that starts as a decoder needs it.
    if (const auto header = copy.infos.find(C2StreamInitDataInfo::output::kIndex); header != copy.infos.end()) {
        copy.bitstream = header->second;
    }
    const std::span<const uint8_t> content = buffer.linear()->content();
    copy.bitstream.insert(copy.bitstream.end(), content.begin(), content.end());
    return copy;
}

host::Session::Edit editOf(Settings settings) {
    // Copying an initializer_list does not copy its strings, so the edit must run before the
    // caller's full expression ends.
    return [settings](host::ParameterInterface& parameters) {
        for (std::string_view setting : settings) host::applySetting(parameters, setting);
    };
}

}  // namespace

Client::Client(const host::Plugin& plugin, std::string_view component, host::SessionOptions options)
    : mSession(*plugin.codec(component).factory, withSink(std::move(options))) {}

Client::Client(const host::Session::Creator& create, host::SessionOptions options)
    : mSession(create, withSink(std::move(options))) {}

// Runs before mSession exists and only stores `this`; the session is the last member, so `outputs`
// is there for as long as it can call back. An onOutput from the caller is replaced.
host::SessionOptions Client::withSink(host::SessionOptions options) {
    options.onOutput = [this](host::Output output) { outputs.push_back(copyOf(*output.buffer)); };
    return options;
}

void Client::set(Settings settings) {
    mSession.configure(editOf(settings));
}

void Client::feed(const Stream& stream, size_t first, size_t end) {
    for (size_t i = first; i < std::min(end, stream.packets.size()); ++i) {
        // Packets come in coding order, yet carry display time: displayIndex 3 gives 120,000.
        mSession.queue(mSession.makeBitstream(stream.packets[i].data, stream.packets[i].displayIndex * kFrameTime));
    }
}

// The rate of 25 matches kFrameTime, as 25 times 40,000 microseconds is one second. A depth of 10
// picks an HEVC profile, so it suits only an HEVC encoder.
void Client::describeClip(uint32_t width, uint32_t height, uint32_t bitDepth) {
    mClip = {width, height, bitDepth};
    mSession.configure(C2StreamPictureSizeInfo::input({width, height}));
    mSession.configure(C2StreamPictureSizeInfo::output({width, height}));
    set({"coded.frame-rate=25"});
    if (bitDepth == 10) set({"coded.pl.profile=PROFILE_HEVC_MAIN_10"});
    mSession.configure(C2StreamPixelFormatInfo::input({bitDepth == 10 ? PixFormat::P010 : PixFormat::NV12}));
}

Picture Client::clipFrame(uint32_t number) const {
    return Picture::Synthetic(mClip.width, mClip.height, number, mClip.bitDepth);
}

void Client::feedFrame(Settings tunings, const std::vector<std::shared_ptr<C2Info>>& infos) {
    // The timestamp is taken before the next line advances mNextFrame, so frame 2 gets 80,000 and
    // picture 2.
    std::shared_ptr<KV2Buffer> buffer = mSession.makeFrame(mNextFrame * kFrameTime);
    clipFrame(mNextFrame++).write(buffer->graphic()->map().bytes(), layoutOf(*buffer->graphic()));
    for (const auto& info : infos) buffer->addInfo(info);
    mSession.queue(std::move(buffer), editOf(tunings));
}

void Client::feedFrames(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) feedFrame();
}

void Client::feedSuperFrame(uint32_t count) {
    const auto geometry = KV2Buffer::Graphic::Geometry::Of(PixFormat::NV12, mClip.width, mClip.height);
    std::unique_ptr<DmaBuffer> memory = DmaBuffer::Allocate(geometry.layout.size * count);
    auto place = geometry;
    // `place` moves on by one frame size per round, while `geometry` keeps describing the first
    // frame for the queued buffer. The format is NV12, so the clip must have 8 bits.
    for (uint32_t i = 0; i < count; ++i, place.offset += geometry.layout.size) {
        const KV2Buffer::Graphic frame(*memory, place);
        clipFrame(mNextFrame++).write(frame.map().bytes().subspan(place.offset), layoutOf(frame));
    }
    mSession.queue(std::make_shared<KV2Buffer>(std::move(memory), geometry));
}

std::vector<Picture> Client::pictures() const {
    std::vector<Picture> all;
    for (const Received& output : outputs) all.push_back(output.picture);
    return all;
}

std::vector<Bytes> Client::bitstream() const {
    std::vector<Bytes> all;
    for (const Received& output : outputs) all.push_back(output.bitstream);
    return all;
}

// Catches host::Failure alone; another exception goes on to the test.
std::optional<host::Failure::Kind> failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const host::Failure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

}  // namespace kv2::test
