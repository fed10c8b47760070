#pragma once

#include <functional>
#include <string>
#include <thread>

#include "KV2Status.h"
#include "Mutex.h"

namespace kv2 {

/// Runs `body` on `thread`, under as much of `name` as the kernel keeps. KV2_NO_MEMORY when no thread can be had.
KV2Status startNamedThread(std::thread& thread, const std::string& name, std::function<void()> body);

/// A named thread that runs threadLoop() once. Its owner starts and joins it, and joins it before the derived
/// object goes away.
class KV2Thread {
public:
    explicit KV2Thread(std::string name) : mName(std::move(name)) {}
    virtual ~KV2Thread() = default;
    virtual void threadLoop() = 0;

    const std::string& name() const { return mName; }

    /// KV2_BAD_STATE while an earlier thread has not been joined.
    KV2Status startThread();
    /// Does nothing when there is no thread; KV2_BAD_STATE on the thread itself.
    KV2Status joinThread();

protected:
    void requestExit();
    bool exitRequested();

private:
    const std::string mName;
    std::thread mThread;
    Mutex mLock;
    bool mExitRequested GUARDED_BY(mLock) = false;
};

}  // namespace kv2
