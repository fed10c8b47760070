/*
 * Applies a client's list of parameters to the codec under one lock. The format pass runs first,
 * then each parameter that is not null goes, in list order, to the handler that its key selects,
 * and two closing passes follow. A key without a row is logged and counts as success. An error
 * status from the format pass or a handler ends the call at once, so later parameters and the
 * closing passes are not reached.
 */
#include <algorithm>

#include "ConfigureHandlers.h"
#include "DebugString.h"
#include "Exceptions.h"
#include "KV2V4l2Codec.h"
#include "KV2VendorParams.h"

namespace kv2 {
namespace {

void warnUnknown(ConfigureCall& call, const C2Param& param) {
    KV2_LOGW(call.log, "unknown/unsupported param %s index = 0x%X", DebugString::C2Param(param.index()).c_str(),
             uint32_t{param.index()});
}

template <class Param>
void skip(ConfigureCall&, const Param&) {}

template <class Param>
void skipWithWarning(ConfigureCall& call, const Param& param) {
    warnUnknown(call, param);
}

/// Parameters that a pass or another handler picks from the list. Their rows report those that are too short.
ConfigureHandlers readElsewhere() {
    static constexpr ConfigureHandler kHandlers[] = {
        onAny<skip<C2StreamPictureSizeInfo::input>>(),
        onAny<skip<C2StreamPixelFormatInfo::input>>(),
        onAny<skip<C2VideoHeifModeSetting::input>>(),
        onAny<skip<C2VideoColorSpaceConversionTuning::input>>(),
        onAny<skipWithWarning<C2StreamProfileLevelInfo::output>>(),
        onAny<skipWithWarning<C2StreamHdrFormatInfo::output>>(),
    };
    return kHandlers;
}

// The first table that has the key wins, so a second row for it further on would never run. The
// result points into the table itself, which must therefore have static storage.
const ConfigureHandler* findHandler(uint32_t key) {
    for (const auto table : {metadataHandlers, rateControlHandlers, codingHandlers, pictureHandlers, colorHandlers,
                             poolHandlers, sessionHandlers, readElsewhere}) {
        const ConfigureHandlers handlers = table();
        const auto found = std::ranges::find(handlers, key, &ConfigureHandler::key);
        if (found != handlers.end()) return &*found;
    }
    return nullptr;
}

KV2Status dispatch(ConfigureCall& call, const C2Param& param) {
    const C2Param::Index index = param.index();
    KV2_LOGV(call.log, "configure: %s core-index=%x baseIndex=%x", DebugString::C2Param(index).c_str(),
             index.coreIndex(), uint32_t{index});

    const ConfigureHandler* handler = findHandler(index.key());
    if (handler == nullptr) {
        warnUnknown(call, param);
        return KV2_OK;
    }
    call.blame(param);
    return handler->handle(call, param);
}

}  // namespace

// The try block spans the whole body, so the lock is already released when the handler turns an
// exception into a status.
KV2Status KV2V4l2Codec::configureV2(const ParamVector& params, std::vector<uint32_t>* failures) try {
    if (params.empty()) return KV2_OK;

    const MutexLock lock(mConfigureLock);
    ConfigureCall call(*this, params, failures);
    RETURN_IF_ERROR(configureFormats(call));
    for (const auto& param : params) {
        if (param != nullptr) RETURN_IF_ERROR(dispatch(call, *param));
    }
    configureHdr10Metadata(call);
    configureColorSpaceConversion(call);
    return KV2_OK;
} catch (...) {
    return statusOfException(mLog);
}

}  // namespace kv2
