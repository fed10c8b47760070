#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "KV2Status.h"
#include "Mutex.h"

namespace kv2 {

/// Values by index, for any thread. An index that holds nothing is KV2_NOT_FOUND, and the result is then emptied.
template <class T>
class KV2List {
public:
    /// Wide enough for a frame index.
    using Index = int64_t;

    explicit KV2List(std::string name) : mName(std::move(name)) {}

    const std::string& name() const { return mName; }

    /// Replaces what the index held.
    KV2Status store(Index index, std::shared_ptr<T> value) {
        if (!value) return KV2_BAD_ARG;
        const MutexLock lock(mLock);
        mValues.insert_or_assign(index, std::move(value));
        return KV2_OK;
    }

    KV2Status find(Index index, std::shared_ptr<T>& value) const {
        const MutexLock lock(mLock);
        const auto found = mValues.find(index);
        value = found != mValues.end() ? found->second : nullptr;
        return value ? KV2_OK : KV2_NOT_FOUND;
    }

    /// The lowest index that holds `value`, or -1.
    KV2Status findIndex(const T& value, Index& index) const {
        const MutexLock lock(mLock);
        for (const auto& [key, stored] : mValues) {
            index = key;
            if (*stored == value) return KV2_OK;
        }
        index = -1;
        return KV2_NOT_FOUND;
    }

    KV2Status pop(Index index, std::shared_ptr<T>& value) {
        const MutexLock lock(mLock);
        auto entry = mValues.extract(index);
        value = entry ? std::move(entry.mapped()) : nullptr;
        return value ? KV2_OK : KV2_NOT_FOUND;
    }

    KV2Status releaseAll() {
        const MutexLock lock(mLock);
        mValues.clear();
        return KV2_OK;
    }

private:
    const std::string mName;
    mutable Mutex mLock;
    std::map<Index, std::shared_ptr<T>> mValues GUARDED_BY(mLock);
};

}  // namespace kv2
