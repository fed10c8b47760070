/*
 * Starts and joins named threads. An exit request is just a flag under the lock: threadLoop() has
 * to poll exitRequested() and return, or joinThread() waits on.
 */
#include "KV2Thread.h"

#include <pthread.h>

#include <system_error>

namespace kv2 {

KV2Status startNamedThread(std::thread& thread, const std::string& name, std::function<void()> body) {
    // Linux allows 16 bytes with the terminator; pthread_setname_np refuses a longer name and
    // would leave it unset.
    constexpr size_t kMaxNameLength = 15;
    try {
        thread = std::thread([shortName = name.substr(0, kMaxNameLength), run = std::move(body)] {
            pthread_setname_np(pthread_self(), shortName.c_str());
            run();
        });
    } catch (const std::system_error&) {
        return KV2_NO_MEMORY;
    }
    return KV2_OK;
}

KV2Status KV2Thread::startThread() {
    if (mThread.joinable()) return KV2_BAD_STATE;
    const MutexLock lock(mLock);
    // Cleared before the thread exists, so that a request from the last run cannot end this one.
    mExitRequested = false;
    return startNamedThread(mThread, mName, [this] { threadLoop(); });
}

KV2Status KV2Thread::joinThread() {
    if (mThread.get_id() == std::this_thread::get_id()) return KV2_BAD_STATE;
    if (mThread.joinable()) mThread.join();
    return KV2_OK;
}

void KV2Thread::requestExit() {
    const MutexLock lock(mLock);
    mExitRequested = true;
}

bool KV2Thread::exitRequested() {
    const MutexLock lock(mLock);
    return mExitRequested;
}

}  // namespace kv2
