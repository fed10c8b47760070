#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "C2Config.h"
#include "KV2Codec.h"
#include "Mutex.h"

namespace kv2 {

/// The parameters whose new value the host has yet to learn, one per index. The component owns it and any thread may
/// call it.
class PendingUpdates {
public:
    /// Replaces an earlier value of the same index.
    void put(std::unique_ptr<C2Param> param) {
        const uint32_t index = param->index();
        const MutexLock lock(mCurrentInfosLock);
        mParams.insert_or_assign(index, std::move(param));
    }

    void moveAllTo(ParamVector& updates) {
        const MutexLock lock(mCurrentInfosLock);
        for (auto& [index, param] : mParams) updates.push_back(std::move(param));
        mParams.clear();
    }

    /// The input, output and pipeline delays, which cannot wait for an output.
    ParamVector takeDelays() {
        ParamVector delays;
        const MutexLock lock(mCurrentInfosLock);
        for (const uint32_t index : {C2PortActualDelayTuning::input::kIndex, C2PortActualDelayTuning::output::kIndex,
                                     C2ActualPipelineDelayTuning::kIndex}) {
            if (auto entry = mParams.extract(index)) delays.push_back(std::move(entry.mapped()));
        }
        return delays;
    }

private:
    Mutex mCurrentInfosLock;
    std::map<uint32_t, std::unique_ptr<C2Param>> mParams GUARDED_BY(mCurrentInfosLock);
};

}  // namespace kv2
