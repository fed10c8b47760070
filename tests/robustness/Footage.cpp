/*
 * Builds the scenes that sessions feed to a component and judges what comes back. Scenes are made
 * once for each pair of mode and codec and then handed out by reference. A decoded frame is
 * compared with its picture for equality. Encoded packets are instead gathered in a `Recording`
 * beside their sources and decoded together in `review`, which tolerates the loss of encoding down
 * to a limit in dB.
 */
#include "Footage.h"

#include <map>
#include <stdexcept>

#include "C2Config.h"
#include "KV2Utils.h"
#include "PixFormat.h"

namespace kv2::test {
namespace {

constexpr uint32_t kSceneLength = 4;
/// In dB. Neighbouring frames of the synthetic clip are further apart than this.
constexpr double kLeastFidelity = 33;

// The scenes differ in size, bit depth and reordering, so that going from one to another changes
// the stream's format. For H.264 `otherDepth` stays 8, which leaves the third scene at the first
// one's size and depth.
std::vector<Stream> makeCodedScenes(VideoCodec codec, bool mayReorder) {
    const uint32_t bFrames = mayReorder && (codec == VideoCodec::H264 || codec == VideoCodec::Hevc) ? 2 : 0;
    const uint32_t otherDepth = codec == VideoCodec::H264 ? 8 : 10;
    std::vector<StreamOptions> options = {
        {.width = 128, .height = 96, .bFrames = bFrames},
        {.width = 176, .height = 136},
        {.width = 128, .height = 96, .bitDepth = otherDepth},
        {.width = 128, .height = 90, .bFrames = bFrames},
    };
    std::vector<Stream> scenes;
    for (StreamOptions& scene : options) {
        scene.codec = codec;
        scene.frames = kSceneLength;
        // Scenes start at frames 0, 4, 8 and 12, so their ranges of frames do not overlap.
        scene.firstFrame = static_cast<uint32_t>(scenes.size()) * kSceneLength;
        scenes.push_back(makeStream(scene));
    }
    return scenes;
}

std::vector<Stream> makeRawScenes() {
    std::vector<Stream> scenes(2);
    uint32_t frame = 0;
    for (Stream& scene : scenes) {
        for (uint32_t position = 0; position < kSceneLength; ++position) {
            // `displayIndex` restarts at 0 in each scene, while `frame` runs on from 0 to 7 across
            // both.
            scene.packets.push_back({.displayIndex = position});
            scene.pictures.push_back(Picture::Synthetic(kEncodedSide, kEncodedSide, frame++));
        }
    }
    return scenes;
}

SemiPlanarLayout layoutOf(const KV2Buffer::Graphic& frame) {
    return {frame.layout().bytesPerLine, frame.layout().chromaOffset, frame.crop().left, frame.crop().top};
}

}  // namespace

const char* nameOf(Mode mode) {
    constexpr const char* kNames[] = {"Decoder", "FencedDecoder", "Encoder", "LowLatencyDecoder"};
    return kNames[static_cast<int>(mode)];
}

// A `std::map` does not move its elements, so a returned reference stays valid when other scenes
// are added. The lookup takes no lock.
const std::vector<Stream>& scenesFor(Mode mode, VideoCodec codec) {
    static std::map<std::pair<Mode, VideoCodec>, std::vector<Stream>> made;
    if (const auto found = made.find({mode, codec}); found != made.end()) return found->second;
    return made[{mode, codec}] = mode == Mode::Encode ? makeRawScenes() : makeCodedScenes(codec, mode == Mode::Decode);
}

// Both tables are indexed by the enums' values and must keep their order. Fenced and low-latency
// decoding share one component kind.
std::string componentFor(Mode mode, VideoCodec codec) {
    constexpr const char* kCodecs[] = {"avc", "hevc", "vp9", "av1"};
    constexpr const char* kKinds[] = {"decoder", "decoder.low_latency", "encoder", "decoder.low_latency"};
    return formatText("c2.crv.%s.%s", kCodecs[static_cast<int>(codec)], kKinds[static_cast<int>(mode)]);
}

void paint(KV2Buffer& frame, const Picture& picture) {
    picture.write(frame.graphic()->map().bytes(), layoutOf(*frame.graphic()));
}

bool shows(const KV2Buffer& frame, const Picture& picture) {
    const KV2Buffer::Graphic& graphic = *frame.graphic();
    const uint32_t depth = graphic.format() == PixFormat::P010 || graphic.format() == PixFormat::TP10_PKCM ? 10 : 8;
    const C2Rect& crop = graphic.crop();
    // If the crop yields no rows, the frame counts as a mismatch and its pixels are not read.
    return !graphic.rows(crop).empty() &&
           Picture::Read(graphic.map().bytes(), layoutOf(graphic), crop.width, crop.height, depth) == picture;
}

// Keeps only the address of `source`, which must outlive the call to `review`.
void Recording::add(const KV2Buffer& output, const Picture& source) {
    const std::shared_ptr<C2Info> info = output.getInfo(C2StreamInitDataInfo::output::kIndex);
    // Codec headers go in as a packet of their own, ahead of the output's, so there can be more
    // packets than sources.
    if (const auto* header = C2StreamInitDataInfo::output::From(info.get())) {
        mPackets.emplace_back(header->elements().begin(), header->elements().end());
    }
    const std::span<const uint8_t> bytes = output.linear()->content();
    mPackets.emplace_back(bytes.begin(), bytes.end());
    mSources.push_back(&source);
}

std::string Recording::review(VideoCodec codec) const try {
    if (mSources.empty()) return {};
    const std::vector<Picture> pictures = decodePackets(codec, mPackets).pictures;
    // Equal counts are what makes the index into `mSources` below valid.
    if (pictures.size() != mSources.size()) {
        return formatText("%zu outputs play as %zu pictures", mSources.size(), pictures.size());
    }
    for (size_t i = 0; i < pictures.size(); ++i) {
        const double fidelity = psnr(pictures[i], *mSources[i]);
        if (fidelity < kLeastFidelity) return formatText("output %zu is %.1f dB from its input", i, fidelity);
    }
    return {};
} catch (const std::runtime_error& error) {
    return std::string("the outputs do not play: ") + error.what();
}

}  // namespace kv2::test
