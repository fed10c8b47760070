#pragma once

#include <functional>
#include <string>

#include "CallWatchdog.h"
#include "Emulator.h"
#include "Plugin.h"
#include "TestSupport.h"

namespace kv2::test {

/// The process around the sessions of a test: the plug-in, a watchdog that aborts when a call into it never returns,
/// and an eye on what a session leaves behind. One thread makes trials; any may use the rest.
class Rig {
public:
    Rig();

    const host::Plugin& plugin() const { return mPlugin; }
    host::CallWatchdog& watchdog() { return mWatchdog; }

    /// Runs `sessions`, which returns their verdict, on a fresh device, and fails the test if that is not empty or if a
    /// descriptor or a thread is left over. Returns whether all was well.
    bool trial(const std::string& name, emulator::EngineKind engine, const std::function<std::string()>& sessions);

private:
    /// Each of libavcodec's threads costs more to set up than a whole session takes.
    ScopedEnvironment mThreads{"KV2_EMULATOR_THREADS", "1"};
    ScopedTargetSpec mTarget{host::shippedTargetDescription()};
    host::Plugin mPlugin;
    host::CallWatchdog mWatchdog;
};

/// Waits for a moment in which the process sleeps, makes no call to the device and uses next to no processor time.
/// With a busy loop in it, none comes.
bool comesToRest();

}  // namespace kv2::test
