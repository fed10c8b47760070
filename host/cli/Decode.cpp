extern "C" {
#include <libavutil/md5.h>
}

#include <algorithm>
#include <array>
#include <cinttypes>
#include <set>

#include "Commands.h"
#include "KV2Utils.h"
#include "KV2VendorParams.h"
#include "PlanarFrame.h"
#include "Run.h"
#include "Settings.h"
#include "StreamReader.h"

namespace kv2::host {
namespace {

class Md5 {
public:
    Md5() {
        if (!mState) throw std::bad_alloc();
        av_md5_init(mState.get());
    }

    void add(std::span<const uint8_t> bytes) { av_md5_update(mState.get(), bytes.data(), bytes.size()); }
    std::string finish() {
        std::array<uint8_t, kDigestSize> digest{};
        av_md5_final(mState.get(), digest.data());
        return toHex(digest);
    }

private:
    static constexpr size_t kDigestSize = 16;

    std::unique_ptr<AVMD5, void (*)(void*)> mState{av_md5_alloc(), av_free};
};

// A component given by name must take the stream's media type. Without a name, the first match in
// the plugin's order is used.
const Plugin::Codec& chooseDecoder(const Plugin& plugin, const std::string& name, const StreamReader& reader) {
    const auto takesStream = [&reader](const Plugin::Codec& codec) {
        return codec.entry.inputMediaType == reader.mediaType();
    };
    const std::string stream = "the " + std::string(reader.codecName()) + " video of " + reader.name();
    if (!name.empty()) {
        if (!takesStream(plugin.codec(name))) throw Failure(name + " does not decode " + stream);
        return plugin.codec(name);
    }
    const auto found = std::ranges::find_if(plugin.codecs(), takesStream);
    if (found == plugin.codecs().end()) throw Failure("no component decodes " + stream);
    return *found;
}

// One decoding run: feed() queues the packets, and take() receives the frames and describes,
// counts, writes and hashes them. The two sets carry what the reader knew about a packet over to
// its output, matched by frame index.
class Decoding {
public:
    Decoding(const Program& program, const Arguments& arguments)
        : mArguments(arguments),
          mReader(arguments.input),
          mRun(program, arguments, chooseDecoder(program.plugin, arguments.component, mReader),
               std::bind_front(&Decoding::take, this)) {}

    std::string run() {
        checkDistinctFiles(mArguments.input, {mArguments.output, mArguments.framesFile});
        // The stream's own description goes in first, so that the user's settings can override it.
        mRun.session().configure(std::bind_front(&Decoding::describeStream, this));
        mRun.applyUserSettings();
        mRun.start();
        // Made only after start(), so a refused setting ends the run before there is an output
        // file.
        if (!mArguments.output.empty()) mOutput.emplace(mArguments.output);
        if (mArguments.md5) mDigest.emplace();

        feed();
        mRun.finish();
        // take() writes to the file and the digest, so both are completed only after
        // mRun.finish(). The check of the input comes later still: if it throws, the frames
        // decoded so far are already in the closed file.
        if (mOutput) mOutput->close();
        mReader.checkReadToEnd();
        return mRun.summary(mReader.name(), mReader.unreadablePackets()) + formatText(" damaged=%" PRIu64, mDamaged) +
               (mDigest ? " md5=" + mDigest->finish() : "") + "\n";
    }

private:
    void describeStream(ParameterInterface& parameters) const {
        // The size is a first guess, which the stream itself corrects.
        if (isInputSizeSupported(parameters, mReader.size())) {
            applySetting(parameters, C2StreamPictureSizeInfo::input(mReader.size()));
        }
        // Only the hardware can read the compressed layouts.
        applySetting(parameters, C2VideoLinearPixelFormatSetting::output({FORCE_LINEAR_FORMAT_ALL}));
    }

    void feed() {
        if (!mReader.header().empty()) mRun.queueHeader(mReader.header());
        Session& session = mRun.session();
        while (const std::optional<StreamReader::Packet> packet = mReader.next()) {
            // The session gives out the index on queueing, so a packet can be marked only
            // afterwards.
            const uint64_t index = session.queue(session.makeBitstream(packet->bytes, packet->timestamp));
            if (packet->isDiscarded) mDiscarded.insert(index);
            if (packet->isDamaged) mDamagedInputs.insert(index);
        }
    }

    void take(const KV2Buffer& output) {
        // A discarded packet is decoded all the same, as other frames may refer to it. Its output
        // is dropped before it is described, counted or hashed.
        if (mDiscarded.erase(output.inputIndex()) != 0) return;
        mRun.describe(output);
        mRun.countFrame();
        // The erase stands first so that the mark goes even if the output is flagged corrupt as
        // well. Either way the frame counts once.
        if (mDamagedInputs.erase(output.inputIndex()) != 0 || output.has(BufferFlag::Corrupt)) ++mDamaged;
        if (!mOutput && !mDigest) return;

        readPlanar(*output.graphic(), mPlanes);
        if (mOutput) mOutput->write(mPlanes);
        if (mDigest) mDigest->add(mPlanes);
    }

    const Arguments& mArguments;
    StreamReader mReader;
    std::optional<OutputFile> mOutput;
    std::optional<Md5> mDigest;
    std::vector<uint8_t> mPlanes;
    std::set<uint64_t> mDiscarded;      ///< frame indices whose outputs are yet to come
    std::set<uint64_t> mDamagedInputs;  ///< likewise
    uint64_t mDamaged = 0;
    // Declared last because it is built with mReader, and so that it is destroyed before the
    // members that take() uses.
    Run mRun;
};

}  // namespace

std::string decodeCommand(const Program& program, const Arguments& arguments) {
    return Decoding(program, arguments).run();
}

}  // namespace kv2::host
