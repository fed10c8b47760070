/*
 * Takes one session from its settings to the summary line. The order is applyUserSettings(),
 * start(), queueHeader() if there is a header, the inputs, finish() and then summary(); describe()
 * and countFrame() are called for the outputs in between. Held-back errors are forgotten after
 * each step that succeeds, so a later failure is not blamed on them.
 */
#include "Run.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "KV2Utils.h"
#include "PlanarFrame.h"
#include "ProgramLog.h"
#include "Settings.h"

namespace kv2::host {
namespace {

// At most four updates a second.
constexpr std::chrono::milliseconds kProgressInterval{250};
/// Wipes the line and leaves the cursor at its start, where the next message belongs.
constexpr char kWipeLine[] = "\033[K\r";

std::string infosAsJson(const KV2Buffer& buffer) {
    std::string members;
    for (const auto& info : buffer.infos()) {
        // Of several infos with one index, only the one that getInfo() returns is written, so no
        // key appears twice in the object.
        if (!info || buffer.getInfo(info->index()) != info) continue;
        members += (members.empty() ? "\"" : ",\"") + indexText(info->index()) + "\":\"" + toHex(info->payload()) + '"';
    }
    return "{" + members + "}";
}

}  // namespace

// The session is the last member declared, so it is built last and destroyed first, while the rest
// of Run still exists.
Run::Run(const Program& program, const Arguments& arguments, const Plugin::Codec& codec,
         std::function<void(const KV2Buffer&)> onOutput)
    : mProgram(program),
      mArguments(arguments),
      mComponentName(codec.entry.name),
      mShowsProgress(isatty(STDERR_FILENO) != 0),
      mSession(*codec.factory, {.onOutput = [take = std::move(onOutput)](Output output) { take(*output.buffer); },
                                .callWatchdog = &program.watchdog}) {
    mProgram.log.forgetErrors();
}

Run::~Run() {
    // This also runs while a failure unwinds, before execute() reports it, so the message starts
    // on a clean line.
    if (mShowsProgress) std::fputs(kWipeLine, stderr);
}

void Run::applyUserSettings() {
    for (const std::string& setting : mArguments.settings) {
        mProgram.log.forgetErrors();
        mSession.configure([&](ParameterInterface& parameters) { applySetting(parameters, setting); });
    }
    mProgram.log.forgetErrors();
}

void Run::start() {
    mSession.start();
    mProgram.log.forgetErrors();
    // Opening the file truncates it. Done after the session's start, an exception from there
    // leaves an existing file as it was.
    if (!mArguments.framesFile.empty()) mFramesFile.emplace(mArguments.framesFile);
    // The rate therefore leaves out the time spent on opening and configuring the component.
    mLatestProgress = mStart = Clock::now();
}

void Run::queueHeader(std::span<const uint8_t> header) {
    // If the header is queued as input 0, this becomes 1, and describe() writes the picture with
    // index 1 as input 0. Without a header it stays 0 and indices are written unchanged.
    mFirstPictureIndex = mSession.queue(mSession.makeBitstream(header, 0, BufferFlag::CodecConfig)) + 1;
}

void Run::describe(const KV2Buffer& output) {
    if (!mFramesFile) return;
    const KV2Buffer::Graphic* frame = output.graphic();
    // An output that is not graphic gets width and height 0, and its linear size as the byte
    // count.
    const C2Rect visible = frame != nullptr ? frame->crop() : C2Rect{};
    const size_t bytes = frame != nullptr ? planarSize(*frame) : output.linear()->size();
    const uint64_t index = output.inputIndex();
    // kNoIndex is written as it is; subtracting from it would make it look like a real input.
    mFramesFile->write(formatText(R"({"input":%)" PRIu64 R"(,"timestamp":%)" PRId64 R"(,"flags":%)" PRIu64
                                  R"(,"bytes":%zu,"width":%u,"height":%u,"infos":)",
                                  index == KV2Buffer::kNoIndex ? index : index - mFirstPictureIndex, output.timestamp(),
                                  output.flags(), bytes, visible.width, visible.height) +
                       infosAsJson(output) + "}\n");
}

void Run::countFrame() {
    ++mFrames;
    if (!mShowsProgress || Clock::now() - mLatestProgress < kProgressInterval) return;
    mLatestProgress = Clock::now();
    // The wipe comes after the text: it erases what is left of a longer earlier line and then
    // returns the cursor.
    std::fprintf(stderr, "%" PRIu64 " frames, %.1f fps%s", mFrames, framesPerSecond(), kWipeLine);
}

// The session's failure is looked up after draining and releasing, so one met during those steps
// is thrown too. The file is closed last because draining can still bring outputs to describe.
void Run::finish() {
    mSession.drain();
    mSession.release();
    if (const std::optional<Failure> failure = mSession.failure()) throw Failure(*failure);
    if (mFramesFile) mFramesFile->close();
}

double Run::framesPerSecond() const {
    return static_cast<double>(mFrames) / std::chrono::duration<double>(Clock::now() - mStart).count();
}

// Adds both kinds of loss: 3 dropped by the session and 2 lost inputs give dropped=5. The rate
// runs up to this call, so a late call lowers it.
std::string Run::summary(const std::string& inputName, uint64_t lostInputs) const {
    if (mFrames == 0) throw Failure(inputName + " yields no frame");
    return formatText("component=%s frames=%" PRIu64 " dropped=%" PRIu64 " fps=%.1f", mComponentName.c_str(), mFrames,
                      mSession.counts().dropped + lostInputs, framesPerSecond());
}

// `param` supplies both the index to look up and the places of its fields. Width and height are
// checked one by one, not as a pair, and a component without this parameter supports no size.
bool isInputSizeSupported(const ParameterInterface& parameters, C2PictureSizeStruct size) {
    const C2StreamPictureSizeInfo::input param(size);
    const Parameter* parameter = parameters.find(param.index());
    return parameter != nullptr &&
           c2FieldSupports(parameter->supportedValues(), C2ParamField::Of(param, param.width), size.width) &&
           c2FieldSupports(parameter->supportedValues(), C2ParamField::Of(param, param.height), size.height);
}

}  // namespace kv2::host
