#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Descriptors.h"

namespace kv2::emulator {

class DeviceSession;

/// A media controller node: it tells its model and hands out requests.
class MediaNode : public File {
public:
    explicit MediaNode(std::string model) : mModel(std::move(model)) {}

    int ioctl(uint32_t request, void* argument) override;

private:
    const std::string mModel;
};

/// One input buffer and the controls that go with it. Its descriptor and the session that has the buffer share it.
/// Its lock is taken after the session's.
class MediaRequest : public File {
public:
    int ioctl(uint32_t request, void* argument) override;
    void close() override;

    // For the session; each answers an errno or 0.
    int addControls(std::span<const Control> controls);
    int bind(std::weak_ptr<DeviceSession> session);
    /// Hands out a copy of the controls.
    int markQueued(std::vector<Control>& controls);
    /// The session no longer has the buffer: a queued request is complete.
    void unbind();

private:
    enum class State { Idle, Queued, Complete };

    std::shared_ptr<DeviceSession> session();
    int queue();
    int reinitialise();

    std::mutex mMutex;  ///< guards everything below
    State mState = State::Idle;
    std::weak_ptr<DeviceSession> mSession;  ///< while it has a buffer
    std::vector<Control> mControls;
};

}  // namespace kv2::emulator
