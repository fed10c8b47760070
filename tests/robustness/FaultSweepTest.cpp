// A short session in which every ioctl fails in turn, and every pool allocation.
#include <atomic>
#include <cerrno>
#include <map>

#include <gtest/gtest.h>

#include "KV2Utils.h"
#include "ShortSession.h"

namespace kv2::test {
namespace {

/// A sweep is cut into so many tests, which can run side by side.
constexpr uint32_t kShares = 5;

/// Ioctls of one request and one buffer type. Threads interleave differently from run to run, so a call is known by
/// its number among its like.
struct CallKind {
    std::string name;
    uint32_t count = 0;
};
using CallKinds = std::map<std::pair<unsigned long, uint32_t>, CallKind>;

CallKinds recordedCalls() {
    CallKinds kinds;
    for (const emulator::Call& call : emulator::calls()) {
        CallKind& kind = kinds[{call.request, call.type}];
        kind.name = formatText("%s of type %u", call.text.substr(0, call.text.find(' ')).c_str(), call.type);
        ++kind.count;
    }
    return kinds;
}

class FaultSweep : public testing::TestWithParam<std::tuple<Mode, uint32_t>> {
protected:
    static bool IsOurs(uint32_t turn) { return turn % kShares == std::get<uint32_t>(GetParam()); }

    void failIoctls(const CallKind& kind, const emulator::Fault& fault) {
        mSession.run(
            formatText("%s fails %s number %u", kind.name.c_str(), fault.times == 1 ? "at" : "from", fault.skip),
            {.prepare = [&] { emulator::inject(fault); }, .hasStruck = [] { return emulator::faultsFired() > 0; }});
    }

    /// Those from number `first` up to `end`.
    void failAllocations(KV2Status status, uint32_t first, uint32_t end) {
        std::atomic<uint32_t> next = 0;
        const auto fault = [&] {
            const uint32_t number = next++;
            return number >= first && number < end ? status : KV2_OK;
        };
        mSession.run(formatText("allocations %u to %u answer %d", first, end - 1, status),
                     {.allocationFault = fault, .hasStruck = [&] { return next > first; }});
    }

    Rig mRig;
    ShortSession mSession{mRig, std::get<Mode>(GetParam())};
};

TEST_P(FaultSweep, EveryIoctlFailsInTurn) {
    CallKinds kinds;
    const auto readRecords = [&] {
        kinds = recordedCalls();
        return false;
    };
    ASSERT_TRUE(mSession.rehearse({.prepare = [] { emulator::setRecording(true); }, .hasStruck = readRecords}));

    // The counts differ a little between the shares, whose turns must not shift for that.
    uint32_t firstTurn = 0;
    for (const auto& [key, kind] : kinds) {
        uint32_t turn = firstTurn++;
        const auto [request, type] = key;
        for (const uint32_t skip : {0u, kind.count / 2}) {
            if (IsOurs(turn++)) failIoctls(kind, {.request = request, .type = type, .error = EIO, .skip = skip});
        }
        for (uint32_t skip = 0; skip < kind.count; ++skip) {
            if (IsOurs(turn++))
                failIoctls(kind, {.request = request, .type = type, .error = EIO, .skip = skip, .times = 1});
        }
    }
    EXPECT_GT(mSession.reports(), 0u);
}

TEST_P(FaultSweep, EveryAllocationFailsInTurn) {
    std::atomic<uint32_t> allocations = 0;
    const auto count = [&] {
        ++allocations;
        return KV2_OK;
    };
    ASSERT_TRUE(mSession.rehearse({.allocationFault = count, .hasStruck = [] { return false; }}));

    constexpr uint32_t kLongRun = 12;
    for (uint32_t number = 0; number < allocations; ++number) {
        if (!IsOurs(number)) continue;
        failAllocations(KV2_NO_MEMORY, number, number + 1);
        switch (number / kShares % 3) {
            case 0: failAllocations(KV2_NO_MEMORY, number, UINT32_MAX); break;
            case 1: failAllocations(KV2_REFERENCED, number, number + kLongRun); break;
            default: failAllocations(KV2_TIMED_OUT, number, number + 1); break;
        }
    }
    EXPECT_GT(mSession.reports(), 0u);
}

INSTANTIATE_TEST_SUITE_P(, FaultSweep, testing::Combine(testing::ValuesIn(kModes), testing::Range(0u, kShares)),
                         [](const auto& test) {
                             return nameOf(std::get<Mode>(test.param)) + std::to_string(std::get<uint32_t>(test.param));
                         });

}  // namespace
}  // namespace kv2::test
