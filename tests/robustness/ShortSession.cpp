/*
 * Plays the fixed session against a device that is set up to go wrong, and counts how often that
 * struck and how often the component reported it. A trial scripts the device, applies the trouble,
 * plays both parts and closes the client, whose verdict goes to the Rig. The steps of a part are
 * chained, so that the first failure skips the rest of it, but the check for rest and the stop
 * follow regardless.
 */
#include "ShortSession.h"

#include <cstdio>

namespace kv2::test {
namespace {

using emulator::EngineKind;

constexpr size_t kInputsInFlight = 4;
constexpr uint32_t kRunsPerRealRun = 5;
constexpr size_t kKeyFramePosition = 2;

// Tunes by position: packet 2 asks for a key frame, and each odd packet for its own multiple of
// the base bitrate, so packet 3 asks for three times as much. Stops at the first packet that finds
// no room or is not taken.
bool play(Client& client, const Stream& scene) {
    for (size_t position = 0; position < scene.packets.size(); ++position) {
        const Client::Tunings tunings{
            .bitrate = position % 2 == 1 ? Client::kBitrate * static_cast<uint32_t>(position) : 0,
            .keyFrame = position == kKeyFramePosition};
        if (!client.checker().awaitRoom(kInputsInFlight) || !client.queue(scene, position, tunings)) return false;
    }
    return true;
}

bool drain(Client& client, Client::DrainBy means) {
    return client.beginDrain(means) && client.checker().awaitDrains();
}

// Covers both ways to drain, and the change of size between the scenes while running. After the
// flush the second scene is played again, so the size stays as it is.
bool playFirstPart(Client& client, const std::vector<Stream>& scenes) {
    return client.start() && client.queueHeader(scenes[0]) && play(client, scenes[0]) && play(client, scenes[1]) &&
           drain(client, Client::DrainBy::Call) && client.flush() && play(client, scenes[1]) &&
           drain(client, Client::DrainBy::Marker);
}

bool playSecondPart(Client& client, const std::vector<Stream>& scenes) {
    return client.start() && play(client, scenes[0]) && drain(client, Client::DrainBy::Call);
}

void playAll(Client& client, const std::vector<Stream>& scenes) {
    if (client.open()) {
        for (const auto part : {playFirstPart, playSecondPart}) {
            // The result is ignored on purpose: a part that was cut short must also come to rest
            // and stop, and the second part is then tried on the same component.
            part(client, scenes);
            client.checkAtRest();
            client.stop();
        }
    }
    // Reached even when opening failed.
    client.release();
}

}  // namespace

ShortSession::ShortSession(Rig& rig, Mode mode) : mRig(rig), mMode(mode), mScenes(scenesFor(mode, VideoCodec::H264)) {}

ShortSession::~ShortSession() {
    std::printf("runs: %u, struck: %u, reported: %u\n", mRuns, mStrikes, mReports);
}

bool ShortSession::rehearse(const Trouble& watcher) {
    return trial("without trouble", watcher, EngineKind::Codec, /*mayFail=*/false);
}

void ShortSession::run(const std::string& name, const Trouble& trouble) {
    // Runs 0, 5, 10 and so on use the codec engine.
    const bool isReal = mRuns++ % kRunsPerRealRun == 0;
    trial(name + (isReal ? ", with pixels" : ""), trouble, isReal ? EngineKind::Codec : EngineKind::Null,
          /*mayFail=*/true);
}

bool ShortSession::trial(const std::string& name, const Trouble& trouble, EngineKind engine, bool mayFail) {
    return mRig.trial(name, engine, [&] {
        if (engine == EngineKind::Null) scriptChangeOfSize();
        // After the script, so that the trouble can build on it or replace it. May be left empty,
        // unlike hasStruck, which is called without a check.
        if (trouble.prepare) trouble.prepare();
        Client client(mRig, {.mode = mMode,
                             .engine = engine,
                             .allowance = {.failures = mayFail},
                             .allocationFault = trouble.allocationFault});
        playAll(client, mScenes);
        std::string verdict = client.close();
        mStrikes += trouble.hasStruck();
        // Adds one for a run, however many failures it reported.
        mReports += client.checker().counts().failures > 0;
        return verdict;
    });
}

// The null engine reads no stream, so it has to be told where the second scene begins.
void ShortSession::scriptChangeOfSize() const {
    const Picture& first = mScenes[0].pictures[0];
    const Picture& second = mScenes[1].pictures[0];
    emulator::Script script{.stream = {first.width, first.height}};
    // Frames count from 0, so if the first scene has 6 packets, frame 6 is the first of the second
    // scene.
    script.frames[mScenes[0].packets.size()].change = {second.width, second.height};
    emulator::setScript(script);
}

}  // namespace kv2::test
