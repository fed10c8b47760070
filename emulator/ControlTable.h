// Which controls the device has, and which values they take.
#pragma once

#include <cstdint>

#include "ZdrvControls.h"

namespace kv2::emulator {

struct ControlSpec {
    uint32_t id = 0;
    const char* name = "";
    v4l2_ctrl_type type = V4L2_CTRL_TYPE_INTEGER;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t initial = 0;
    int32_t step = 1;
    uint32_t menuItems = 0;  ///< one bit for each item that exists
    bool readOnly = false;

    bool hasItem(uint32_t index) const { return index < 32 && (menuItems >> index & 1) != 0; }
};

/// Null for an unknown id.
const ControlSpec* findControl(uint32_t id);

/// Turns a value to be written into the one that takes effect, or answers the errno with which it is refused.
int admitControl(uint32_t id, int32_t& value);

}  // namespace kv2::emulator
