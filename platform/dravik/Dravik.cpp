#include "Dravik.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "Mutex.h"

namespace {

constexpr std::string_view kBitstreamVmName = "crvn,cp_bitstream";
constexpr Dravik::VmHandle kBitstreamVm = 1;

kv2::Mutex gLoansLock;
std::vector<Dravik::Loan> gLoans GUARDED_BY(gLoansLock);

}  // namespace

std::unique_ptr<Dravik> Dravik::CreateDravik() {
    return std::make_unique<Dravik>();
}

std::vector<Dravik::Loan> Dravik::Loans() {
    const kv2::MutexLock lock(gLoansLock);
    return gLoans;
}

Dravik::~Dravik() {
    const kv2::MutexLock lock(gLoansLock);
    std::erase_if(gLoans, [this](const Loan& loan) { return loan.lender == this; });
}

Dravik::VmHandle Dravik::FindVmByName(std::string_view name) {
    return name == kBitstreamVmName ? kBitstreamVm : -ENOENT;
}

int Dravik::LendDmabuf(int fd, const Permissions& permissions) {
    struct stat status{};
    if (fstat(fd, &status) != 0) return -errno;
    const auto isKnown = [](const auto& permission) { return permission.first == kBitstreamVm; };
    if (permissions.empty() || !std::ranges::all_of(permissions, isKnown)) return -EINVAL;

    const kv2::MutexLock lock(gLoansLock);
    if (std::ranges::count(gLoans, status.st_ino, &Loan::inode) > 0) return -EBUSY;
    gLoans.push_back({this, status.st_ino, permissions});
    return 0;
}
