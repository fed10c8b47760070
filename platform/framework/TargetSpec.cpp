/*
 * Keeps the process's installed description and answers lookups in it. The lock covers just the
 * shared pointer: a reader takes its own reference, which keeps that description alive even when
 * another is installed meanwhile, and then searches it without the lock.
 */
#include "TargetSpec.h"

#include <utility>

#include "Mutex.h"

namespace kv2 {
namespace {

Mutex gInstalledLock;
std::shared_ptr<const TargetSpec> gInstalled GUARDED_BY(gInstalledLock);

}  // namespace

std::shared_ptr<const TargetSpec> TargetSpec::Get() {
    const MutexLock lock(gInstalledLock);
    return gInstalled;
}

std::shared_ptr<const TargetSpec> TargetSpec::Install(std::shared_ptr<const TargetSpec> description) {
    const MutexLock lock(gInstalledLock);
    return std::exchange(gInstalled, std::move(description));
}

KV2Status TargetSpec::getPresetValue(std::string_view key, int* value) const {
    if (value == nullptr) return KV2_BAD_ARG;
    const auto found = mPresets.find(key);
    if (found == mPresets.end()) return KV2_NOT_FOUND;
    *value = found->second;
    return KV2_OK;
}

bool isTargetFeatureEnabled(std::string_view key) {
    const std::shared_ptr<const TargetSpec> target = TargetSpec::Get();
    return target && target->isFeatureEnabled(key);
}

// Each call fetches the description anew, so two calls may see different ones; values that must
// match should come from a single Get().
std::optional<int> targetPreset(std::string_view key) {
    const std::shared_ptr<const TargetSpec> target = TargetSpec::Get();
    int value = 0;
    if (!target || target->getPresetValue(key, &value) != KV2_OK) return std::nullopt;
    return value;
}

}  // namespace kv2
