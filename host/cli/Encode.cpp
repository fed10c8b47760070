/*
 * Encodes the pictures of a Y4M file into a stream file. run() fixes the order: the input's format
 * goes to the component first, then the user's settings, then a check that the two agree; after
 * the start the writer is opened, and only then are frames queued, because take() needs the writer
 * for the first output. One input can hold several frames, so the counts of frames read, frames
 * per input and outputs tie the reading side to take().
 */
#include <algorithm>
#include <cinttypes>
#include <ranges>
#include <utility>

#include "Commands.h"
#include "KV2Utils.h"
#include "KV2VendorParams.h"
#include "MediaTypes.h"
#include "PixFormat.h"
#include "PlanarFrame.h"
#include "Run.h"
#include "Settings.h"
#include "StreamWriter.h"
#include "Y4mReader.h"

namespace kv2::host {
namespace {

using InputSize = C2StreamPictureSizeInfo::input;
using InputFormat = C2StreamPixelFormatInfo::input;

constexpr std::string_view kAvcEncoder = "c2.crv.avc.encoder";
constexpr std::string_view kHevcEncoder = "c2.crv.hevc.encoder";
constexpr double kBitsPerByte = 8;

const Plugin::Codec& chooseEncoder(const Plugin& plugin, const Arguments& arguments, const Y4mReader& reader) {
    // Ten-bit input asks for HEVC whatever the output's media type. A component that the user
    // names only has to be an encoder here; whether it takes the pixel format shows in
    // checkSettings().
    const bool needsHevc = StreamWriter::MediaTypeOf(arguments.output) == kMediaTypeHevc || reader.isTenBit();
    if (arguments.component.empty()) return plugin.codec(needsHevc ? kHevcEncoder : kAvcEncoder);

    const Plugin::Codec& codec = plugin.codec(arguments.component);
    if (codec.entry.kind != ComponentKind::Encoder) throw Failure(arguments.component + " is not an encoder");
    return codec;
}

template <class Param>
const Param& valueOf(const ParameterInterface& parameters) {
    const Param* value = parameters.get<Param>();
    if (value == nullptr) throw Failure("the component lacks the parameter " + indexText(Param::kIndex));
    return *value;
}

bool allowsBFrames(const ParameterInterface& parameters) {
    const auto isWithBFrames = [](const C2GopLayerStruct& layer) {
        // A layer with a count of 0 adds no B frames, so its type alone is not enough.
        return layer.type == C2GopLayerStruct::kPAndBFrames && layer.count > 0;
    };
    return valueOf<C2StreamTemporalLayeringTuning::output>(parameters).bLayerCount > 0 ||
           std::ranges::any_of(valueOf<C2StreamGopTuning::output>(parameters).elements(), isWithBFrames);
}

uint32_t framesPerInput(const ParameterInterface& parameters) {
    return std::max(valueOf<C2VideoSuperFrameInfo::input>(parameters).value, 1u);
}

class Encoding {
public:
    Encoding(const Program& program, const Arguments& arguments)
        : mArguments(arguments),
          mReader(arguments.input),
          mCodec(chooseEncoder(program.plugin, arguments, mReader)),
          mRun(program, arguments, mCodec, std::bind_front(&Encoding::take, this)) {}

    std::string run() {
        checkDistinctFiles(mArguments.input, {mArguments.output, mArguments.framesFile});
        mRun.session().configure(std::bind_front(&Encoding::describeInput, this));
        mRun.applyUserSettings();
        mRun.session().configure(std::bind_front(&Encoding::checkSettings, this));
        mRun.start();
        mRun.session().inspect(std::bind_front(&Encoding::openOutput, this));

        feed();
        mRun.finish();
        checkSuperFrames();
        mWriter->finish();
        mReader.checkReadToEnd();
        return summary();
    }

private:
    InputFormat inputFormat() const { return InputFormat({mReader.isTenBit() ? PixFormat::P010 : PixFormat::NV12}); }

