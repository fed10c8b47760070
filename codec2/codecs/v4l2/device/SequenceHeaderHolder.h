#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "C2Config.h"

namespace kv2 {

/// Keeps an encoder's sequence header back until there is a key frame for it to travel with. It has no lock.
class SequenceHeaderHolder {
public:
    /// Holds the last header among `infos`, unless one is held already. Returns whether it took one.
    bool holdFrom(const std::vector<std::shared_ptr<C2Info>>& infos) {
        if (mPendingCsdInfo) return false;
        for (const auto& info : infos) {
            if (C2StreamInitDataInfo::output::FromKey(info.get()) != nullptr) mPendingCsdInfo = info;
        }
        return mPendingCsdInfo != nullptr;
    }
    /// Null when none is held.
    std::shared_ptr<C2Info> take() { return std::move(mPendingCsdInfo); }

    void noteKeyFrame() { mKeyFrameSeen = true; }
    bool hasSeenKeyFrame() const { return mKeyFrameSeen; }

private:
    std::shared_ptr<C2Info> mPendingCsdInfo;
    bool mKeyFrameSeen = false;
};

}  // namespace kv2
