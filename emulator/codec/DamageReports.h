#pragma once

#include <cstdint>
#include <mutex>
#include <set>

#include "Libav.h"

namespace kv2::emulator {

/// The packets in which a decoder found damage, gathered from libavcodec's log. The flags of its frames do not do:
/// H.264 loses them between frame threads when pictures are reordered, and HEVC never sets them.
///
/// The log has one callback for the whole process: this takes it over, and hands what is not a watched decoder's to
/// libavcodec's default.
///
/// Belongs to a decoder engine, and outlives the context that it watches. libavcodec's threads add the reports.
class DamageReports {
public:
    /// Before the context is opened. A packet is known by the context's `reordered_opaque` at the time it is sent.
    void watch(AVCodecContext& decoder);
    /// Whether damage was found in that packet; asked once, when its picture has come out.
    bool take(int64_t packet);
    void forgetBefore(int64_t packet);

private:
    static void OnLog(void* source, int level, const char* format, va_list arguments);

    std::mutex mMutex;
    std::set<int64_t> mDamaged;  ///< guarded by mMutex
};

}  // namespace kv2::emulator
