// A session's own thread: it moves frames from the input queue through the engine to the output queue.
#include <algorithm>
#include <utility>

#include "DeviceSession.h"

namespace kv2::emulator {
namespace {

/// No codec keeps this many frames back; the oldest of them is not coming.
constexpr size_t kMaxOwedFrames = 256;

// An enumerator is matched to its flag here; a value outside the three falls through to the return
// below.
uint32_t flagOf(PictureType type) {
    switch (type) {
        case PictureType::Key: return V4L2_BUF_FLAG_KEYFRAME;
        case PictureType::P: return V4L2_BUF_FLAG_PFRAME;
        case PictureType::B: return V4L2_BUF_FLAG_BFRAME;
    }
    // The buffer then carries no picture type at all.
    return 0;
}

}  // namespace

void DeviceSession::run() {
    std::unique_lock lock(mMutex);
    // Being woken means that someone has set mNeed back to Nothing; until then the new thread
    // takes no step.
    mWorkArrived.wait(lock, [this] { return mNeed == Need::Nothing; });
    while (!mClosed) {
        Need need = Need::Command;
        // While a stream-off waits or the session has failed, no step runs and need stays Command,
        // so the thread goes to sleep.
        if (mStreamOffsWaiting == 0 && !mFailed) {
            mInStep = true;
            need = step();
            mInStep = false;
        }
        if (mStreamOffsWaiting > 0) mStepEnded.notify_all();
        if (need != Need::Nothing) sleep(lock, need);
    }
}

void DeviceSession::sleep(std::unique_lock<std::mutex>& lock, Need need) {
    // Set before the lock is let go below: a wake-up that comes during wakePoller() resets mNeed,
    // and the wait then returns at once instead of missing it.
    mNeed = need;
    publishReadiness();
    harness().noteProgress();
    if (std::exchange(mPollerToWake, false)) {
        lock.unlock();
        wakePoller();
        lock.lock();
    }
    mWorkArrived.wait(lock, [this] { return mNeed == Need::Nothing; });
}

DeviceSession::Unlocked::Unlocked(DeviceSession& session) : mSession(session) {
    // An instant engine is done before the poller could be awake: one wake-up then does for inputs and outputs.
    const bool isWatched = harness().isWatching();
    const bool mayTakeLong = !session.mEngineIsInstant || isWatched;
    if (mayTakeLong) session.publishReadiness();
    // The flag is taken while the mutex is still held; left set, it would make sleep() wake the
    // poller again for the same news.
    const bool wakePoller = mayTakeLong && std::exchange(session.mPollerToWake, false);
    session.mMutex.unlock();
    if (wakePoller) session.wakePoller();
    if (isWatched) harness().delayAtRandom();
}

EngineKind DeviceSession::chooseEngine() {
    const EngineKind kind = harness().read(&Harness::State::engine);
    mEngineIsInstant = kind == EngineKind::Null;
    return kind;
}

// A step that has let go of the lock answers Need::Nothing: whatever it then found missing may have come meanwhile.
DeviceSession::Need DeviceSession::step() {
    // The order of these checks matters. A product in hand is placed before another is fetched,
    // because the engine's next() ends the validity of the last one, and new input is considered
    // only once the engine has nothing more to give.
    if (mEngineIsStale || mFlushOwed) return resetEngine();
    if (mProduct) return placeProduct();
    if (mEngineMayHaveMore) return fetchProduct();
    if (mOwed.size() > kMaxOwedFrames) return answerOldestEmpty();
    if (mDrain == Drain::Finished) return Need::Command;
    if (mDrain == Drain::Running && mInputsBeforeStop == 0) return continueDrain();

    Buffer* input = readyInput();
    if (!input) return Need::Input;
    // Compared with the number that the next frame would get: with holdInputsFrom at 5, frame 4 is
    // still taken and frame 5 stays in the queue.
    return mNextFrame >= mScript.get().holdInputsFrom ? Need::Command : takeInput(*input);
}

DeviceSession::Need DeviceSession::resetEngine() {
    // Both flags are cleared before the lock is released, so a request made while the engine is
    // busy survives for the next step. Destroying the engine also covers a flush that was owed. An
    // emptied engine counts as drained until countFrame() clears that mark.
    const bool destroy = std::exchange(mEngineIsStale, false);
    mFlushOwed = false;
    mEngineIsDrained = true;
    unlocked([&] { destroy ? destroyEngine() : flushEngine(); });
    return Need::Nothing;
}

DeviceSession::Need DeviceSession::fetchProduct() {
    mProduct = unlocked([this] { return nextProduct(); });
    mEngineMayHaveMore = mProduct != nullptr;
    if (!mProduct) onEngineEmpty();
    return Need::Nothing;
}

DeviceSession::Need DeviceSession::placeProduct() {
    const OwedFrame* frame = findOwed(mProduct->frame);
    // A product whose frame is not owed, such as one whose input was refused, is dropped, and the
    // next step fetches another.
    if (!frame) {
        mProduct = nullptr;
        return Need::Nothing;
    }
    Buffer* output = readyOutput();
    // The entry is copied because delivery may settle the frame, which erases what the pointer
    // refers to.
    return output ? deliverProduct(*output, OwedFrame(*frame)) : Need::Output;
}

DeviceSession::Need DeviceSession::answerOldestEmpty() {
    Buffer* output = readyOutput();
    if (!output) return Need::Output;
    // countFrame() appends in rising order, so the front is the oldest. The callers make sure that
    // the list is not empty.
    const OwedFrame frame = mOwed.front();
    if (holdsOutputOf(frame.id)) return Need::Command;
    settle(frame.id);
    mOutputWriter.add(v4l2::METADATA_BUFFER_TAG, frame.tag);
    finishOutput(*output, 0, 0, frame.timestamp);
    return Need::Nothing;
}

DeviceSession::Need DeviceSession::continueDrain() {
    // A drain takes several steps: the engine is told to drain, step() fetches and places what it
    // yields, frames still owed get empty outputs, and the end mark comes last. With three frames
    // taken and two answered by products, the third is answered empty before V4L2_BUF_FLAG_LAST
    // goes out.
    if (!std::exchange(mEngineIsDrained, true)) {
        unlocked([this] { drainEngine(); });
        mEngineMayHaveMore = true;
        return Need::Nothing;
    }
    if (!mOwed.empty()) return answerOldestEmpty();
    const Need need = signalEnd();
    if (need == Need::Nothing) mDrain = Drain::Finished;
    return need;
}

DeviceSession::Need DeviceSession::signalEnd() {
    Buffer* output = readyOutput();
    if (!output) return Need::Output;
    finishOutput(*output, 0, V4L2_BUF_FLAG_LAST);
    return Need::Nothing;
}

void DeviceSession::countFrame(bool taken, uint64_t tag, const Buffer& input) {
    // A refused frame uses up its number but is not owed, so placeProduct() discards whatever the
    // engine yields for it. The scripted entries go into mInputWriter here, so this has to run
    // before finishInput() passes that writer on.
    if (taken) mOwed.push_back({mNextFrame, tag, input.timestamp});
    mInputWriter.addAll(mScript.frame(mNextFrame).returned);
    ++mNextFrame;
    mEngineMayHaveMore = true;
    mEngineIsDrained = false;
}

const DeviceSession::OwedFrame* DeviceSession::findOwed(FrameId id) const {
    const auto found = std::ranges::find(mOwed, id, &OwedFrame::id);
    return found == mOwed.end() ? nullptr : &*found;
}

void DeviceSession::settle(FrameId id) {
    std::erase_if(mOwed, [id](const OwedFrame& frame) { return frame.id == id; });
}

// Reads mProduct, so it has to be called before finishProduct(), which clears it.
uint64_t DeviceSession::tagOfProduct(const OwedFrame& frame) const {
    return frame.tag | (mProduct->more ? v4l2::kTagInputPending : 0);
}

void DeviceSession::finishProduct(Buffer& output, uint32_t bytesUsed, bool error, const OwedFrame& frame) {
    const Product& product = *std::exchange(mProduct, nullptr);
    if (product.more) mOutputWriter.add(v4l2::METADATA_SUBFRAME_OUTPUT, uint32_t{1});
    // A timestamp supplied by the engine takes precedence over the frame's own.
    if (std::ranges::count(product.payloads, v4l2::METADATA_TIMESTAMP, &Payload::type) == 0) {
        mOutputWriter.add(v4l2::METADATA_TIMESTAMP, Microseconds(frame.timestamp));
    }
    mOutputWriter.addAll(product.payloads);
    // An output without bytes gets no picture type flag, though it can still carry ERROR.
    const uint32_t flags = (bytesUsed ? flagOf(product.type) : 0) | (error || product.error ? V4L2_BUF_FLAG_ERROR : 0);
    finishOutput(output, bytesUsed, flags, frame.timestamp);
    // A frame with several products stays owed until the one that has more unset.
    if (!product.more) settle(frame.id);
}

void DeviceSession::finishInput(Buffer& input, bool error) {
    // Once this reaches zero, step() turns to a running drain before it looks for further input.
    if (mInputsBeforeStop > 0) --mInputsBeforeStop;
    finishPair(mInputs, mInputMeta, mInputWriter, input, error ? V4L2_BUF_FLAG_ERROR : 0);
}

void DeviceSession::finishOutput(Buffer& output, uint32_t bytesUsed, uint32_t flags, timeval timestamp) {
    output.bytesUsed = bytesUsed;
    output.timestamp = timestamp;
    finishPair(mOutputs, mOutputMeta, mOutputWriter, output, flags);
}

void DeviceSession::finishPair(BufferQueue& queue, BufferQueue& metaQueue, MetadataWriter& writer, Buffer& frame,
                               uint32_t flags) {
    queue.finish(frame, flags);
    // Frame and metadata buffers are paired by index; a frame without a waiting partner finishes
    // alone.
    Buffer* meta = metaQueue.findWaiting(frame.index);
    const uint32_t bytesUsed = writer.moveTo(meta ? meta->memory() : std::span<uint8_t>());
    if (!meta) return;
    meta->bytesUsed = bytesUsed;
    meta->timestamp = frame.timestamp;
    // ERROR and the picture type stay on the frame buffer; LAST is the one flag that both carry.
    metaQueue.finish(*meta, flags & V4L2_BUF_FLAG_LAST);
}

// 2 s and 500,000 µs give 2,500,000; -1 s and 500,000 µs wrap round to -500,000.
int64_t DeviceSession::Microseconds(timeval time) {
    constexpr uint64_t kPerSecond = 1'000'000;
    // Unsigned, since a client's timestamp may be anything.
    return static_cast<int64_t>(static_cast<uint64_t>(time.tv_sec) * kPerSecond + static_cast<uint64_t>(time.tv_usec));
}

}  // namespace kv2::emulator
