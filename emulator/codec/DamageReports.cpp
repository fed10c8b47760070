#include "DamageReports.h"

#include <algorithm>
#include <string_view>

namespace kv2::emulator {
namespace {

/// How the messages begin that mean wrong pixels. Many other errors, in SEI for one, leave the picture as it should be.
constexpr std::string_view kDamageMessages[] = {"concealing ", "The cu_qp_delta ", "CABAC_MAX_BIN "};

/// Tells our contexts from others in the process; any value does that nobody else uses.
constexpr int kWatchedLogOffset = 1003;

const AVCodecContext* asWatchedContext(void* source) {
    if (!source || *static_cast<const AVClass**>(source) != avcodec_get_class()) return nullptr;
    const auto* context = static_cast<const AVCodecContext*>(source);
    return context->log_level_offset == kWatchedLogOffset ? context : nullptr;
}

}  // namespace

void DamageReports::watch(AVCodecContext& decoder) {
    static std::once_flag installed;
    std::call_once(installed, av_log_set_callback, OnLog);
    decoder.opaque = this;
    decoder.log_level_offset = kWatchedLogOffset;
}

bool DamageReports::take(int64_t packet) {
    const std::lock_guard lock(mMutex);
    return mDamaged.erase(packet) != 0;
}

void DamageReports::forgetBefore(int64_t packet) {
    const std::lock_guard lock(mMutex);
    mDamaged.erase(mDamaged.begin(), mDamaged.lower_bound(packet));
}

void DamageReports::OnLog(void* source, int level, const char* format, va_list arguments) {
    const AVCodecContext* decoder = asWatchedContext(source);
    if (!decoder) return av_log_default_callback(source, level, format, arguments);

    const std::string_view message = format;
    if (std::ranges::none_of(kDamageMessages, [&](std::string_view start) { return message.starts_with(start); })) {
        return;
    }
    auto& reports = *static_cast<DamageReports*>(decoder->opaque);
    const std::lock_guard lock(reports.mMutex);
    reports.mDamaged.insert(decoder->reordered_opaque);
}

}  // namespace kv2::emulator
