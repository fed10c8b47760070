#include "CallWatchdog.h"

namespace kv2::host {
namespace {

constexpr int kSteps = 10;

}  // namespace

CallWatchdog::Watch::Watch(CallWatchdog* watchdog, const char* call) : mWatchdog(watchdog) {
    if (mWatchdog == nullptr) return;
    const MutexLock lock(mWatchdog->mLock);
    mWatchdog->mLatestCall = call;
    mWatchdog->mStepsWaited = 0;
    ++mWatchdog->mCallsUnderWay;
}

CallWatchdog::Watch::~Watch() {
    if (mWatchdog == nullptr) return;
    const MutexLock lock(mWatchdog->mLock);
    --mWatchdog->mCallsUnderWay;
}

CallWatchdog::CallWatchdog(std::chrono::milliseconds timeout, std::function<void(const char*)> onHang)
    : mThread(&CallWatchdog::watch, this, timeout, std::move(onHang)) {}

CallWatchdog::~CallWatchdog() {
    {
        const MutexLock lock(mLock);
        mIsStopping = true;
    }
    mStopped.notify_one();
    mThread.join();
}

void CallWatchdog::watch(std::chrono::milliseconds timeout, const std::function<void(const char*)>& onHang) {
    MutexLock lock(mLock);
    while (!mIsStopping) {
        if (mStopped.wait_for(lock, timeout / kSteps) != std::cv_status::timeout || mCallsUnderWay == 0) continue;
        if (++mStepsWaited > kSteps) return onHang(mLatestCall);
    }
}

}  // namespace kv2::host
