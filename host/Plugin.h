#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "KV2CodecPlugin.h"

namespace kv2::host {

/// The JSON of the target description that fits the emulated device.
std::string_view shippedTargetDescription();

/// Installs the description that KV2_TARGET_SPEC names, or else the shipped one. Throws Failure.
void installTargetDescription();

/// The plug-in library, loaded from the lib folder beside the program's own. It offers what the target description
/// installed at that moment admits. Sessions, and the outputs that came from them, must be gone before it is. It never
/// changes, so any thread may use it.
class Plugin {
public:
    struct Codec {
        KV2CodecEntry entry;
        std::unique_ptr<KV2CodecFactory> factory;
    };

    /// Throws Failure.
    Plugin();

    /// In the plug-in's order.
    const std::vector<Codec>& codecs() const { return mCodecs; }
    /// Throws Failure for an unknown name.
    const Codec& codec(std::string_view name) const;

private:
    std::unique_ptr<void, int (*)(void*)> mLibrary;
    std::unique_ptr<KV2CodecPlugin> mPlugin;
    std::vector<Codec> mCodecs;
};

}  // namespace kv2::host
