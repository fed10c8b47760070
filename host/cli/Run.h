#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Commands.h"
#include "OutputFile.h"
#include "Plugin.h"
#include "Session.h"

namespace kv2::host {

/// What decoding and encoding a file have in common: the session, the user's settings, the `--frames` file, the
/// progress line and the summary.
class Run {
public:
    Run(const Program& program, const Arguments& arguments, const Plugin::Codec& codec,
        std::function<void(const KV2Buffer&)> onOutput);
    ~Run();

    Session& session() { return mSession; }

    void applyUserSettings();
    void start();
    /// Hands over the codec header. It is left out when `--frames` numbers the inputs.
    void queueHeader(std::span<const uint8_t> header);
    /// Adds a line to the `--frames` file.
    void describe(const KV2Buffer& output);
    void countFrame();
    /// Drains and releases the session.
    void finish();

    uint64_t frames() const { return mFrames; }
    /// The pairs that both commands print. `lostInputs` were dropped before they reached the component. Throws Failure
    /// if there was no frame.
    std::string summary(const std::string& inputName, uint64_t lostInputs = 0) const;

private:
    using Clock = std::chrono::steady_clock;

    double framesPerSecond() const;

    const Program& mProgram;
    const Arguments& mArguments;
    const std::string mComponentName;
    const bool mShowsProgress;
    std::optional<OutputFile> mFramesFile;
    uint64_t mFirstPictureIndex = 0;
    uint64_t mFrames = 0;
    Clock::time_point mStart;
    Clock::time_point mLatestProgress;
    Session mSession;
};

bool isInputSizeSupported(const ParameterInterface& parameters, C2PictureSizeStruct size);

}  // namespace kv2::host
