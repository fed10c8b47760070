// The codec, the pixel formats and the picture sizes. Each pass picks its own parameter from the list.
#include <optional>

#include "ConfigureHandlers.h"
#include "KV2FileDump.h"
#include "KV2Utils.h"
#include "KV2V4l2Codec.h"
#include "KV2V4l2Mappers.h"
#include "KV2VendorParams.h"
#include "PixFormat.h"

namespace kv2 {
namespace {

using State = ConfigurationState;
using v4l2::PortType;
using v4l2::rawFormatName;

PortType portOf(const C2Param& param) {
    return param.index().forInput() ? PortType::IN : PortType::OUT;
}

KV2Status writeFormat(ConfigureCall& call, KV2PortProps& props) {
    RETURN_IF_ERROR_LOGGED(call.driver.setResolution(props), call.log,
                           "Failed to set resolution and buffer size for %s port", Str(props.type));
    return KV2_OK;
}

/// The conversion is a part of the output's format, which follows the input's whenever that is written.
void renewColorSpaceConversion(ConfigureCall& call, PortType port, const char* cause) {
    if (port != PortType::IN || !call.isEncoder() || !call.config.get(&State::mCSCEnabled)) return;
    if (call.driver.setCSC(true) != KV2_OK) KV2_LOGE(call.log, "Failed to set csc when config %s", cause);
}

/// The coded side's profile and level, and the parameter that a refusal blames.
struct CodedProfile {
    const C2ProfileLevelStruct* value = nullptr;
    const C2Param* param = nullptr;
};

template <class Info>
CodedProfile codedProfileOf(const Info* info) {
    return {info, info};
}

CodedProfile findCodedProfile(const ConfigureCall& call) {
    if (call.isEncoder()) return codedProfileOf(call.first<C2StreamProfileLevelInfo::output>());
    return codedProfileOf(call.first<C2StreamProfileLevelInfo::input>());
}

bool isCodedAsBaseOf(const ConfigureCall& call, const KV2DVUtils& dolbyVision) {
    const auto base = v4l2::kindToCompressedFormatMap.find(dolbyVision.baseMediaType());
    return base && base->fourcc == call.codec();
}

/// The Dolby Vision profile to go back to when another cannot be taken; PROFILE_UNUSED for none.
struct HeldProfile {
    C2Config::profile_t profile;
    C2Config::level_t level;