    void describeInput(ParameterInterface& parameters) const {
        const C2PictureSizeStruct size = mReader.size();
        if (!isInputSizeSupported(parameters, size)) {
            throw Failure(formatText("%s cannot encode the size of %s, %ux%u", mCodec.entry.name.c_str(),
                                     mReader.name().c_str(), size.width, size.height));
        }
        applySetting(parameters, InputSize(size));
        applySetting(parameters, C2StreamPictureSizeInfo::output(size));
        applySetting(parameters, C2StreamFrameRateInfo::output({static_cast<float>(av_q2d(mReader.frameRate()))}));
        // Goes in before the pixel format, since Main 10 is the HEVC profile that allows ten bits.
        // The user's settings come later and may still replace it.
        if (mReader.isTenBit() && mCodec.entry.outputMediaType == kMediaTypeHevc) {
            applySetting(parameters, C2StreamProfileLevelInfo::output({C2Config::PROFILE_HEVC_MAIN_10}));
        }
        // Whether 10 bits will do depends on the user's settings too, so the answer counts only after those.
        parameters.set(inputFormat());
    }

    void checkSettings(ParameterInterface& parameters) const {
        const InputSize& size = valueOf<InputSize>(parameters);
        const InputFormat format = inputFormat();
        // A user's setting may have changed either value, and the pictures from the reader would
        // then no longer fit the component's input.
        if (size != InputSize(mReader.size()) || valueOf<InputFormat>(parameters) != format) {
            throw Failure("the settings contradict the size or pixel format of " + mReader.name());
        }
        // Asks again, now under the profile that the user's settings left in place, and this time
        // a refusal counts.
        if (parameters.set(format).status() != C2_OK) {
            throw Failure(mCodec.entry.name + " cannot encode the 10 bits of " + mReader.name() + " in this profile");
        }
        // A malformed setting fails now, not when its frame comes.
        for (const auto& [frame, settings] : mArguments.settingsByFrame) {
            for (const std::string& setting : settings) parseSetting(parameters, setting);
        }
    }

    void openOutput(const ParameterInterface& parameters) {
        const std::string_view mediaType = mCodec.entry.outputMediaType;
        mWriter.emplace(mArguments.output,
                        StreamWriter::Track{mediaType, mReader.size(), mReader.frameRate(), allowsBFrames(parameters)});
        mFramesPerInput = framesPerInput(parameters);
        mOutputsArePictures = mediaType == kMediaTypeHeic || mFramesPerInput > 1;
    }

    /// The settings for the frames from `first` to the one last read.
    Session::Edit tuningsSince(uint64_t first) const {
        const auto& all = mArguments.settingsByFrame;
        // The range is half-open: with `first` at 4 and mFramesRead at 8, it holds the settings
        // for frames 4 to 7. They are applied to the whole input in frame order, so the last one
        // for a field wins.
        const std::ranges::subrange due(all.lower_bound(first), all.lower_bound(mFramesRead));
        if (due.empty()) return {};
        // `due` holds iterators into the caller's map, not copies, so the Arguments must stay
        // alive and unchanged until the edit has run.
        return [this, due](ParameterInterface& parameters) {
            for (const auto& [frame, settings] : due) {
                for (const std::string& setting : settings) applySetting(parameters, setting);
            }
            // readSuperFrame() and take() go by the number that openOutput() found, so it must
            // hold for the whole run.
            if (framesPerInput(parameters) != mFramesPerInput) throw Failure("a super frame cannot change its size");
        };
    }

    void feed() {
        Session& session = mRun.session();
        const AVRational frameTime = av_inv_q(mReader.frameRate());
        while (true) {
            const int64_t first = mFramesRead;
            std::shared_ptr<KV2Buffer> input = mFramesPerInput > 1 ? readSuperFrame() : readFrame();
            if (!input) return;
            // Scaled from the frame number rather than summed up, so that rounding does not
            // accumulate. At 30000/1001 frames per second, frame 30 is at 1001000 microseconds. A
            // super frame carries the time of its first frame.
            input->setTimestamp(av_rescale_q(first, frameTime, kMicroseconds));
            session.queue(std::move(input), tuningsSince(first));
        }
    }

    /// Null at the end.
    std::shared_ptr<KV2Buffer> readFrame() {
        const auto planes = mReader.next();
        if (!planes) return nullptr;
        std::shared_ptr<KV2Buffer> frame = mRun.session().makeFrame();
        writePlanar(*planes, *frame->graphic());
        ++mFramesRead;
        return frame;
    }

