#pragma once

#include <functional>
#include <string>

#include "Client.h"

namespace kv2::test {

/// One fixed session, to be run again and again with something else going wrong each time.
///
/// A decoder gets two scenes of different sizes, an encoder two with per-frame tunings. They are drained; after a
/// flush a third follows, which is drained too. A failure cuts this short. Either way the component has to come to
/// rest, and is stopped. Then it is started for one more scene, which has to be right or to fail in its turn.
class ShortSession {
public:
    struct Trouble {
        /// Sets the device up.
        std::function<void()> prepare;
        AllocationFault allocationFault;
        /// Is asked afterwards, while the device's records are still there.
        std::function<bool()> hasStruck;
    };

    ShortSession(Rig& rig, Mode mode);
    /// Prints how often trouble struck.
    ~ShortSession();

    /// For trouble that only watches: every picture has to be shown. Returns whether all was well.
    bool rehearse(const Trouble& watcher);
    /// Most runs are on the null engine, for speed; every few are judged by their pixels.
    void run(const std::string& name, const Trouble& trouble);

    uint32_t strikes() const { return mStrikes; }
    /// Runs in which the component reported a failure.
    uint32_t reports() const { return mReports; }

private:
    bool trial(const std::string& name, const Trouble& trouble, emulator::EngineKind engine, bool mayFail);
    void scriptChangeOfSize() const;

    Rig& mRig;
    const Mode mMode;
    const std::vector<Stream>& mScenes;
    uint32_t mRuns = 0;
    uint32_t mStrikes = 0;
    uint32_t mReports = 0;
};

}  // namespace kv2::test
