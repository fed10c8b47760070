#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "C2Config.h"
#include "KV2V4l2Driver.h"
#include "KV2V4l2Types.h"
#include "Mutex.h"

namespace kv2 {

// The values of a metadata enable.
inline constexpr uint32_t kSentWithInputs = v4l2::kMetaOn | v4l2::kMetaSentWithInputs;
inline constexpr uint32_t kSentWithOutputs = v4l2::kMetaOn | v4l2::kMetaSentWithOutputs;
inline constexpr uint32_t kReturnedWithInputs = v4l2::kMetaOn | v4l2::kMetaReturnedWithInputs;
inline constexpr uint32_t kReturnedWithOutputs = v4l2::kMetaOn | v4l2::kMetaReturnedWithOutputs;

/// The target's TranscodeMode bits: none, and an error line, when its description does not tell.
uint32_t targetTranscodeMode(const Logger& log);

/// What has been configured so far, as far as start and the buffer roads need to know it. Plain data: a copy
/// allocates nothing.
struct ConfigurationState {
    static constexpr uint32_t kDefaultOutputSide = 96;

    KV2V4l2Driver::KV2PortProps mBitstreamPortProps;  ///< its fourcc is the codec's
    uint64_t mSuperFrame = 0;                         ///< frames per input; 0 is off
    bool mAVTimerEnabled = false;
    bool mDropCorruptFrames = false;
    int32_t mEarlyNotifyIntrCount = 0;
    bool mConcealedMBInfoEnabled = false;
    bool mMultiFrameOrAVTimer = false;  ///< never cleared
    bool mNPXMetadataEnabled = false;
    bool mNPXStatsEnabled = false;
    bool mROIRegionEnabled = false;
    bool mDownScaleEnabled = false;
    bool mTranscodeStatsEnabled = false;
    bool mCropSet = false;
    uint32_t mDownScaleWidth = 0;
    uint32_t mDownScaleHeight = 0;
    uint32_t mRotation = 0;    ///< in degrees
    uint32_t mInputWidth = 0;  ///< of an encoder's frames
    uint32_t mInputHeight = 0;
    uint32_t mFrameRate = 0;  ///< of an encoder
    KV2Config_compat::hdr_format_t mHdrFormat = KV2Config_compat::UNKNOWN;
    uint32_t mDriverProfile = 0;  ///< the device's number of the coded profile that it took last; 0 is its default
    C2Rect mCrop{};
    int32_t mPriority = 0;              ///< the driver's, which is the host's negated
    uint32_t mOriginalCpuAffinity = 0;  ///< the process's processors at the first mask; not what a stop gives back
    uint32_t mCpuAffinity = 0;          ///< 0: the host gave none
    uint32_t mClientPixelFormat = 0;    ///< the framework's number
    uint32_t mDriverPixelFormat = 0;    ///< a fourcc
    uint32_t mLinearPixelFormat = 0;    ///< a KV2ForceLinearPixelFormat
    v4l2::BitRateMode mBitrateMode = v4l2::BitRateMode::CBR;
    uint32_t mBitrate = 0;  ///< the total in force, whether sent or distributed over the layers
    C2ColorAspectsStruct mInitialInputColorAspects{};  ///< those that an encoder's input port runs with
    bool mCSCEnabled = false;
    bool mThumbnailMode = false;
    /// As the host's low-latency setting asked, which display order leaves in force.
    bool mLowLatencyWanted = false;
    uint32_t mMaxFrameRate = 0;  ///< never lowered
    uint32_t mOutputWidth = kDefaultOutputSide;
    uint32_t mOutputHeight = kDefaultOutputSide;
    uint32_t mSuperFrameCount = 1;
    int32_t mPriorityForBufferCount = 1;
};

/// A component's configuration: its state, the metadata that the next start enables and the infos that it passes on.
/// The component owns it and any thread may call it. Its lock is a leaf, held only to copy or to assign.
class Configuration {
public:
    using MetaConfig = KV2V4l2Driver::KV2MetaConfig;
    using IndexSet = std::set<C2Param::Index>;

    ConfigurationState snapshot() const {
        const MutexLock lock(mLock);
        return mState;
    }

    /// One member: `get(&ConfigurationState::mPriority)`.
    template <class Value>
    Value get(Value ConfigurationState::* member) const {
        const MutexLock lock(mLock);
        return mState.*member;
    }

    template <class Value>
    void set(Value ConfigurationState::* member, const std::type_identity_t<Value>& value) {
        const MutexLock lock(mLock);
        mState.*member = value;
    }

    /// Changes several members as one step. `change` takes a `ConfigurationState&` and must call nothing.
    template <class Change>
    void update(Change&& change) {
        const MutexLock lock(mLock);
        change(mState);
    }

    /// Appends to what the next start enables. Enables can come with every frame, so a repeated one is kept once;
    /// each kind still ends up with the value that it was given last.
    void enableMetadata(std::span<const MetaConfig> enables);
    void enableMetadata(std::initializer_list<MetaConfig> enables) { enableMetadata(std::span(enables)); }
    std::vector<MetaConfig> metaConfigs() const;

    void subscribe(C2Param::Index index);
    bool isSubscribed(C2Param::Index index) const;
    /// As they are now: a later subscription makes a new set.
    std::shared_ptr<const IndexSet> subscribedInfos() const;

private:
    mutable Mutex mLock;
    ConfigurationState mState GUARDED_BY(mLock);
    std::vector<MetaConfig> mMetaConfigs GUARDED_BY(mLock);
    std::shared_ptr<const IndexSet> mSubscribedInfos GUARDED_BY(mLock) = std::make_shared<IndexSet>();
};

}  // namespace kv2
