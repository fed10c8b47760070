#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "C2Param.h"

namespace kv2::fuzz {

/// Ends the run as a finding.
[[noreturn]] void report(const char* finding);

inline void require(bool condition, const char* finding) {
    if (!condition) report(finding);
}

/// Turns the fuzzer's bytes into choices. Even random bytes give values that pass the first checks most of the time,
/// so that no corpus has to be kept; once they run out, every choice is the first.
class FuzzInput {
public:
    /// Also silences the log, and switches its debug lines on for some inputs: their arguments are code too.
    FuzzInput(const uint8_t* data, size_t size);

    bool exhausted() { return mData.remaining_bytes() == 0; }
    bool oneIn(uint32_t count) { return upTo(count - 1) == count - 1; }
    uint32_t upTo(uint32_t max) { return mData.ConsumeIntegralInRange<uint32_t>(0, max); }

    template <class Range>
    const auto& pick(const Range& range) {
        return std::data(range)[upTo(static_cast<uint32_t>(std::size(range)) - 1)];
    }

    /// Mostly small, or at the edge of a type; now and then a float, or anything.
    uint32_t word();
    /// Exactly `count`; zeros where the input runs out.
    std::vector<uint8_t> bytes(size_t count);

    /// A copy with a few words overwritten and, at times, another length.
    std::unique_ptr<C2Param> mutate(const C2Param& param);
    /// One of the infos that travel with an input: mostly plausible, at times mutated.
    std::unique_ptr<C2Info> info();

private:
    FuzzedDataProvider mData;
};

}  // namespace kv2::fuzz
