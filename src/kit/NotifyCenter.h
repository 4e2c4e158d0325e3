#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/NotifyQueue.h"

class QObject;

namespace qz4 {

// The notify center: events posted from any thread (through the queue in base/, which
// the worker side uses without the UI library) are delivered in posting order on the
// thread that made the center, from its event loop.
class SNotifyCenter {
 public:
  // Must be made on the UI thread, which must run a Qt event loop.
  SNotifyCenter();
  ~SNotifyCenter();
  SNotifyCenter(const SNotifyCenter&) = delete;
  SNotifyCenter& operator=(const SNotifyCenter&) = delete;

  // The queue for posting sides that do not know this class.
  CNotifyQueue& Queue() { return m_queue; }

  // Names an event id (for the log and for IsEventRegistered); events are delivered
  // whether named or not.
  void AddEvent(int eventId, std::string name);
  bool IsEventRegistered(int eventId) const;

  // Any thread. False for a null event.
  bool FireEventAsync(NotifyEventPtr event) { return m_queue.Post(std::move(event)); }

  // UI thread. Tokens as CNotifyQueue's.
  std::uint64_t Subscribe(int eventId, CNotifyQueue::Handler handler) {
    return m_queue.Subscribe(eventId, std::move(handler));
  }
  bool Unsubscribe(std::uint64_t token) { return m_queue.Unsubscribe(token); }

 private:
  struct Wake;
  CNotifyQueue m_queue;
  std::shared_ptr<Wake> m_wake;
  std::unique_ptr<QObject> m_receiver;
  std::map<int, std::string> m_names;
};

}  // namespace qz4
