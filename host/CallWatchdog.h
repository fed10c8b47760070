#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include "Mutex.h"

namespace kv2::host {

/// Notices a call into a component that never returns, which the thread that made it cannot. It has a thread of its
/// own, and any thread may be watched.
class CallWatchdog {
public:
    /// Marks the length of one call; without a watchdog it does nothing.
    class Watch {
    public:
        Watch(CallWatchdog* watchdog, const char* call);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        CallWatchdog* const mWatchdog;
    };

    /// `onHang` gets the name of the latest call when calls are under way and none begins for `timeout`. Nothing
    /// can be unwound by then, so it is expected to end the process.
    CallWatchdog(std::chrono::milliseconds timeout, std::function<void(const char* call)> onHang);
    ~CallWatchdog();

private:
    void watch(std::chrono::milliseconds timeout, const std::function<void(const char*)>& onHang) EXCLUDES(mLock);

    Mutex mLock;
    std::condition_variable mStopped;
    bool mIsStopping GUARDED_BY(mLock) = false;
    const char* mLatestCall GUARDED_BY(mLock) = nullptr;
    int mCallsUnderWay GUARDED_BY(mLock) = 0;
    int mStepsWaited GUARDED_BY(mLock) = 0;
    std::thread mThread;
};

}  // namespace kv2::host
