#pragma once

#include <linux/videodev2.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "Mutex.h"

namespace kv2 {

/// The controls that wait for the next input's media request, oldest first, each control once. Any thread may call
/// it.
class PendingControls {
public:
    /// A control that is pending already takes the new value in its place: a host that sets it faster than frames are
    /// queued gets its latest value to the device with the next frame, not a backlog of old ones.
    void add(const v4l2_control& control) {
        const MutexLock lock(mLock);
        if (v4l2_control* pending = find(control.id)) {
            pending->value = control.value;
        } else {
            mControls.push_back(control);
        }
    }

    void drop(uint32_t id) {
        const MutexLock lock(mLock);
        std::erase_if(mControls, [id](const v4l2_control& control) { return control.id == id; });
    }

    size_t size() const {
        const MutexLock lock(mLock);
        return mControls.size();
    }

    /// Moves as many as fit into `batch`, and returns how many that were.
    uint32_t take(std::span<v4l2_ext_control> batch) {
        const MutexLock lock(mLock);
        const size_t count = std::min(batch.size(), mControls.size());
        for (size_t i = 0; i < count; ++i) {
            batch[i].id = mControls[i].id;
            batch[i].value = mControls[i].value;
        }
        mControls.erase(mControls.begin(), mControls.begin() + static_cast<ptrdiff_t>(count));
        return static_cast<uint32_t>(count);
    }

    /// Undoes take(), but for the controls that have been given a newer value since.
    void putBack(std::span<const v4l2_ext_control> batch) {
        const MutexLock lock(mLock);
        auto place = mControls.begin();
        for (const v4l2_ext_control& control : batch) {
            if (find(control.id)) continue;
            place = mControls.insert(place, {control.id, control.value}) + 1;
        }
    }

private:
    v4l2_control* find(uint32_t id) REQUIRES(mLock) {
        const auto found = std::ranges::find(mControls, id, &v4l2_control::id);
        return found == mControls.end() ? nullptr : &*found;
    }

    mutable Mutex mLock;
    std::vector<v4l2_control> mControls GUARDED_BY(mLock);
};

}  // namespace kv2
