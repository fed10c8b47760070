// A decoder's answer to a source change. All of it runs on the event queue's thread.
#include "KV2FileDump.h"
#include "KV2Utils.h"
#include "KV2V4l2Decoder.h"
#include "KV2V4l2Mappers.h"
#include "KV2VendorParams.h"
#include "PixFormat.h"
#include "TargetSpec.h"

namespace kv2 {

using State = ConfigurationState;
using v4l2::PortType;

KV2Status KV2V4l2Decoder::handleReconfigure(ParamList) {
    KV2_LOGD(mSessionLog, "Start reconfigure");
    Sequence sequence;
    RETURN_IF_ERROR(readSequence(sequence));

    bool changed = false;
    if (!mForceFullReconfiguration) RETURN_IF_ERROR(needsNewBuffers(sequence, changed));
    if (changed || mOutputSideHalfBuilt) RETURN_IF_ERROR(tearDownOutputSide());
    mDriver->setUpdatedOutputPortInfo(sequence.output);
    return mStopped ? buildOutputSide(sequence) : continueSession();
}

KV2Status KV2V4l2Decoder::readSequence(Sequence& sequence) {
    RETURN_IF_ERROR_LOGGED(mDriver->getUpdatedOutputPortInfo(sequence.output), mSessionLog,
                           "Failed to get resolution and buffer size for output port");
    RETURN_IF_ERROR_LOGGED(mPorts.readFormat(PortType::IN, sequence.input), mSessionLog,
                           "Failed to get resolution and buffer size for input port");
    RETURN_IF_ERROR_LOGGED(decideDriverColorFormat(), mSessionLog, "Decide color format failed");

    const uint32_t fourcc = mConfig.get(&State::mDriverPixelFormat);
    KV2_LOGD(mSessionLog, "reconfigure: OUTPUT PixFmt = %s", v4l2::rawFormatName(fourcc));
    // The pool holds what the driver granted, which is what a buffer of the same sequence has to be.
    return findPixelFormat(fourcc == mOutputFourcc.asked ? mOutputFourcc.granted : fourcc, sequence.pixelFormat);
}

KV2Status KV2V4l2Decoder::findPixelFormat(uint32_t fourcc, uint32_t& pixelFormat) const {
    const std::optional<uint32_t> found = v4l2::KV2PixFmtMapper::kMap.findKey(v4l2::PixFmtV4L2{fourcc});
    if (!found) {
        return KV2_FAIL(mSessionLog, KV2_BAD_VALUE, "Could not find v4l2 equivalent pixel format for hal pixel format");
    }
    pixelFormat = *found;
    return KV2_OK;
}

KV2Status KV2V4l2Decoder::needsNewBuffers(const Sequence& sequence, bool& needed) {
    const auto pool = mOutputPools.graphicPool();
    if (!pool) return KV2_FAIL(mSessionLog, KV2_NOT_FOUND, "Graphic pool does not exist");
    const KV2GraphicBufferPool::Dimensions size{sequence.input.width, sequence.input.height};
    needed = pool->dimensions() != size || pool->pixelFormat() != sequence.pixelFormat;
    if (needed) KV2_LOGD(mSessionLog, "Full reconfigure needed");
    if (mConfig.get(&State::mBitstreamPortProps).fourcc != raw(v4l2::CompressedFmt::AV1)) return KV2_OK;

    bool hasFilmGrain = false;
    RETURN_IF_ERROR_LOGGED(mDriver->getAV1dFilmGrainPresent(hasFilmGrain), mSessionLog, "Query of FG failed");
    if (hasFilmGrain == mHasFilmGrain) return KV2_OK;
    KV2_LOGD(mSessionLog, "AV1D-FG changed from %d to %d. Full reconfigure needed", mHasFilmGrain, hasFilmGrain);
    mHasFilmGrain = hasFilmGrain;
    needed = true;
    return KV2_OK;
}

KV2Status KV2V4l2Decoder::continueSession() {
    // The output queue goes on with the format that the driver granted.
    if (mConfig.get(&State::mDriverPixelFormat) == mOutputFourcc.asked) {
        mConfig.set(&State::mDriverPixelFormat, mOutputFourcc.granted);
    }
    RETURN_IF_ERROR_LOGGED(configureOutputDelay(), mSessionLog, "Update output delay failed in partial reconfig");
    RETURN_IF_ERROR(mDriver->sessionContinueForReconfig());
    KV2_LOGD(mSessionLog, "Full reconfigure not needed, continue session");
    return KV2_OK;
}

KV2Status KV2V4l2Decoder::tearDownOutputSide() {
    mStopped = true;
    mOutputSideHalfBuilt = true;
    RETURN_IF_ERROR_LOGGED(mDriver->streamoff(PortType::OUT), mSessionLog, "Streaming off the output port failed");
    RETURN_IF_ERROR_LOGGED(mDriver->streamoff(PortType::OUT_META), mSessionLog,
                           "Streaming off the output meta port failed");
    for (const PortType port : {PortType::OUT, PortType::OUT_META}) {
        RETURN_IF_ERROR_LOGGED(mDriver->setNumBuffersVb2QSetup(port, 0), mSessionLog, "Set of reqbufs failed");
    }
    return KV2_OK;
}

KV2Status KV2V4l2Decoder::buildOutputSide(Sequence& sequence) {
    mOutputSideHalfBuilt = true;
    RETURN_IF_ERROR(applyOutputFormat(sequence));
    RETURN_IF_ERROR(ensureGraphicPool());
    if (mForceFullReconfiguration) RETURN_IF_ERROR(prepareOutputMetaPool());
    preparePoolFor(sequence);
    RETURN_IF_ERROR(sizeOutputQueue(sequence));
    if (const float rate = mDriver->getRenderFrameRate(); rate > 0) {
        mCurrentInfos.put(C2VideoRenderFrameRateInfo::output::Make({rate}));
    }
    RETURN_IF_ERROR(startOutputQueues(sequence));

    mOutputSideHalfBuilt = false;
    mForceFullReconfiguration = false;
    mStopped = false;
    KV2_LOGD(mSessionLog, "End reconfigure");
    return KV2_OK;
}

KV2Status KV2V4l2Decoder::applyOutputFormat(Sequence& sequence) {
    KV2PortProps& output = sequence.output;
    output.fourcc = mConfig.get(&State::mDriverPixelFormat);
    mOutputFourcc = {};
    const uint32_t asked = output.fourcc;
    RETURN_IF_ERROR_LOGGED(mDriver->setResolution(output), mSessionLog,
                           "Failed to set resolution and buffer size for output port");
    mOutputFourcc = {asked, output.fourcc};
    if (mFileLogger && hasAnyBit(gC2FileLogLevel, kFileLogConfiguration)) {
        mFileLogger->write("\tv4l2:config:HW-Pixel-format=%s", v4l2::rawFormatName(output.fourcc));
    }
    // The driver has the last word on the format.
    mConfig.set(&State::mDriverPixelFormat, output.fourcc);
    return findPixelFormat(output.fourcc, sequence.pixelFormat);
}

KV2Status KV2V4l2Decoder::ensureGraphicPool() {
    if (mOutputPools.graphicPool()) return KV2_OK;
    RETURN_IF_ERROR(requirePoolProvider());
    auto pool = mPoolProvider->requestGraphicPool(BufferPoolProvider::kGraphicPoolId);
    if (!pool) return KV2_FAIL(mSessionLog, KV2_ERROR, "Failed to create default graphic pool !");
    pool->setUsage(OutputPools::GraphicUsage(mDriver->getConfigsCached().secure));
    mOutputPools.setGraphicPool(std::move(pool));
    return KV2_OK;
}

KV2Status KV2V4l2Decoder::prepareOutputMetaPool() {
    uint32_t size = 0;
    std::unique_ptr<KV2LinearBufferPool> memory;
    RETURN_IF_ERROR(mPorts.readMetaSize(PortType::OUT_META, size));
    RETURN_IF_ERROR(requestMetaMemory("output", memory));
    return PortSetup::InstallMetaPool(*mOutputMetaPool, std::move(memory), size);
}

void KV2V4l2Decoder::preparePoolFor(const Sequence& sequence) {
    dropIdleOutputs();
    const auto pool = mOutputPools.graphicPool();
    pool->setPixelFormat(sequence.pixelFormat);
    pool->setDimensions({sequence.input.width, sequence.input.height});
    KV2_LOGD(mSessionLog, "Graphic pool initialized for %u x %u and format:%s", sequence.input.width,
             sequence.input.height, PixFormat::Str(sequence.pixelFormat));
}

KV2Status KV2V4l2Decoder::sizeOutputQueue(const Sequence& sequence) {
    uint32_t minimum = 0;
    RETURN_IF_ERROR(readOutputMinimum(minimum));
    recordOutputSize(sequence.output);
    KV2_LOGD(mSessionLog, "Decoder-reconfig: Min Output buffers = %d", minimum);
    RETURN_IF_ERROR_LOGGED(configureOutputDelay(), mSessionLog, "Update output delay failed in full reconfig");
    return KV2_OK;
}

KV2Status KV2V4l2Decoder::startOutputQueues(const Sequence& sequence) {
    RETURN_IF_ERROR(mPorts.requestBuffers(PortType::OUT_META));
    RETURN_IF_ERROR(mPorts.streamOn(PortType::OUT_META));
    RETURN_IF_ERROR(mPorts.requestBuffers(PortType::OUT));
    RETURN_IF_ERROR(requireOutputGrant());
    {
        // The delay was worked out before the device said how many buffers it grants.
        const MutexLock lock(mOutputDelayLock);
        wantOutputBuffers(mOutputDelay);
    }
    RETURN_IF_ERROR(applyEarlyNotify(sequence.input.height));
    return mPorts.streamOn(PortType::OUT);
}

KV2Status KV2V4l2Decoder::applyEarlyNotify(uint32_t height) {
    constexpr int kDefaultAlignment = 256;
    const int32_t noticesPerPicture = mConfig.get(&State::mEarlyNotifyIntrCount);
    if (noticesPerPicture < 1) return KV2_OK;

    int alignment = targetPreset("private_early_notify_alignment_size").value_or(0);
    if (alignment <= 0) {
        KV2_LOGE(mSessionLog, "failed to alignment for setting early notify line count");
        alignment = kDefaultAlignment;
    }
    const int lines = saturate<int>(earlyNotifyLineCount(height, noticesPerPicture, alignment));
    KV2_LOGD(mSessionLog, "Reconfiguring EarlyNotify Line count = %d", lines);
    int taken = lines;
    RETURN_IF_ERROR_LOGGED(mDriver->setEarlyNotifyLineCount(lines, &taken), mSessionLog,
                           "Failed to set EarlyNotify line count");
    // A count worked out from the picture is no client's: the sequence goes on with what the device can notify at.
    if (taken != lines) {
        KV2_LOGW(mSessionLog, "EarlyNotify line count %d is beyond the device, which took %d", lines, taken);
    }
    return KV2_OK;
}

}  // namespace kv2
