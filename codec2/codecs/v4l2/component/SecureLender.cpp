#include "SecureLender.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>

namespace kv2 {

KV2Status SecureLender::setUp() {
    const MutexLock lock(mLock);
    mSecFdIno.clear();
    mVmInst = Dravik::CreateDravik();
    if (!mVmInst) return KV2_FAIL(mLog, KV2_NO_MEMORY, "Failed to create Dravik!\n");

    mVmHandle = Dravik::FindVmByName("crvn,cp_bitstream");
    if (mVmHandle < 0) return KV2_FAIL(mLog, KV2_NO_MEMORY, "Failed to find the cp_bitstream VM!\n");
    KV2_LOGE(mLog, "Dravik handle %x!\n", mVmHandle);
    return KV2_OK;
}

KV2Status SecureLender::lendBuffertoSecureVM(const KV2Buffer::Linear& block) {
    const MutexLock lock(mLock);
    if (!mVmInst || mVmHandle < 0) return KV2_FAIL(mLog, KV2_NO_MEMORY, "mVmInst NULL or mVmHandle < 0\n");

    struct stat file{};
    if (const int result = fstat(block.fd(), &file); result != 0 || file.st_ino == 0) {
        return KV2_FAIL(mLog, KV2_NO_MEMORY, "fstat failed ion_ret %d!\n", result);
    }
    const uint64_t inode = file.st_ino;
    if (std::ranges::find(mSecFdIno, inode) != mSecFdIno.end()) {
        KV2_LOGD(mLog, "Already LENT mSecFdIno %" PRIu64 "!\n", inode);
        return KV2_OK;
    }

    if (mVmInst->LendDmabuf(block.fd(), {{mVmHandle, Dravik::kRead | Dravik::kWrite}}) != 0) {
        return KV2_FAIL(mLog, KV2_NO_MEMORY, "Lend fd %d sec_fd.st_ino %" PRIu64 " FAIL!\n", block.fd(), inode);
    }
    KV2_LOGD(mLog, "Lend fd %d sec_fd.st_ino %" PRIu64 " DONE!\n", block.fd(), inode);
    mSecFdIno.push_back(inode);
    return KV2_OK;
}

}  // namespace kv2
