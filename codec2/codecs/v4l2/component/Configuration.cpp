/*
 * Keeps the metadata enables and the subscribed infos behind one lock. Both grow as parameters
 * arrive, and readers take either a copy of the list or a shared set that no longer changes.
 */
#include "Configuration.h"

#include <algorithm>

#include "TargetSpec.h"

namespace kv2 {

uint32_t targetTranscodeMode(const Logger& log) {
    const std::optional<int> mode = targetPreset("private_transcode_metadata_stat");
    return mode ? *mode : KV2_FAIL(log, 0, "failed to read private_transcode_metadata_stat value");
}

void Configuration::enableMetadata(std::span<const MetaConfig> enables) {
    const MutexLock lock(mLock);
    for (const MetaConfig& enable : enables) {
        const auto latest =
            std::ranges::find(mMetaConfigs.rbegin(), mMetaConfigs.rend(), enable.type, &MetaConfig::type);
        if (latest != mMetaConfigs.rend() && latest->value == enable.value) continue;

        // The repeated pair moves to the end, so the last entry of a type holds its value in
        // force: on, off, then on again leaves off, on.
        std::erase_if(mMetaConfigs, [&](const MetaConfig& earlier) {
            return earlier.type == enable.type && earlier.value == enable.value;
        });
        mMetaConfigs.push_back(enable);
    }
}

std::vector<Configuration::MetaConfig> Configuration::metaConfigs() const {
    const MutexLock lock(mLock);
    return mMetaConfigs;
}

void Configuration::subscribe(C2Param::Index index) {
    const MutexLock lock(mLock);
    if (mSubscribedInfos->contains(index)) return;
    // Sets already handed out are read without the lock, so the insertion goes into a copy.
    auto grown = std::make_shared<IndexSet>(*mSubscribedInfos);
    grown->insert(index);
    mSubscribedInfos = std::move(grown);
}

bool Configuration::isSubscribed(C2Param::Index index) const {
    const MutexLock lock(mLock);
    return mSubscribedInfos->contains(index);
}

std::shared_ptr<const Configuration::IndexSet> Configuration::subscribedInfos() const {
    const MutexLock lock(mLock);
    return mSubscribedInfos;
}

}  // namespace kv2