    /// Its frames lie one behind the other. Those that the file has no more pictures for stay blank.
    std::shared_ptr<KV2Buffer> readSuperFrame() {
        const auto geometry =
            KV2Buffer::Graphic::Geometry::Of(inputFormat().value, mReader.size().width, mReader.size().height);
        const uint64_t size = uint64_t{geometry.layout.size} * mFramesPerInput;
        // The product is 64 bits wide and is checked before the cast to 32 bits. A size beyond
        // that leads to the same Failure as a failed allocation.
        std::unique_ptr<DmaBuffer> memory =
            size <= UINT32_MAX ? DmaBuffer::Allocate(static_cast<uint32_t>(size)) : nullptr;
        if (!memory) throw Failure(formatText("cannot allocate a super frame of %u frames", mFramesPerInput));

        auto place = geometry;
        // A break advances neither the offset nor mFramesRead. With 4 frames per input and 2
        // pictures left, the offset stops behind the second frame and the input is still returned;
        // with none left it stays 0, which means the end.
        for (; place.offset < size; place.offset += geometry.layout.size, ++mFramesRead) {
            const auto planes = mReader.next();
            if (!planes) break;
            writePlanar(*planes, KV2Buffer::Graphic(*memory, place));
        }
        return place.offset > 0 ? std::make_shared<KV2Buffer>(std::move(memory), geometry) : nullptr;
    }

    /// Outputs are matched to frames by counting, which tiles, or a device that takes fewer frames, would upset.
    void checkSuperFrames() {
        // Three inputs of 4 frames must give 12 outputs, the blank ones included. With one frame
        // per input there is no such rule, because slices and tiles may make several outputs of
        // it.
        if (mFramesPerInput == 1 || std::cmp_equal(mOutputs, mRun.session().counts().inputs * mFramesPerInput)) return;
        throw Failure(
            formatText("%s does not make %u pictures of a super frame", mCodec.entry.name.c_str(), mFramesPerInput));
    }

    // With 10 frames in inputs of 4, outputs 11 and 12 are blank and dropped. This works during
    // feeding too, because an input's frames are counted in mFramesRead before it is queued.
    // Slices may outnumber the frames, so the test is limited to super frames.
    void take(const KV2Buffer& output) {
        // The blank frames come last, and no other refers to them.
        if (++mOutputs > mFramesRead && mFramesPerInput > 1) return;
        mRun.describe(output);
        const std::shared_ptr<C2Info> info = output.getInfo(C2StreamInitDataInfo::output::kIndex);
        if (!info && mOutputs == 1) throw Failure("the first output comes without the codec header");
        // A header can come with a later output too. It is handed over before the bytes that it
        // arrived with.
        if (info) mWriter->addHeader(info->payload());
        const std::span<const uint8_t> bytes = output.linear()->content();
        if (bytes.empty() || output.has(BufferFlag::Corrupt)) {
            throw Failure(formatText("the output for frame %" PRIu64 " is damaged", output.inputIndex()));
        }
        mWriter->add(bytes);

        const bool endsInput = !output.has(BufferFlag::InputPending);
        // An input of three slices calls add() three times but endPicture() once, at the output
        // without InputPending. Tiles and the frames of a super frame each end a picture, yet
        // tiles count as one frame per input below.
        if (endsInput || mOutputsArePictures) {
            mWriter->endPicture(output.timestamp(), output.has(BufferFlag::KeyFrame));
        }
        if (endsInput || mFramesPerInput > 1) mRun.countFrame();
    }

    std::string summary() const {
        const std::string common = mRun.summary(mReader.name());
        // For example, 300 frames at 30 per second last 10 seconds, and 1250000 bytes then give a
        // bitrate of 1000000.
        const double seconds = static_cast<double>(mFramesRead) / av_q2d(mReader.frameRate());
        const uint64_t bytes = mWriter->bytesWritten();
        return common + formatText(" bytes=%" PRIu64 " bitrate=%.0f\n", bytes,
                                   static_cast<double>(bytes) * kBitsPerByte / seconds);
    }

    const Arguments& mArguments;
    Y4mReader mReader;
    const Plugin::Codec& mCodec;
    std::optional<StreamWriter> mWriter;
    /// Tiles and the frames of a super frame are; other outputs that share an input are slices of one picture.
    bool mOutputsArePictures = false;
    uint32_t mFramesPerInput = 1;
    int64_t mFramesRead = 0;
    int64_t mOutputs = 0;
    Run mRun;
};

}  // namespace

std::string encodeCommand(const Program& program, const Arguments& arguments) {
    return Encoding(program, arguments).run();
}

}  // namespace kv2::host
