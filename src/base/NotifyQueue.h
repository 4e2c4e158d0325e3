#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace qz4 {

// Cross-thread event queue: the program's notify center without any UI library.
//
//   * Post() may be called from any thread. Events are kept in posting order.
//   * Drain() is called by the one receiving thread (the window thread). It hands every
//     event queued so far to the handlers subscribed to the event's id, in order, on
//     the calling thread. Events posted while it delivers wait for the next Drain().
//   * SetWakeHook() installs a function that Post() calls (on the posting thread, after
//     the event is queued, outside the lock) so a window layer can schedule a Drain()
//     on its own thread, e.g. a queued call into its event loop. The hook must be
//     thread-safe and must not call Drain() itself.
//   * Threads without an event loop (tools, tests) use WaitAndDrain().
//
// Events are shared: the queue keeps its own reference until delivery, so a poster can
// drop its reference right after Post(). Events should be self-contained (own copies
// of their data), since the poster may be gone by the time they are delivered.

// Base of every posted event.
class CNotifyEvent {
 public:
  CNotifyEvent(int id, const char* className, const void* sender)
      : m_id(id), m_className(className), m_sender(sender) {}
  virtual ~CNotifyEvent() = default;
  CNotifyEvent(const CNotifyEvent&) = delete;
  CNotifyEvent& operator=(const CNotifyEvent&) = delete;

  int GetId() const { return m_id; }
  const char* GetClassName() const { return m_className; }
  // The object the event speaks for (for example the window that started the work).
  // Opaque to the queue; never dereferenced here.
  const void* Sender() const { return m_sender; }
  // True for the event's own class name and for the base name "eventargs".
  bool IsClass(std::string_view name) const;

 private:
  int m_id;
  const char* m_className;  // static string
  const void* m_sender;
};

using NotifyEventPtr = std::shared_ptr<const CNotifyEvent>;

class CNotifyQueue {
 public:
  using Handler = std::function<void(const CNotifyEvent&)>;
  using WakeHook = std::function<void()>;

  CNotifyQueue() = default;
  CNotifyQueue(const CNotifyQueue&) = delete;
  CNotifyQueue& operator=(const CNotifyQueue&) = delete;

  // Any thread. False (and nothing queued) for a null event.
  bool Post(NotifyEventPtr event);

  // Receiving thread. Returns a token (> 0) for Unsubscribe, or 0 for an empty handler.
  // Several handlers may share an id; they run in subscription order.
  std::uint64_t Subscribe(int eventId, Handler handler);
  // True when the token was subscribed. Safe inside a handler: the handler receives no
  // further event, from the next event of the current Drain() on.
  bool Unsubscribe(std::uint64_t token);

  // Receiving thread. Delivers the events queued before the call; returns how many were
  // taken off the queue (events nobody subscribed to are dropped and counted too).
  std::size_t Drain();
  // Waits up to `timeoutMs` for at least one event, then drains. Returns the count drained
  // (0 on time-out).
  std::size_t WaitAndDrain(unsigned timeoutMs);

  // Any thread. An empty hook removes it.
  void SetWakeHook(WakeHook hook);

  std::size_t Pending() const;

 private:
  struct Subscription {
    std::uint64_t token;
    int eventId;
    std::shared_ptr<Handler> handler;
  };

  mutable std::mutex m_lock;
  std::condition_variable m_posted;
  std::deque<NotifyEventPtr> m_events;
  std::vector<Subscription> m_subscriptions;
  std::shared_ptr<const WakeHook> m_wake;
  std::uint64_t m_nextToken = 1;
};

}  // namespace qz4
