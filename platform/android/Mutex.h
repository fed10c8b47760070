// A mutex whose use clang checks (-Wthread-safety).
#pragma once

#include <mutex>

#ifdef __clang__
#define KV2_THREAD_ANNOTATION(annotation) __attribute__((annotation))
#else
#define KV2_THREAD_ANNOTATION(annotation)
#endif

#define GUARDED_BY(mutex) KV2_THREAD_ANNOTATION(guarded_by(mutex))
#define REQUIRES(...) KV2_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) KV2_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace kv2 {

/// Locked only through MutexLock.
class KV2_THREAD_ANNOTATION(capability("mutex")) Mutex {
public:
    /// For code whose caller holds the mutex under a name that clang cannot match with this one.
    void assumeHeld() const KV2_THREAD_ANNOTATION(assert_capability(this)) {}

private:
    friend class MutexLock;
    std::mutex mMutex;
};

/// Holds a Mutex for a scope. A std::condition_variable waits on it directly.
class KV2_THREAD_ANNOTATION(scoped_lockable) MutexLock : public std::unique_lock<std::mutex> {
public:
    explicit MutexLock(Mutex& mutex) KV2_THREAD_ANNOTATION(acquire_capability(mutex)) : unique_lock(mutex.mMutex) {}
    ~MutexLock() KV2_THREAD_ANNOTATION(release_capability()) = default;
};

}  // namespace kv2
