#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "KV2Buffer.h"
#include "KV2Codec.h"
#include "KV2Log.h"
#include "Mutex.h"

namespace kv2 {

/// Parameters that the host gave with an input and wants back with that frame's output, without the device seeing
/// them. The component owns it and any thread may call it.
class FrameSyncParams {
public:
    explicit FrameSyncParams(const Logger& log) : mLog(log) {}

    KV2Status storeFrameSyncParam(uint64_t frameIndex, std::unique_ptr<C2Param> param);
    /// Moves the parameters of the output's frame into it as infos. KV2_BAD_VALUE for an output of no frame.
    KV2Status appendFrameSyncParams(const std::shared_ptr<KV2Buffer>& output);

    /// For a frame that will yield no output.
    void remove(uint64_t frameIndex);
    void clear();

private:
    const Logger mLog;
    Mutex mLock;
    std::unordered_map<uint64_t, ParamVector> mParams GUARDED_BY(mLock);
};

}  // namespace kv2
