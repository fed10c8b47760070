#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "C2Enums.h"
#include "C2Param.h"
#include "KV2Log.h"
#include "KV2Status.h"
#include "Mutex.h"

namespace kv2 {

class KV2Buffer;

/// Dolby Vision on top of the AVC and HEVC codecs: which base codec a profile stands on, and, for an encoder, each
/// queued frame's RPU until it can be appended to that frame's bitstream.
///
/// A component owns one. Profile and level are set and read under the component's mutex; the RPU store locks
/// itself, for a host thread fills it while the poll thread empties it.
class KV2DVUtils {
public:
    struct BaseCodecInfo {
        std::string mediaType;
        uint32_t profile = 0;
        uint32_t level = 0;
    };

    /// `instanceName` must outlive the object.
    KV2DVUtils(const std::string& name, const std::string& inputMediaType, const std::string& outputMediaType,
               const std::string& instanceName);

    static KV2Status mapToBaseCodecInfo(C2Config::profile_t profile, C2Config::level_t level, BaseCodecInfo* out);

    /// Those of the target description.
    static std::vector<uint32_t> getSupportedProfiles();
    /// Those that the target description allows and a device with these HEVC levels can reach.
    static std::vector<uint32_t> getSupportedLevels(const std::vector<uint32_t>& baseLevels);

    /// Succeeds once, until the profile is forgotten.
    KV2Status setProfileLevel(C2Config::profile_t profile, C2Config::level_t level);
    /// Lets another profile be set, which may stand on another base codec.
    void forgetProfileLevel();

    bool isDolbyVision() const { return mIsDolbyVision; }
    /// These are zero or empty until the profile is set.
    C2Config::profile_t profile() const { return mProfile; }
    C2Config::level_t level() const { return mLevel; }
    const std::string& baseMediaType() const { return mBase.mediaType; }
    uint32_t baseProfile() const { return mBase.profile; }

    KV2Status storeRPUmetadata(uint64_t frameIndex, std::shared_ptr<C2Info> info);
    /// Appends the RPU of the output's frame to its bitstream. The frame's last output, empty or not, uses it up.
    KV2Status appendRPUmetadata(const std::shared_ptr<KV2Buffer>& buffer);

    /// For a frame that will yield no output.
    void removeRPUmetadata(uint64_t frameIndex);
    void removeAllRPUmetadata();

private:
    /// Null if the frame has no entry.
    std::shared_ptr<C2Info> takeRpuFor(const KV2Buffer& output);
    KV2Status append(KV2Buffer& output, std::span<const uint8_t> rpu) const;

    const bool mIsDolbyVision;
    C2Config::profile_t mProfile = C2Config::PROFILE_UNUSED;
    C2Config::level_t mLevel = C2Config::LEVEL_UNUSED;
    BaseCodecInfo mBase;

    Mutex mRpuLock;
    std::unordered_map<uint64_t, std::shared_ptr<C2Info>> mRpus GUARDED_BY(mRpuLock);

    const Logger mLog;
};

}  // namespace kv2
