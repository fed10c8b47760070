/*
 * Binds one configuration pass to the component's driver, stored configuration and pools, so that
 * handlers need not know the component itself. Questions and operations are forwarded to it, while
 * problems go through fail, which files them under the key last given to blame.
 */
#include "ConfigureCall.h"

#include <cstdarg>

#include "DebugString.h"
#include "KV2Utils.h"
#include "KV2V4l2Codec.h"

namespace kv2 {

// The list and the component are held by reference and must outlive this object. The driver is
// dereferenced here, so it has to exist already.
ConfigureCall::ConfigureCall(KV2V4l2Codec& component, const ParamVector& list, std::vector<uint32_t>* failures)
    : params(list),
      log(component.mLog),
      driver(*component.mDriver),
      config(component.mConfig),
      pendingUpdates(component.mCurrentInfos),
      outputPools(component.mOutputPools),
      dolbyVision(component.mDVUtils),
      mComponent(component),
      mFailures(failures) {}

void ConfigureCall::fail(const char* format, ...) {
    // Each failure adds an entry, so one parameter can appear twice, as when both its profile and
    // its level are refused. Before the first blame the key is 0.
    if (mFailures != nullptr) mFailures->push_back(mBlamedKey);
    va_list arguments;
    va_start(arguments, format);
    log.vprint(ANDROID_LOG_ERROR, format, arguments);
    va_end(arguments);
}

void ConfigureCall::refuseSize(const C2Param& param) {
    // The parameter only supplies the text; the key recorded is still the one last blamed.
    fail("Invalid size %u of param %s", param.size(), DebugString::C2Param(param.index()).c_str());
}

bool ConfigureCall::isEncoder() const {
    return mComponent.isEncoder();
}

bool ConfigureCall::isSecureVariant() const {
    return mComponent.isSecure();
}

bool ConfigureCall::isCodedAs(std::string_view mediaType) const {
    return equalsIgnoringCase(mComponent.mCodecMediaType, mediaType);
}

bool ConfigureCall::isStreaming() const {
    return driver.isInputPortStreaming() || driver.isOutputPortStreaming();
}

v4l2::CompressedFmt ConfigureCall::codec() const {
    // Read afresh each time, so a handler sees a codec that was stored earlier in the same call.
    return v4l2::CompressedFmt{config.get(&ConfigurationState::mBitstreamPortProps).fourcc};
}

KV2FileLogger* ConfigureCall::fileLog() const {
    return hasAnyBit(gC2FileLogLevel, kFileLogConfiguration) ? mComponent.mFileLogger.get() : nullptr;
}

KV2Codec::BufferPoolProvider* ConfigureCall::poolProvider() const {
    return mComponent.mPoolProvider.get();
}

KV2Status ConfigureCall::earlyConfigure() {
    return mComponent.earlyConfigure();
}

KV2Status ConfigureCall::enableLastFlagEvent() {
    return mComponent.enableLastFlagEvent();
}

KV2Status ConfigureCall::decideDriverColorFormat() {
    return mComponent.decideDriverColorFormat();
}

KV2Status ConfigureCall::getV4L2PixFormat(uint32_t format, v4l2::PixFmtV4L2* out) const {
    return mComponent.getV4L2PixFormat(format, out);
}

void ConfigureCall::mapColorAspectsToV4L2(const C2ColorAspectsStruct& aspects, v4l2::ColorAspects::Primaries* primaries,
                                          v4l2::ColorAspects::Transfer* transfer, v4l2::ColorAspects::Matrix* matrix,
                                          v4l2::ColorAspects::Range* range) const {
    mComponent.mapColorAspectsToV4L2(aspects, primaries, transfer, matrix, range);
}

}  // namespace kv2
