#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

/// Lends buffers to protected virtual machines. There are none here, so nothing is protected: it checks and records
/// each loan, which lasts as long as the lender. Any thread may call it.
class Dravik {
public:
    using VmHandle = int;
    static constexpr uint32_t kRead = 0x1;
    static constexpr uint32_t kWrite = 0x2;
    using Permissions = std::vector<std::pair<VmHandle, uint32_t>>;

    struct Loan {
        const Dravik* lender;
        uint64_t inode;
        Permissions permissions;
    };

    static std::unique_ptr<Dravik> CreateDravik();
    /// The loans of every lender of the process, oldest first.
    static std::vector<Loan> Loans();

    Dravik() = default;
    Dravik(const Dravik&) = delete;
    Dravik& operator=(const Dravik&) = delete;
    ~Dravik();

    /// Negative for a machine that does not exist.
    static VmHandle FindVmByName(std::string_view name);

    /// 0, or a negative errno: for a bad descriptor, an unknown machine, or a buffer that is lent already.
    int LendDmabuf(int fd, const Permissions& permissions);
};
