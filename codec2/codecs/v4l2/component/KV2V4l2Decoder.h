#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KV2V4l2Codec.h"

namespace kv2 {

/// A component that decodes. start() brings up only the bitstream's side: what the pictures are like is known once
/// the driver reports a source change, and the host's answer to that, reconfigure(), builds the output side or keeps
/// it. See KV2V4l2Codec for owners and threads.
class KV2V4l2Decoder final : public KV2V4l2Codec {
public:
    KV2V4l2Decoder(const std::string& name, uint32_t id, const std::string& instanceName,
                   const std::string& codedMediaType, uint32_t variantFlags, std::shared_ptr<EventHandler> listener);
    ~KV2V4l2Decoder() override;

    KV2Status start() override;
    KV2Status stop() override;

private:
    /// What the driver reports after a source change.
    struct Sequence {
        KV2PortProps input;
        KV2PortProps output;
        uint32_t pixelFormat = 0;  ///< the framework's number for the format that was chosen
    };

    KV2Status handleReconfigure(ParamList params) override;
    KV2Status setOutputDelay(uint32_t delay) override;
    KV2Status decideDriverColorFormat() override;

    // KV2V4l2Decoder.cpp
    KV2Status prepareInputQueue();
    KV2Status prepareInputMetaQueue();
    KV2Status configureOutputDelay();
    KV2Status readOutputMinimum(uint32_t& count);
    uint32_t smoothnessFactor(uint32_t delay) const;

    // DecoderReconfiguration.cpp
    KV2Status readSequence(Sequence& sequence);
    KV2Status findPixelFormat(uint32_t fourcc, uint32_t& pixelFormat) const;
    KV2Status needsNewBuffers(const Sequence& sequence, bool& needed);
    KV2Status continueSession();
    KV2Status tearDownOutputSide();
    KV2Status buildOutputSide(Sequence& sequence);
    KV2Status applyOutputFormat(Sequence& sequence);
    KV2Status ensureGraphicPool();
    KV2Status prepareOutputMetaPool();
    void preparePoolFor(const Sequence& sequence);
    KV2Status sizeOutputQueue(const Sequence& sequence);
    KV2Status startOutputQueues(const Sequence& sequence);
    KV2Status applyEarlyNotify(uint32_t height);

    // These belong to the event queue's thread.
    /// There has never been an output side to compare a sequence with.
    bool mForceFullReconfiguration = true;
    /// A full reconfiguration failed on its way, and may have left queues that the next must free.
    bool mOutputSideHalfBuilt = false;
    bool mHasFilmGrain = false;
    /// The output format last asked of the driver, and the one that it granted, which it grants again for that ask.
    struct {
        uint32_t asked = 0;
        uint32_t granted = 0;
    } mOutputFourcc;
};

}  // namespace kv2
