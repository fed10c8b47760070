// Events, the handlers that receive them, and the queues on whose threads they are delivered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "Bundle.h"
#include "KV2Status.h"
#include "Mutex.h"

namespace kv2 {

/// Belongs to its poster until posted, then to the handler; after a synchronous post, to the poster again.
class Event {
public:
    /// The attribute of an event that only says "look again": it is left out when its like is already waiting in
    /// its place.
    static constexpr uint32_t kCoalesce = 1;

    explicit Event(uint32_t id, uint32_t attribute = 0) : mId(id), mAttribute(attribute) {}

    uint32_t id() const { return mId; }
    uint32_t attribute() const { return mAttribute; }
    Bundle& params() { return mParams; }
    Bundle& reply() { return mReply; }

private:
    const uint32_t mId;
    const uint32_t mAttribute;
    Bundle mParams;
    Bundle mReply;
};

class EventQueue;
class Mailbox;

/// Receives events on the thread of the queue that it is attached to. It must be owned by a shared pointer; events
/// for a handler that is gone are dropped. Any thread may post.
///
/// A post answers KV2_NO_INIT before attach(), and KV2_BAD_STATE once the queue has stopped.
class EventHandler : public std::enable_shared_from_this<EventHandler> {
public:
    virtual ~EventHandler();
    virtual KV2Status onMessage(std::shared_ptr<Event> event) = 0;

    void attach(const std::shared_ptr<EventQueue>& queue);

    KV2Status postAsync(std::shared_ptr<Event> event) { return postAsyncDelayed(std::move(event), 0); }
    KV2Status postAsyncDelayed(std::shared_ptr<Event> event, uint32_t milliseconds);

    /// Returns when the event has been handled, or with KV2_BAD_STATE when the queue does not run, stops first or
    /// is the caller's own. After KV2_TIMED_OUT the event is never handled; 0 sets no limit.
    KV2Status postSyncAndWait(std::shared_ptr<Event> event, uint32_t timeoutMilliseconds);

private:
    std::shared_ptr<Mailbox> mailbox();

    Mutex mLock;
    std::shared_ptr<Mailbox> mMailbox GUARDED_BY(mLock);
};

/// A thread that delivers events one at a time: in the order posted, a delayed one when it is due. Its owner starts
/// and stops it, never from within a handler.
class EventQueue {
public:
    explicit EventQueue(std::string name);
    ~EventQueue();

    /// Does nothing when the queue runs already.
    KV2Status start();
    /// Waits for the event being handled and drops the others.
    KV2Status stop();

private:
    friend class EventHandler;

    const std::string mName;
    const std::shared_ptr<Mailbox> mMailbox;
    std::thread mThread;
};

}  // namespace kv2
