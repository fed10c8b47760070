#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Configuration.h"
#include "FrameSyncParams.h"
#include "KV2Buffer.h"
#include "KV2Codec.h"
#include "KV2Log.h"
#include "KV2MetadataTranslator.h"

namespace kv2 {

/// The driver hands an input's tag back with its outputs, and takes 0 for none.
constexpr uint64_t bufferTagOf(uint64_t frameIndex) {
    return frameIndex + 1;
}

/// Sorts the tunings and infos that come with one input into those that travel in its metadata buffer and those that
/// configure the session. It lives for one input, on the thread that queues it.
class FrameMetadata {
public:
    struct Session {
        const Logger& log;
        const ConfigurationState& config;
        const std::string& codecMediaType;
        ComponentKind kind;
        bool isFirstInput;
        Configuration& subscriptions;
        FrameSyncParams& frameSyncParams;
    };

    FrameMetadata(KV2Buffer& input, const Session& session) : mInput(input), mSession(session) {}

    /// Takes the tunings that go into the metadata out of `tunings`. An AV-timer info sets the input's timestamp.
    KV2Status collect(ParamVector& tunings);

    /// For the translator; the buffer tag is among them.
    KV2MetadataTranslator::InfoMap& infos() { return mInfos; }
    /// For configureV2.
    const ParamVector& settings() const { return mSettings; }

private:
    using Info = std::shared_ptr<C2Info>;

    void addTuning(std::unique_ptr<C2Param>& tuning);
    void keepForOutput(const C2Param& tuning);
    void addEndOfPicture(C2Param& tuning);

    void addInfo(const Info& info);
    void addHdrDynamicInfo(const Info& info);
    void addHdrInfo(const Info& info);
    void addNpxMetadata(const Info& info);
    void addPkcmStats(const Info& info);
    void addTranscoderStats(const Info& info);
    void addSaliencyMap(const Info& info);
    void addRoiMap(const Info& info);
    void addAvTimerStamp(const Info& info);

    KV2Status checkCompleteness() const;

    void send(Info info);
    /// As send, but regions of interest go with what the translator needs to make a block map of them.
    void sendWithContext(Info info);
    /// Null, with an error line, for a parameter that is too short for its type.
    template <class Param>
    Param* view(C2Param& param) const;

    bool isCodec(v4l2::CompressedFmt codec) const { return mConfig.mBitstreamPortProps.fourcc == raw(codec); }
    bool isHlg() const { return mConfig.mInitialInputColorAspects.transfer == C2Color::TRANSFER_HLG; }
    bool isTenBitHevcEncode() const;
    bool wantsNpx() const { return mConfig.mNPXMetadataEnabled || mConfig.mNPXStatsEnabled; }

    KV2Buffer& mInput;
    const Session mSession;
    const Logger& mLog = mSession.log;
    const ConfigurationState& mConfig = mSession.config;

    KV2MetadataTranslator::InfoMap mInfos;
    ParamVector mSettings;
    bool mHasNpx = false;
    bool mHasPkcmStats = false;
    bool mHasAvTimerStamp = false;
};

}  // namespace kv2
