#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "KV2Status.h"

namespace kv2 {

/// What the product that we run on has and allows. A description never changes; the host installs one for the
/// process, and any thread may read it.
class TargetSpec {
public:
    struct DVLevels {
        int mainTier = 0;
        int highTier = 0;
    };
    using DVConfigs = std::map<int, DVLevels>;  ///< by Dolby Vision profile id

    /// Null when none is installed.
    static std::shared_ptr<const TargetSpec> Get();
    /// Returns the one that was installed.
    static std::shared_ptr<const TargetSpec> Install(std::shared_ptr<const TargetSpec> description);

    /// Null on failure, and `error` says what is wrong and where.
    static std::shared_ptr<const TargetSpec> Parse(std::string_view json, std::string& error);
    static std::shared_ptr<const TargetSpec> Load(const std::string& path, std::string& error);

    bool isFeatureEnabled(std::string_view key) const { return mFeatures.contains(key); }
    /// KV2_NOT_FOUND leaves `value` as it was.
    KV2Status getPresetValue(std::string_view key, int* value) const;
    /// Empty when the description lists none.
    const std::set<std::string>& getSupportedCodecs() const { return mCodecs; }
    const DVConfigs& getDVConfigs() const { return mDolbyVision; }

private:
    friend class TargetSpecReader;

    std::set<std::string, std::less<>> mFeatures;
    std::map<std::string, int, std::less<>> mPresets;
    std::set<std::string> mCodecs;
    DVConfigs mDolbyVision;
};

// Of the installed description. Without one, every feature is off and every preset absent.
bool isTargetFeatureEnabled(std::string_view key);
std::optional<int> targetPreset(std::string_view key);

}  // namespace kv2
