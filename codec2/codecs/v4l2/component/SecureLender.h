#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Dravik.h"
#include "KV2Buffer.h"
#include "KV2Log.h"
#include "Mutex.h"

namespace kv2 {

/// Lends a secure encoder's bitstream buffers to the protected virtual machine. The component owns it; configuration
/// sets it up on a host thread and the event queue's thread lends.
class SecureLender {
public:
    explicit SecureLender(const Logger& log) : mLog(log) {}

    /// Ends the loans made so far. KV2_NO_MEMORY when there is no lender or no machine to lend to.
    KV2Status setUp();
    /// Does nothing for memory that is lent already. KV2_NO_MEMORY on any failure.
    KV2Status lendBuffertoSecureVM(const KV2Buffer::Linear& block);

private:
    const Logger mLog;
    Mutex mLock;
    std::unique_ptr<Dravik> mVmInst GUARDED_BY(mLock);
    Dravik::VmHandle mVmHandle GUARDED_BY(mLock) = -1;
    std::vector<uint64_t> mSecFdIno GUARDED_BY(mLock);  ///< the inodes of what has been lent
};

}  // namespace kv2
