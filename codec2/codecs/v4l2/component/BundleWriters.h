// Each replaces what the key held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Bundle.h"
#include "KV2Log.h"

namespace kv2 {

inline void putBundleItem(Bundle& bundle, std::string_view key, Bundle::Item item) {
    // The old item goes first, so that emplace meets none under this key. Should emplace still
    // fail, the old item is gone and only the log tells, since nothing is returned.
    bundle.erase(key);
    if (bundle.emplace(key, std::move(item))) return;
    // A string_view need not end in a null, which %s requires.
    KV2_LOGE(Logger{"KV2V4l2Codec"}, "failed to emplace : %s", std::string(key).c_str());
}

inline void putBundleInt(Bundle& bundle, std::string_view key, int32_t value) {
    putBundleItem(bundle, key, value);
}

inline void putBundleStorable(Bundle& bundle, std::string_view key, std::shared_ptr<Bundle::Storable> value) {
    putBundleItem(bundle, key, std::move(value));
}

}  // namespace kv2
