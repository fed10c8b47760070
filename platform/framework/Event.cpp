#include "Event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <optional>

#include "KV2Thread.h"

namespace kv2 {

/// What a queue shares with its handlers, which may outlive it.
class Mailbox {
public:
    using Clock = std::chrono::steady_clock;

    struct Letter {
        std::shared_ptr<Event> event;
        std::weak_ptr<EventHandler> handler;
        Clock::time_point due;  ///< delayed letters only
        /// On the stack of a poster who waits until it is set; guarded by the mailbox's lock.
        std::optional<KV2Status>* outcome = nullptr;

        bool isRepeatedBy(const Letter& next) const {
            return next.event->attribute() == Event::kCoalesce && event->attribute() == Event::kCoalesce &&
                   event->id() == next.event->id() && !handler.owner_before(next.handler) &&
                   !next.handler.owner_before(handler);
        }
    };

    KV2Status post(Letter letter) {
        {
            const MutexLock lock(mLock);
            if (mState == State::Stopped) return KV2_BAD_STATE;
            if (!mReady.empty() && mReady.back().isRepeatedBy(letter)) return KV2_OK;
            mReady.push_back(std::move(letter));
        }
        mPosted.notify_one();
        return KV2_OK;
    }

    KV2Status postDelayed(Letter letter) {
        const MutexLock lock(mLock);
        if (mState == State::Stopped) return KV2_BAD_STATE;
        const auto place = std::ranges::upper_bound(mDelayed, letter.due, {}, &Letter::due);
        if (place != mDelayed.begin() && std::prev(place)->isRepeatedBy(letter)) return KV2_OK;
        mDelayed.insert(place, std::move(letter));
        mPosted.notify_one();
        return KV2_OK;
    }

    KV2Status postAndWait(Letter letter, std::chrono::milliseconds timeout) {
        std::optional<KV2Status> outcome;
        letter.outcome = &outcome;
        const auto isMine = [&outcome](const Letter& waiting) { return waiting.outcome == &outcome; };
        const auto isSettled = [&outcome] { return outcome.has_value(); };

        MutexLock lock(mLock);
        if (mState != State::Running || mReader == std::this_thread::get_id()) return KV2_BAD_STATE;
        mReady.push_back(std::move(letter));
        mPosted.notify_one();
        // Once its handler has begun, an event is waited for whatever the limit: the handler writes to it.
        const bool timedOut = timeout.count() > 0 && !mSettled.wait_for(lock, timeout, isSettled);
        if (timedOut && std::erase_if(mReady, isMine) > 0) return KV2_TIMED_OUT;
        mSettled.wait(lock, isSettled);
        return outcome.value_or(KV2_BAD_STATE);
    }

    void open() {
        const MutexLock lock(mLock);
        mState = State::Running;
    }

    void close() {
        std::deque<Letter> dropped;  // What they carry is destroyed outside the lock.
        const MutexLock lock(mLock);
        mState = State::Stopped;
        dropped.swap(mReady);
        std::ranges::move(mDelayed, std::back_inserter(dropped));
        mDelayed.clear();
        for (const Letter& letter : dropped) {
            if (letter.outcome != nullptr) settle(letter, KV2_BAD_STATE);
        }
        mPosted.notify_one();
    }

    void deliverUntilClosed() {
        setReader(std::this_thread::get_id());
        while (std::optional<Letter> letter = take()) {
            const KV2Status status = deliver(*letter);
            if (letter->outcome == nullptr) continue;
            const MutexLock lock(mLock);
            settle(*letter, status);
        }
        setReader({});
    }

private:
    enum class State { New, Running, Stopped };

    static KV2Status deliver(Letter& letter) {
        const std::shared_ptr<EventHandler> handler = letter.handler.lock();
        if (!handler) return KV2_BAD_STATE;
        handler->onMessage(std::move(letter.event));
        return KV2_OK;
    }

    std::optional<Letter> take() {
        MutexLock lock(mLock);
        while (mState == State::Running) {
            for (; !mDelayed.empty() && mDelayed.front().due <= Clock::now(); mDelayed.pop_front()) {
                mReady.push_back(std::move(mDelayed.front()));
            }
            if (!mReady.empty()) {
                Letter letter = std::move(mReady.front());
                mReady.pop_front();
                return letter;
            }
            if (mDelayed.empty()) {
                mPosted.wait(lock);
            } else {
                const Clock::time_point due = mDelayed.front().due;
                mPosted.wait_until(lock, due);
            }
        }
        return std::nullopt;
    }

    void settle(const Letter& letter, KV2Status status) REQUIRES(mLock) {
        *letter.outcome = status;
        mSettled.notify_all();
    }

    void setReader(std::thread::id reader) {
        const MutexLock lock(mLock);
        mReader = reader;
    }

    Mutex mLock;
    std::condition_variable mPosted;
    std::condition_variable mSettled;
    State mState GUARDED_BY(mLock) = State::New;
    std::thread::id mReader GUARDED_BY(mLock);
    std::deque<Letter> mReady GUARDED_BY(mLock);
    std::deque<Letter> mDelayed GUARDED_BY(mLock);  ///< the earliest first
};

EventHandler::~EventHandler() = default;

void EventHandler::attach(const std::shared_ptr<EventQueue>& queue) {
    const MutexLock lock(mLock);
    mMailbox = queue->mMailbox;
}

std::shared_ptr<Mailbox> EventHandler::mailbox() {
    const MutexLock lock(mLock);
    return mMailbox;
}

KV2Status EventHandler::postAsyncDelayed(std::shared_ptr<Event> event, uint32_t milliseconds) {
    if (!event) return KV2_BAD_ARG;
    const std::shared_ptr<Mailbox> box = mailbox();
    if (!box) return KV2_NO_INIT;
    if (milliseconds == 0) return box->post({std::move(event), weak_from_this()});
    const auto due = Mailbox::Clock::now() + std::chrono::milliseconds(milliseconds);
    return box->postDelayed({std::move(event), weak_from_this(), due});
}

KV2Status EventHandler::postSyncAndWait(std::shared_ptr<Event> event, uint32_t timeoutMilliseconds) {
    if (!event) return KV2_BAD_ARG;
    const std::shared_ptr<Mailbox> box = mailbox();
    if (!box) return KV2_NO_INIT;
    return box->postAndWait({std::move(event), weak_from_this()}, std::chrono::milliseconds(timeoutMilliseconds));
}

EventQueue::EventQueue(std::string name) : mName(std::move(name)), mMailbox(std::make_shared<Mailbox>()) {}

EventQueue::~EventQueue() {
    stop();
}

KV2Status EventQueue::start() {
    if (mThread.joinable()) return KV2_OK;
    mMailbox->open();
    const KV2Status status = startNamedThread(mThread, mName, [this] { mMailbox->deliverUntilClosed(); });
    if (status != KV2_OK) mMailbox->close();
    return status;
}

KV2Status EventQueue::stop() {
    if (mThread.get_id() == std::this_thread::get_id()) return KV2_BAD_STATE;
    mMailbox->close();
    if (mThread.joinable()) mThread.join();
    return KV2_OK;
}

}  // namespace kv2
