#include "CpuAffinity.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "KV2Utils.h"
#include "Mutex.h"
#include "TargetSpec.h"

namespace kv2 {
namespace {

constexpr int kMaskBits = 32;

int onlineProcessors() {
    return saturate<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

bool matchesTarget(const Logger& log, int online) {
    const std::optional<int> expected = targetPreset("private_cpu_count");
    if (!expected) return KV2_FAIL(log, false, "Failed to get CPU count");
    if (*expected == online) return true;
    return KV2_FAIL(log, false, "CPU count %d doesn't match with target config %d", *expected, online);
}

std::vector<pid_t> threadIds(const Logger& log) {
    const std::string path = formatText("/proc/%ld/task/", long{getpid()});
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(path.c_str()), closedir);
    if (!folder) {
        KV2_LOGE(log, "open dir %s failed,can't set cpu affinity", path.c_str());
        return {};
    }
    std::vector<pid_t> ids;
    while (const dirent* entry = readdir(folder.get())) {
        if (entry->d_name[0] != '.') ids.push_back(std::atoi(entry->d_name));
    }
    return ids;
}

/// Which sessions pin the process, each with its mask, and what its processors were before the first of them.
class ProcessPins {
public:
    void pin(const void* session, const Logger& log, uint32_t mask) {
        const MutexLock lock(mLock);
        if (mPins.empty()) mOriginal = getCpuAffinity(log);
        std::erase_if(mPins, [session](const Pin& pin) { return pin.session == session; });
        mPins.push_back({session, mask});
        setCpuAffinity(log, mask);
    }

    void unpin(const void* session, const Logger& log) {
        const MutexLock lock(mLock);
        const auto pin = std::ranges::find(mPins, session, &Pin::session);
        if (pin == mPins.end()) return;
        const bool wasInForce = std::next(pin) == mPins.end();
        mPins.erase(pin);
        // The process follows the latest session that still runs, and the last to let go gives back the processors.
        if (!mPins.empty()) {
            if (wasInForce) setCpuAffinity(log, mPins.back().mask);
            return;
        }
        // No processor at all is no set to give back: the system did not tell what the process had.
        if (mOriginal != 0) setCpuAffinity(log, mOriginal);
    }

private:
    struct Pin {
        const void* session;
        uint32_t mask;
    };

    Mutex mLock;
    std::list<Pin> mPins GUARDED_BY(mLock);  ///< oldest first; an empty list holds no memory
    uint32_t mOriginal GUARDED_BY(mLock) = 0;
};

ProcessPins& processPins() {
    // Never destroyed: a host may release a component from a static destructor, after ours would have run. No session
    // pins the process by the time the library is unloaded, and then the record holds no memory to be lost.
    alignas(ProcessPins) static std::array<std::byte, sizeof(ProcessPins)> storage;
    static ProcessPins* const pins = new (storage.data()) ProcessPins;
    return *pins;
}

}  // namespace

void pinProcess(const void* session, const Logger& log, uint32_t mask) {
    processPins().pin(session, log, mask);
}

void unpinProcess(const void* session, const Logger& log) {
    processPins().unpin(session, log);
}

uint32_t getCpuAffinity(const Logger& log) {
    cpu_set_t processors{};
    if (sched_getaffinity(getpid(), sizeof(processors), &processors) != 0) {
        return KV2_FAIL(log, 0U, "get CPU affinity failure");
    }
    uint32_t mask = 0;
    const int count = std::min(onlineProcessors(), CPU_SETSIZE);
    for (int processor = 0; processor < count; ++processor) {
        if (CPU_ISSET(processor, &processors)) mask |= 1U << (processor % kMaskBits);
    }
    return mask;
}

void setCpuAffinity(const Logger& log, uint32_t mask) {
    const int online = onlineProcessors();
    if (!matchesTarget(log, online)) return;

    cpu_set_t processors{};
    for (int processor = 0; processor < std::min(online, kMaskBits); ++processor) {
        if ((mask >> processor & 1) != 0) CPU_SET(processor, &processors);
    }
    for (const pid_t thread : threadIds(log)) {
        if (sched_setaffinity(thread, sizeof(processors), &processors) != 0) KV2_LOGE(log, "set CPU affinity failure");
    }
}

}  // namespace kv2
