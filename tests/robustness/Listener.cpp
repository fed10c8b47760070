/*
 * Receives a component's events, reports them to the checker and answers its requests for
 * reconfiguration. Outputs are inspected on arrival, and while holding is on they are kept and
 * inspected once more on release. Requests are counted rather than queued: each successful answer
 * settles one, whichever event set it off. `mLock` guards the outputs and the recording,
 * `mAnswerLock` the counts of requests, and the latter is not held while `mReconfigure` runs.
 */
#include "Listener.h"

#include <poll.h>

#include <cinttypes>

#include "KV2Utils.h"
#include "Session.h"

namespace kv2::test {
namespace {

// Gives a reference into the event, so that the buffers can be moved out of it. The event must
// hold a `Payload` under `key`, since the result is dereferenced unchecked.
template <class Payload>
Payload& payloadOf(Event& event, std::string_view key) {
    return *event.params().getStorable<Payload>(key);
}

/// A request that falls due while the component is stopped is tried again so soon.
constexpr uint32_t kRetryMs = 1;

}  // namespace

/// Hands answers to the listener on the thread of the queue that it is attached to.
class Listener::Answerer : public EventHandler {
public:
    explicit Answerer(Listener& listener) : mListener(listener) {}

    // The event itself is ignored: `answer` goes by the count of owed requests.
    KV2Status onMessage(std::shared_ptr<Event>) override {
        mListener.answer();
        return KV2_OK;
    }

private:
    Listener& mListener;
};

// Without `fromOtherThread` the queue stays null, which the other methods take as the sign to
// answer through the listener itself.
Listener::Listener(Checker& checker, std::function<bool()> reconfigure, Answering answering)
    : mChecker(checker),
      mReconfigure(std::move(reconfigure)),
      mAnswering(answering),
      mAnswerer(std::make_shared<Answerer>(*this)),
      mAnswerQueue(answering.fromOtherThread ? std::make_shared<EventQueue>("EvtQ_answers") : nullptr) {
    if (!mAnswerQueue) return;
    mAnswerer->attach(mAnswerQueue);
    mAnswerQueue->start();
}

void Listener::stopAnswering() {
    if (mAnswerQueue) mAnswerQueue->stop();
    forgetRequests();
}

bool Listener::owesAnswer() const {
    const MutexLock lock(mAnswerLock);
    return mAnswersOwed > 0;
}

KV2Status Listener::onMessage(std::shared_ptr<Event> event) {
    switch (event->id()) {
        case KV2Codec::kOutputsDone:
            for (auto& pack : payloadOf<KV2Codec::OutputBuffersDoneInfo>(*event, KV2Codec::kKeyBuffers).outputs) {
                takeOutput(std::move(pack.buffer));
            }
            break;
        case KV2Codec::kInputsDone:
            for (auto index : payloadOf<KV2Codec::InputBuffersDoneInfo>(*event, KV2Codec::kKeyBuffers).frameIndices) {
                mChecker.noteDone(index);
            }
            break;
        case KV2Codec::kInputsDropped:
            for (auto index :
                 payloadOf<KV2Codec::InputBuffersDroppedInfo>(*event, KV2Codec::kKeyDropped).frameIndices) {
                mChecker.noteDropped(index);
            }
            break;
        case KV2Codec::kError:
            mChecker.noteFailure("error: " + event->params().getString(KV2Codec::kKeyErrorMessage).value_or(""));
            break;
        case KV2Codec::kReconfig: takeRequest(); break;
        case kAnswer: answer(); break;
        // Raising `mForgettings` tells an answer that is under way that the request it meant to
        // settle is gone.
        case kForgetRequests: {
            const MutexLock lock(mAnswerLock);
            mAnswersOwed = mAnswersFromEarlierSessions = 0;
            ++mForgettings;
            break;
        }
        // Whatever is still owed now dates from before the restart. With 2 owed here and 1 more
        // requested later, the next two settled answers count as late and the third does not.
        case kRestart: {
            const MutexLock lock(mAnswerLock);
            mAnswersFromEarlierSessions = mAnswersOwed;
            break;
        }
        default: break;
    }
    return KV2_OK;
}

void Listener::takeOutput(std::shared_ptr<KV2Buffer> buffer) {
    // Comes before the lock, as each fence may take the whole timeout and would keep other users
    // of `mLock` waiting. It also lets `inspect` read a picture only after the wait.
    awaitFences(*buffer);
    // Under the lock, so that whoever the checker wakes finds the output kept.
    const MutexLock lock(mLock);
    const Output output{buffer, mChecker.noteOutput(*buffer)};
    if (output.picture != nullptr && buffer->linear() != nullptr) mRecording.add(*buffer, *output.picture);
    inspect(output);
    if (mIsHolding) mHeld.push_back(output);
}

void Listener::awaitFences(const KV2Buffer& output) {
    const std::shared_ptr<OutputFenceHolder> fences = output.outputFenceFd();
    if (!fences) return;
    for (const UniqueFd& fence : fences->fds) {
        pollfd request{.fd = fence.get(), .events = POLLIN};
        ::poll(&request, 1, static_cast<int>(std::chrono::milliseconds(host::kStallTimeout).count()));
        // On a timeout `revents` is 0 and for a closed descriptor it is POLLNVAL, so anything but
        // plain POLLIN is reported.
        if (request.revents != POLLIN) mChecker.noteViolation("a fence is closed or never signalled");
    }
}

// The sum is formed in 64 bits so that it cannot wrap. Offset 100 and size 50 in a capacity of 128
// give 150, a violation.
void Listener::inspect(const Output& output) {
    const KV2Buffer& buffer = *output.buffer;
    if (const auto* linear = buffer.linear();
        linear && uint64_t{linear->offset()} + linear->size() > linear->capacity()) {
        mChecker.noteViolation("an output's range leaves its buffer");
    }
    if (output.picture == nullptr || buffer.graphic() == nullptr || shows(buffer, *output.picture)) return;
    // A stream-off signals the fence of a picture that it keeps from being written.
    if (buffer.isFencedBuffer() && mChecker.wasOvertaken(buffer.inputIndex())) return;
    mChecker.noteDamage(formatText("the output of input %" PRIu64 " shows the wrong picture", buffer.inputIndex()));
}

void Listener::takeRequest() {
    {
        // Counted before any answer is given or posted, because `answer` returns at once when
        // nothing is owed. The lock ends with this block, since `answer` takes it again.
        const MutexLock lock(mAnswerLock);
        ++mAnswersOwed;
    }
    mChecker.noteReconfigurationRequest();
    if (mAnswering.delayMs == 0 && !mAnswerQueue) return answer();
    postAnswer(mAnswering.delayMs);
}

void Listener::postAnswer(uint32_t delayMs) {
    EventHandler& poster = mAnswerQueue ? *mAnswerer : *this;
    poster.postAsyncDelayed(std::make_shared<Event>(kAnswer), delayMs);
}

void Listener::answer() {
    uint64_t forgettings = 0;
    {
        const MutexLock lock(mAnswerLock);
        if (mAnswersOwed == 0) return;
        forgettings = mForgettings;
    }
    // On false the request stays owed and another try is posted.
    if (!mReconfigure()) return postAnswer(kRetryMs);

    bool isLate = false;
    bool isGivenTwice = false;
    {
        // A stop may have had the requests forgotten meanwhile, and then the next session may have made requests that
        // this answer, given before them, does not settle.
        const MutexLock lock(mAnswerLock);
        if (mAnswersOwed == 0 || mForgettings != forgettings) return;
        --mAnswersOwed;
        isLate = mAnswersFromEarlierSessions > 0;
        // Requests from earlier sessions are settled first, so this count falls along with
        // `mAnswersOwed` until it is 0.
        if (isLate) --mAnswersFromEarlierSessions;
        // With `twice` set, the third, sixth and ninth settled answers are repeated. The repeat
        // below settles no request and its result is ignored.
        isGivenTwice = mAnswering.twice && ++mAnswersGiven % 3 == 0;
    }
    mLateAnswers += isLate ? 1 : 0;
    if (isGivenTwice) mReconfigure();
}

void Listener::holdOutputs() {
    const MutexLock lock(mLock);
    mIsHolding = true;
}

void Listener::letGoOfOutputs() {
    const MutexLock lock(mLock);
    // The second look finds a picture that was overwritten while the listener still held its
    // buffer.
    for (const Output& output : mHeld) inspect(output);
    mHeld.clear();
    mIsHolding = false;
}

Recording Listener::takeRecording() {
    const MutexLock lock(mLock);
    // Leaves an empty recording behind, so that the next outputs are not mixed with those taken.
    return std::exchange(mRecording, {});
}

}  // namespace kv2::test
