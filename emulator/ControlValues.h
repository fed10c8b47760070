#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace kv2::emulator {

/// A value for every control of the device (ControlTable.cpp), at first its default. Ids must be in that table.
class ControlValues {
public:
    static constexpr size_t kCapacity = 160;

    ControlValues();

    int32_t operator[](uint32_t id) const;
    /// Whether the client ever wrote it.
    bool wasSet(uint32_t id) const;
    void set(uint32_t id, int32_t value);

private:
    std::array<int32_t, kCapacity> mValues{};
    std::bitset<kCapacity> mWasSet;
};

}  // namespace kv2::emulator
