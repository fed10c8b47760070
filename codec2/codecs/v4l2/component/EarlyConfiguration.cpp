// What a session is told as soon as it is open: its codec, and what its variant implies.
#include "KV2V4l2Codec.h"
#include "KV2V4l2Mappers.h"

namespace kv2 {

KV2Status KV2V4l2Codec::earlyConfigure() {
    v4l2::CompressedPortProps codec{};
    RETURN_IF_ERROR_LOGGED(getCodecProperties(&codec), mLog, "Failed to get default codec properties");
    KV2PortProps bitstream = mConfig.get(&ConfigurationState::mBitstreamPortProps);
    bitstream.fourcc = raw(codec.fourcc);
    RETURN_IF_ERROR_LOGGED(mDriver->setResolution(bitstream), mLog,
                           "INIT : Failed to set default resolution on bitstream port");
    // Only now: the rest of the component takes this for the codec that the device codes.
    mConfig.update([&](ConfigurationState& state) { state.mBitstreamPortProps.fourcc = bitstream.fourcc; });

    if (isLowLatency()) KV2_LOGD(mLog, "Calling Lowlatency Decoder hint...");
    if (isSecure()) RETURN_IF_ERROR(enterSecureMode());
    if (isEncoder()) return KV2_OK;

    constexpr int kBitstreamSizeLimit = 4;
    if (mDriver->setBufferSizeLimit(kBitstreamSizeLimit) != KV2_OK) {
        return KV2_FAIL(mLog, KV2_ERROR, "INIT : Failed to set buffer size limit");
    }
    return enableLastFlagEvent();
}

KV2Status KV2V4l2Codec::getCodecProperties(v4l2::CompressedPortProps* out) const {
    std::string_view mediaType = mCodecMediaType;
    if (isDV()) mediaType = mDVUtils.profile() == C2Config::PROFILE_UNUSED ? kMediaTypeHevc : mDVUtils.baseMediaType();

    const auto props = v4l2::kindToCompressedFormatMap.find(mediaType);
    if (!props) return KV2_FAIL(mLog, KV2_ERROR, "No mime to compressed format mapping found in the map");
    *out = *props;
    return KV2_OK;
}

KV2Status KV2V4l2Codec::enterSecureMode() {
    KV2_LOGD(mLog, "Setting Secure configuration to driver");
    if (mDriver->setSecureMode(true) != KV2_OK) return KV2_FAIL(mLog, KV2_NO_MEMORY, "Failed to set Secure mode");
    return isEncoder() ? mSecureLender.setUp() : KV2_OK;
}

KV2Status KV2V4l2Codec::enableLastFlagEvent() {
    if (mDriver->setLastFlagEvent(true) == KV2_OK) return KV2_OK;
    return KV2_FAIL(mLog, KV2_ERROR, "INIT : Failed to set last flag event");
}

}  // namespace kv2