    void restore(KV2DVUtils& dolbyVision) const {
        dolbyVision.forgetProfileLevel();
        if (profile != C2Config::PROFILE_UNUSED) dolbyVision.setProfileLevel(profile, level);
    }
};

KV2Status refuseProfile(ConfigureCall& call, const CodedProfile& coded) {
    call.blame(*coded.param);
    call.fail("Failed to set DV profile %u level %u", coded.value->profile, coded.value->level);
    return KV2_OK;
}

KV2Status configureDolbyVision(ConfigureCall& call) {
    KV2DVUtils& dolbyVision = call.dolbyVision;
    if (!dolbyVision.isDolbyVision()) return KV2_OK;
    const CodedProfile coded = findCodedProfile(call);
    if (coded.value == nullptr || coded.value->profile == C2Config::PROFILE_UNUSED) return KV2_OK;
    // The same profile again is no change, whatever its level, which does not decide the base codec.
    if (coded.value->profile == dolbyVision.profile()) return KV2_OK;

    // While a session streams, the device keeps its codec, and the session the profile that stands on it. Until
    // then another profile may take the place of the one held.
    const HeldProfile held{dolbyVision.profile(), dolbyVision.level()};
    const bool streaming = call.isStreaming();
    if (streaming && held.profile != C2Config::PROFILE_UNUSED) return refuseProfile(call, coded);
    dolbyVision.forgetProfileLevel();
    if (dolbyVision.setProfileLevel(coded.value->profile, coded.value->level) != KV2_OK) {
        held.restore(dolbyVision);
        return refuseProfile(call, coded);
    }

    // The early configuration resets the picture size, so it runs only for a codec that the device does not code yet.
    if (isCodedAsBaseOf(call, dolbyVision)) return KV2_OK;
    if (streaming) {
        held.restore(dolbyVision);
        return refuseProfile(call, coded);
    }
    KV2_LOGD(call.log, "Redo early-configure for DV profile %u level %u", coded.value->profile, coded.value->level);
    const KV2Status status = call.earlyConfigure();
    if (status == KV2_OK) return KV2_OK;
    // A device that did not take the new codec goes on with the old one, and the session with the old profile.
    if (!isCodedAsBaseOf(call, dolbyVision)) held.restore(dolbyVision);
    return KV2_FAIL(call.log, status, "Failed to reset codec for DV");
}

/// A decoder's bitstream goes back to its codec's format, which the device takes only while the input has no buffers.
KV2Status restoreCodecFormat(ConfigureCall& call) {
    KV2PortProps props{.type = PortType::IN};
    RETURN_IF_ERROR(readFormat(call, props));
    const uint32_t codec = raw(call.codec());
    if (props.fourcc == codec) return KV2_OK;
    props.fourcc = codec;
    return writeFormat(call, props);
}

KV2Status configureHeicMode(ConfigureCall& call) {
    const auto* mode = call.firstOfKey<C2VideoHeifModeSetting::input>();
    if (mode == nullptr) return KV2_OK;
    KV2_LOGD(call.log, "Configuring HEIC format %s", enableText(mode->value));
    if (!mode->value) {
        if (!call.isEncoder() && restoreCodecFormat(call) != KV2_OK) {
            call.blame(*mode);
            call.fail("Failed to leave HEIC mode");
        }
        return KV2_OK;
    }

    KV2PortProps props{.type = PortType::IN};
    RETURN_IF_ERROR_LOGGED(call.driver.getResolutionAndBufSize(props), call.log,
                           "Failed to get resolution and buffer size for input port");
    props.fourcc = raw(v4l2::CompressedFmt::HEIC);
    RETURN_IF_ERROR(writeFormat(call, props));
    return call.isEncoder() ? KV2_OK : call.enableLastFlagEvent();
}

/// The fourcc of `format`. A decoder falls back on the one that it prefers if the device has none; an encoder has no
/// choice, since its frames come in the format that it was given.
std::optional<uint32_t> chooseFourcc(ConfigureCall& call, PortType port, uint32_t format) {
    v4l2::PixFmtV4L2 supported{};
    if (call.getV4L2PixFormat(format, &supported) == KV2_OK) return raw(supported);
    if (call.isEncoder()) return std::nullopt;

    KV2_LOGD(call.log, "Pixel format is not supported.");
    call.decideDriverColorFormat();
    const uint32_t fourcc = call.config.get(&State::mDriverPixelFormat);
    KV2_LOGD(call.log, "configure: %s PixFmt = %s => %u %s", Str(port), PixFormat::Str(format), fourcc,
             rawFormatName(fourcc));
    return fourcc;
}

KV2Status applyPixelFormat(ConfigureCall& call, const C2StreamPixelFormatInfo::input& param) {
    const PortType port = portOf(param);
    const uint32_t format = param.value;
    KV2PortProps props{.type = port};
    RETURN_IF_ERROR(readFormat(call, props));
    KV2_LOGD(call.log, "pixel fmt is %u (%s)", format, PixFormat::Str(format));

    // The format in force stays, and so do the frames that the client makes for it.
    const std::optional<uint32_t> fourcc = chooseFourcc(call, port, format);
    if (!fourcc) {
        call.blame(param);
        call.fail("Failed to set %s PixFmt %s", Str(port), PixFormat::Str(format));
        return KV2_OK;
    }
    props.fourcc = *fourcc;
    KV2_LOGD(call.log, "configure: %s PixFmt = %s", Str(port), rawFormatName(props.fourcc));
    if (KV2FileLogger* file = call.fileLog()) {
        file->write("\tv4l2:config:Client-Pixel-format=%s", PixFormat::Str(format));
        file->write("\tv4l2:config:HW-Pixel-format=%s", rawFormatName(props.fourcc));
    }
    // A format that the device refused, as it does while the port has buffers, must not be taken up later.
    RETURN_IF_ERROR(writeFormat(call, props));
    call.config.update([&](State& state) {
        state.mClientPixelFormat = format;
        state.mDriverPixelFormat = props.fourcc;
    });
    renewColorSpaceConversion(call, port, "pixel format");
    return KV2_OK;
}

KV2Status configurePixelFormat(ConfigureCall& call) {
    for (const auto& param : call.params) {
        const auto* format = C2StreamPixelFormatInfo::input::FromKey(param.get());
        if (format == nullptr) continue;
        if (portOf(*format) == PortType::IN || !call.isEncoder()) {
            return applyPixelFormat(call, *format);
        }
        KV2_LOGW(call.log, "Ignore OUT PixFmt for encoder");
    }
    return KV2_OK;
}

void recordPictureSize(ConfigureCall& call, PortType port, const C2PictureSizeStruct& size) {
    const bool isEncoder = call.isEncoder();
    call.config.update([&](State& state) {
        if (port == PortType::OUT) {
            state.mOutputWidth = size.width;
            state.mOutputHeight = size.height;
        } else if (isEncoder) {
            state.mInputWidth = size.width;
            state.mInputHeight = size.height;
        }
    });
}

KV2Status applyPictureSize(ConfigureCall& call, const C2StreamPictureSizeInfo::input& size) {
    const PortType port = portOf(size);
    if (port == PortType::OUT && !call.isEncoder() && call.driver.isOutputPortStreaming()) {
        KV2_LOGW(call.log, "Ignore resolution setting when o/p port is streaming");
        return KV2_OK;
    }

    KV2PortProps props{.type = port};
    RETURN_IF_ERROR(readFormat(call, props));
    KV2_LOGD(call.log, "configure: %s size = %u x %u", Str(port), size.width, size.height);
    if (KV2FileLogger* file = call.fileLog()) {
        file->write("\tv4l2:config:Resolution %u x %u", size.width, size.height);
    }
    props.width = size.width;
    props.height = size.height;
    RETURN_IF_ERROR(writeFormat(call, props));

    recordPictureSize(call, port, size);
    renewColorSpaceConversion(call, port, "PictureSize");
    return KV2_OK;
}

/// Every size of the list, the input's first: the device gives the output the input's size, and keeps an output size
/// of its own only if that comes later.
KV2Status configurePictureSizes(ConfigureCall& call) {
    for (const PortType port : {PortType::IN, PortType::OUT}) {
        for (const auto& param : call.params) {
            const auto* size = C2StreamPictureSizeInfo::input::FromKey(param.get());
            if (size != nullptr && portOf(*size) == port) RETURN_IF_ERROR(applyPictureSize(call, *size));
        }
    }
    return KV2_OK;
}

void configureHdrFormat(ConfigureCall& call) {
    const auto* format = call.first<C2StreamHdrFormatInfo::output>();
    if (format == nullptr || !call.isEncoder()) return;
    call.config.set(&State::mHdrFormat, format->value);
    KV2_LOGD(call.log, "Configuring HdrFormatInfo %d", format->value);
}

}  // namespace

KV2Status readFormat(ConfigureCall& call, KV2PortProps& props) {
    RETURN_IF_ERROR_LOGGED(call.driver.getResolutionAndBufSize(props), call.log,
                           "Failed to get resolution and buffer size for %s port", Str(props.type));
    return KV2_OK;
}

KV2Status configureFormats(ConfigureCall& call) {
    RETURN_IF_ERROR(configureDolbyVision(call));
    RETURN_IF_ERROR(configureHeicMode(call));
    RETURN_IF_ERROR(configurePixelFormat(call));
    RETURN_IF_ERROR(configurePictureSizes(call));
    configureHdrFormat(call);
    return KV2_OK;
}

KV2Status KV2V4l2Codec::getV4L2PixFormat(uint32_t format, v4l2::PixFmtV4L2* out) const {
    using namespace PixFormat;
    if (out == nullptr) return KV2_BAD_ARG;
    const auto fourcc = v4l2::KV2PixFmtMapper::kMap.find(format);
    if (!fourcc) return KV2_FAIL(mLog, KV2_CANNOT_DO, " %s is not a supported pixel format!", PixFormat::Str(format));

    *out = *fourcc;
    if (!equalsIgnoringCase(mCodecMediaType, kMediaTypeHeic) || v4l2::isHeicPixelFormat(format)) {
        return KV2_OK;
    }
    return KV2_FAIL(mLog, KV2_CANNOT_DO, "HEIC codec only accepts pix-fmt %s and %s and %s (provided : %s)",
                    PixFormat::Str(NV12), PixFormat::Str(NV21), PixFormat::Str(P010), PixFormat::Str(format));
}

}  // namespace kv2
