/*
 * Plays a random host to one component and counts which of the hard situations it reached. The
 * first thread starts the component, draws weighted actions and winds up, while a second one
 * changes settings and may release the component under it. Packets come from scenes, and each
 * start, flush or drain moves on to the beginning of one, because a decoder cannot pick up in the
 * middle. A failed queueing is armed in a thread-local counter that the device's hook counts down,
 * so it strikes only ioctls made on the arming thread.
 */
#include "RandomHost.h"

#include <linux/media.h>

#include <cerrno>
#include <thread>

#include "C2Config.h"
#include "KV2Utils.h"

namespace kv2::test {
namespace {

constexpr uint32_t kMostActions = 24;
constexpr uint32_t kLongestBurst = 12;
constexpr uint32_t kLongestPauseUs = 3000;
constexpr uint32_t kLatestRelease = 60;  ///< in settings made before it
constexpr uint32_t kEncoderOutputsHeld = 30;
/// Rare enough that a component which tries again gets through.
constexpr uint32_t kOutputQueueingOdds = 61;

/// Which of this thread's next queueing ioctls fails, from 1; 0 for none.
thread_local uint32_t tFailingIoctl = 0;
thread_local uint32_t tOutputsQueued = 0;

int failQueueingIoctl(const emulator::Call& call) {
    const bool isOutput = call.type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE || call.type == V4L2_BUF_TYPE_META_CAPTURE;
    // Outputs have a count of their own and return here, so they never use up an armed failure. On
    // each thread the 61st, 122nd and so on fail.
    if (call.request == VIDIOC_QBUF && isOutput) return ++tOutputsQueued % kOutputQueueingOdds == 0 ? EIO : 0;
    const bool queues =
        call.request == VIDIOC_QBUF || call.request == VIDIOC_S_EXT_CTRLS || call.request == MEDIA_REQUEST_IOC_QUEUE;
    // An armed 2 lets one queueing ioctl pass and fails the next. At 0 the test stops ahead of the
    // decrement, so the counter cannot wrap around.
    return queues && tFailingIoctl > 0 && --tFailingIoctl == 0 ? EIO : 0;
}

std::unique_ptr<C2Param> anySetting(Mode mode, Dice& dice) {
    const auto rate = dice.oneOf({30.f, 60.f, 120.f});
    // Cases 3 and 4 are for encoders alone, since the other modes draw from 0 to 2.
    switch (dice.below(mode == Mode::Encode ? 5 : 3)) {
        case 0: return C2OperatingRateTuning::Make({rate});
        case 1: return C2RealTimePriorityTuning::Make({dice.oneOf({0, -1})});
        case 2: {
            using Provider = KV2Codec::BufferPoolProvider;
            // Seven times in eight this falls back to a rate, which keeps changes of the pool
            // rare: one setting in 24 for a decoder, one in 40 for an encoder.
            if (!dice.oneIn(8)) return C2OperatingRateTuning::Make({rate});
            const std::array id{mode == Mode::Encode ? Provider::kLinearPoolId : Provider::kGraphicPoolId};
            return C2PortBlockPoolsTuning::output::MakeFrom(id);
        }
        case 3: return C2StreamBitrateInfo::output::Make({Client::kBitrate * (1 + dice.below(4))});
        default: return C2StreamRequestSyncFrameTuning::output::Make({C2_TRUE});
    }
}

}  // namespace

const char* nameOf(Situation situation) {
    constexpr const char* kNames[] = {
        "frames inside at the end of a stream",
        "a picture after drain and seek",
        "a flush during the first output set-up",
        "a resolution change during a drain",
        "rest after the last buffer",
        "every output held",
        "a failed queueing",
        "a drain cancelled",
        "a restart",
        "a release during other calls",
        "an answer to a request from before a restart",
        "a picture delivered by slices without the fence",
        "a picture delivered by slices with the fence",
        "an end of stream under an allocation time limit",
        "a picture in decode order behind a later one, under a render rate",
        "an end of stream flagged on the last frame",
        "an input without bytes answered",
        "room for an input under an allocation time limit, without asking to resume",
    };
    // Catches a missing name but not a misplaced one: the names have to stand in the order of the
    // enumerators.
    static_assert(std::size(kNames) == static_cast<size_t>(Situation::Count));
    return kNames[static_cast<size_t>(situation)];
}

emulator::Hooks RandomHost::DeviceHooks() {
    return {.before = [](const emulator::Call& call) {
        // The command is noted before the hook decides on a failure, so the client hears of
        // refused calls too.
        Client::NoteCommand(call);
        return failQueueingIoctl(call);
    }};
}

// Members are initialized in the order of their declaration, which matters here: the checker
// belongs to the client, and the last two draw from the dice. With slices and a single input in
// flight the end of a picture is always marked, or the device would wait for a next input that the
// host holds back.
RandomHost::RandomHost(Rig& rig, const Client::Options& options, uint32_t seed, bool isAlone,
                       SituationCounts& situations)
    : mOptions(options),
      mIsAlone(isAlone),
      mSituations(situations),
      mScenes(scenesFor(options.mode, options.codec)),
      mClient(rig, options),
      mChecker(mClient.checker()),
      mDice(seed),
      mInputsInFlight(mDice.oneOf({1, 2, 4, 8, 8, 32})),
      mMarksEndOfPicture(options.habits.slices && (mInputsInFlight == 1 || mDice.oneIn(2))) {}

std::string RandomHost::run() {
    const Client::Habits& habits = mOptions.habits;
    mChecker.note(
        formatText("> a %s%s%s%s%s%s%s", nameOf(mOptions.mode), habits.slices ? ", slices" : "",
                   habits.decodeOrder ? ", decode order" : "", habits.endsOnLastFrame ? ", ends on a last frame" : "",
                   habits.emptyInputs ? ", empty inputs" : "", habits.allocationLimit ? ", allocation time limit" : "",
                   habits.allocationLimit && !habits.resumesAllocation ? " that it never resumes" : ""));
    if (mClient.open()) {
        const bool endsInRelease = mDice.oneIn(3);
        // The second thread gets a seed drawn here and dice of its own, as mDice is not shared
        // between threads.
        std::thread meddler(&RandomHost::meddle, this, mDice.seed(), endsInRelease);
        live();
        // Has to come before the join, because the second thread may loop until it sees this.
        mIsOver = true;
        meddler.join();
        // May be a second release, if the other thread has made one already.
        if (mDice.oneIn(2)) mClient.release();
    }
    count(Situation::ChangeDuringDrain, mChecker.counts().changesDuringDrains);
    const std::string verdict = mClient.close();
    count(Situation::AnswerAfterRestart, mClient.listener().lateAnswers());

    const Checker::Counts counts = mChecker.counts();
    const bool isFenced = mOptions.mode == Mode::DecodeWithFences;
    if (mOptions.habits.slices) {
        count(isFenced ? Situation::SlicesWithFence : Situation::SlicesWithoutFence, counts.shown);
    }
    if (mOptions.habits.decodeOrder) count(Situation::DecodeOrderUnderRenderRate, counts.shownBackwards);
    count(Situation::EmptyInputAnswered, counts.emptiesAnswered);
    const bool waitsSilently = isDecoder() && habits.allocationLimit && !habits.resumesAllocation;
    count(Situation::RoomUnderTimeLimitWithoutResuming, waitsSilently ? counts.roomsAwaited : 0);
    return verdict;
}

void RandomHost::live() {
    start();
    for (uint32_t left = mDice.below(kMostActions); left > 0 && mChecker.canGoOn(); --left) act();
    if (mDice.oneIn(2)) drain();
    // Nobody waits for this drain, so the stop, release or close that follows may find it open.
    if (mDice.oneIn(4)) beginDrain();
    if (mDice.oneIn(3)) mClient.stop();
}

void RandomHost::meddle(uint32_t seed, bool endsInRelease) {
    Dice dice(seed);
    // The countdown matters only if a release is due at 0. Otherwise it may wrap around, and the
    // loop goes on until the first thread is done.
    for (uint32_t left = dice.below(kLatestRelease); !mIsOver; --left) {
        std::this_thread::sleep_for(std::chrono::microseconds(dice.below(kLongestPauseUs)));
        if (endsInRelease && left == 0) {
            count(Situation::ReleaseDuringCalls, !mIsOver);
            return mClient.release();
        }
        if (mAwaitsRoom) mClient.resumeAllocation();
        if (!mIsResting) mClient.configure(anySetting(mOptions.mode, dice));
    }
}

void RandomHost::act() {
    static constexpr Action kActions[] = {
        {&RandomHost::queueSome, 16},      {&RandomHost::drain, 4},        {&RandomHost::drainAndSeek, 2},
        {&RandomHost::cancelDrain, 3},     {&RandomHost::flush, 3},        {&RandomHost::restart, 3},
        {&RandomHost::holdEveryOutput, 1}, {&RandomHost::failQueueing, 2},
    };
    static constexpr Action kEmptyInput{&RandomHost::queueEmpty, 2};
    std::vector<const Action*> lots;
    // An action is entered as often as its weight says, so an even draw favours it: queueSome has
    // 16 of 34 lots, or 16 of 36 once empty inputs are among them.
    for (const Action& action : kActions) lots.insert(lots.end(), action.weight, &action);
    if (mOptions.habits.emptyInputs) lots.insert(lots.end(), kEmptyInput.weight, &kEmptyInput);
    (this->*lots[mDice.below(lots.size())]->act)();
}

void RandomHost::start() {
    cutToNewScene();
    if (!mClient.start()) return;
    if (mDice.oneIn(2)) mClient.queueHeader(*mScene);
    if (!isDecoder() || !mDice.oneIn(3) || !queueNext()) return;

    if (!mOptions.allowance.drops && mDice.oneIn(2)) mChecker.awaitReconfigurationRequest();
    // Asked ahead of the flush: an answer still owed at this moment means that the output set-up
    // is under way.
    count(Situation::FlushDuringFirstSetUp, mClient.listener().owesAnswer());
    flush();
}

void RandomHost::queueSome() {
    for (uint32_t left = 1 + mDice.below(kLongestBurst); left > 0 && queueNext(); --left) {
    }
}

void RandomHost::drain() {
    // Read before the drain begins, since the drain itself brings these frames out.
    const bool hasFramesInside = mChecker.counts().unanswered > 0;
    if (!beginDrain()) return;
    // Copied because a second beginDrain overwrites the member.
    const bool isByLastFrame = mDrainsByLastFrame;
    if (mDice.oneIn(4)) beginDrain();
    // A drain that is held takes these in too, and a real decoder could not go on from the middle of their scene.
    if (mOptions.engine == emulator::EngineKind::Null && mDice.oneIn(3)) queueSome();
    if (!mChecker.awaitDrains()) return;

    count(Situation::FramesInsideAtEndOfStream, hasFramesInside);
    count(Situation::EndUnderTimeLimit, isDecoder() && mOptions.habits.allocationLimit && hasFramesInside);
    count(Situation::EndOnLastFrame, isByLastFrame);
    if (!mIsAlone || !mDice.oneIn(4)) return;
    mIsResting = true;
    mClient.checkAtRest();
    mIsResting = false;
    count(Situation::RestAfterLastBuffer);
}

void RandomHost::drainAndSeek() {
    drain();
    flush();
    // Taken after the flush, so that only pictures from behind the seek raise it. The drain below
    // pushes them out before the comparison.
    const uint64_t shown = mChecker.counts().shown;
    queueSome();
    drain();
    count(Situation::PictureAfterDrainAndSeek, mChecker.counts().shown > shown);
}

void RandomHost::cancelDrain() {
    const uint64_t ends = mChecker.counts().endsOfStream;
    if (!beginDrain()) return;
    mDice.oneIn(3) ? restart() : flush();
    // If an end of stream arrived after all, the drain was quicker than the flush or restart, and
    // nothing is counted.
    count(Situation::DrainCancelled, mChecker.counts().endsOfStream == ends);
}

void RandomHost::flush() {
    mClient.flush();
    cutToNewScene();
}

void RandomHost::restart() {
    if (!mClient.stop()) return;
    start();
    count(Situation::Restart);
}

void RandomHost::holdEveryOutput() {
    const Checker::Counts before = mChecker.counts();
    // An encoder's pool has no limit.
    const auto isEnough = [&] {
        const Checker::Counts now = mChecker.counts();
        // A decoder has to run its pool dry once more than before. An encoder that had shown 100
        // outputs has to reach 131.
        return isDecoder() ? now.dryPools > before.dryPools : now.shown > before.shown + kEncoderOutputsHeld;
    };
    mClient.listener().holdOutputs();
    // A dry pool ends this wait too. With every output held, inputs may stay unanswered and room
    // might never come. isEnough is asked before queueNext, whose own wait has no such way out.
    while (awaitRoom(before.dryPools) && !isEnough() && queueNext()) {
    }
    count(Situation::EveryOutputHeld, isEnough());

    if (mDice.oneIn(4)) flush();
    if (mDice.oneIn(8) && mClient.stop() && mClient.start()) cutToNewScene();
    const bool isDraining = mDice.oneIn(3) && beginDrain();
    // Comes before the wait for the drain, which may need the held buffers to finish.
    mClient.listener().letGoOfOutputs();
    if (isDraining) mChecker.awaitDrains();
}

void RandomHost::failQueueing() {
    tFailingIoctl = 1 + mDice.below(isDecoder() ? 2 : 4);
    const bool wasTaken = queueNext(/*mayFail=*/true);
    // A counter at 0 means that the failure struck. If 3 was armed and the input took two ioctls,
    // 1 is left and nothing failed; the exchange clears it, so that no later call is hit.
    const bool hasFailed = std::exchange(tFailingIoctl, 0) == 0;
    if (hasFailed && wasTaken) mChecker.noteViolation("an input that the device refused counts as taken");
    if (!hasFailed) return;
    count(Situation::FailedQueueing);
    mDice.oneIn(3) ? restart() : flush();
}

void RandomHost::queueEmpty() {
    if (awaitRoom()) mClient.queueEmpty();
}

bool RandomHost::queueNext(bool mayFail) {
    if (mPosition == mScene->packets.size()) cutToNewScene();
    const Client::Tunings tunings = nextTunings();
    // The position moves on only if there was room, but then even if the input is refused.
    return awaitRoom() && mClient.queue(*mScene, mPosition++, tunings, mayFail);
}

Client::Tunings RandomHost::nextTunings() {
    Client::Tunings tunings{.bitrate = mDice.oneIn(4) ? Client::kBitrate * (1 + mDice.below(4)) : 0,
                            .keyFrame = mDice.oneIn(8),
                            .endOfPicture = mMarksEndOfPicture};
    if (mOptions.habits.decodeOrder) {
        // The position has to be within the scene, which both callers see to. With a scene start
        // of 30, display indices 0, 2, 1 give the timestamps of periods 30, 32, 31.
        tunings.timestamp = Checker::TimestampOf(mSceneStart + mScene->packets.at(mPosition).displayIndex);
    }
    return tunings;
}

bool RandomHost::awaitRoom(uint64_t dryPools) {
    // Raised only for the length of the wait, during which the second thread asks for allocation
    // to resume.
    mAwaitsRoom = mOptions.habits.resumesAllocation;
    const bool canGoOn = mChecker.awaitRoom(mInputsInFlight, dryPools);
    mAwaitsRoom = false;
    return canGoOn;
}

bool RandomHost::beginDrain() {
    // Behind an open drain, a flagged frame could join that one if it is held, or stand alone if it ended meanwhile,
    // and nothing that a host sees would tell which until the device has finished the frame.
    mDrainsByLastFrame = mOptions.habits.endsOnLastFrame && mDice.oneIn(3) && !mClient.isDraining();
    if (!mDrainsByLastFrame) {
        cutToNewScene();
        return mClient.beginDrain(mDice.oneOf({Client::DrainBy::Call, Client::DrainBy::Marker}));
    }
    if (mPosition == mScene->packets.size()) cutToNewScene();
    const Client::Tunings tunings = nextTunings();
    const bool hasBegun = awaitRoom() && mClient.queueLast(*mScene, mPosition++, tunings);
    // Whatever follows the flagged frame starts a scene of its own, whether or not the frame was
    // taken.
    cutToNewScene();
    return hasBegun;
}

// Each scene has a timeline of its own, so that a timestamp that follows the display order is never used twice.
void RandomHost::cutToNewScene() {
    // Moves on by the whole scene even if it was cut short: after 5 of 30 packets from a start of
    // 0, the next timeline starts at 30.
    if (mScene != nullptr) mSceneStart += mScene->packets.size();
    if (mScene == nullptr || mDice.oneIn(2)) mScene = &mScenes[mDice.below(mScenes.size())];
    mPosition = 0;
}

void RandomHost::count(Situation situation, uint64_t times) {
    // Callers pass a condition as the number of times, so a situation that was missed adds 0.
    mSituations[static_cast<size_t>(situation)] += times;
}

}  // namespace kv2::test
