/*
 * Carries events from posting threads to handlers run by the thread that drains. One mutex guards
 * the queue, the subscriptions and the wake hook, but handlers and the hook are called with it
 * released. Shared pointers keep both alive during such a call, even if they are removed
 * meanwhile.
 */
#include "base/NotifyQueue.h"

#include <algorithm>
#include <chrono>

namespace qz4 {

bool CNotifyEvent::IsClass(std::string_view name) const { return name == m_className || name == "eventargs"; }

bool CNotifyQueue::Post(NotifyEventPtr event) {
  if (!event) return false;
  std::shared_ptr<const WakeHook> wake;
  {
    std::lock_guard lock(m_lock);
    m_events.push_back(std::move(event));
    wake = m_wake;
  }
  m_posted.notify_all();
  // Outside the lock: the hook may take locks of its own (an event loop's queue).
  if (wake && *wake) (*wake)();
  return true;
}

std::uint64_t CNotifyQueue::Subscribe(int eventId, Handler handler) {
  if (!handler) return 0;
  std::lock_guard lock(m_lock);
  const std::uint64_t token = m_nextToken++;
  m_subscriptions.push_back({token, eventId, std::make_shared<Handler>(std::move(handler))});
  return token;
}

bool CNotifyQueue::Unsubscribe(std::uint64_t token) {
  std::lock_guard lock(m_lock);
  const auto it = std::find_if(m_subscriptions.begin(), m_subscriptions.end(),
                               [token](const Subscription& s) { return s.token == token; });
  if (it == m_subscriptions.end()) return false;
  m_subscriptions.erase(it);
  return true;
}

std::size_t CNotifyQueue::Drain() {
  std::deque<NotifyEventPtr> batch;
  {
    std::lock_guard lock(m_lock);
    // Taking the whole queue bounds this call: a handler that posts its own event id again fills
    // m_events, not the batch, and cannot keep the loop going.
    batch.swap(m_events);
  }
  std::vector<std::shared_ptr<Handler>> handlers;
  for (const auto& event : batch) {
    // Handlers are picked per event and run without the lock, so they may post,
    // subscribe or unsubscribe freely.
    handlers.clear();
    {
      std::lock_guard lock(m_lock);
      // Handlers are chosen before the first one runs, so one unsubscribed by an earlier handler
      // of the same event still gets that event.
      for (const auto& s : m_subscriptions)
        if (s.eventId == event->GetId()) handlers.push_back(s.handler);
    }
    for (const auto& h : handlers) (*h)(*event);
  }
  return batch.size();
}

std::size_t CNotifyQueue::WaitAndDrain(unsigned timeoutMs) {
  {
    std::unique_lock lock(m_lock);
    // The predicate covers events queued before the wait as well as spurious wake-ups.
    if (!m_posted.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_events.empty(); })) return 0;
  }
  // The lock must be released by now: Drain() takes the same non-recursive mutex.
  return Drain();
}

void CNotifyQueue::SetWakeHook(WakeHook hook) {
  auto shared = hook ? std::make_shared<const WakeHook>(std::move(hook)) : nullptr;
  std::lock_guard lock(m_lock);
  m_wake = std::move(shared);
}

std::size_t CNotifyQueue::Pending() const {
  std::lock_guard lock(m_lock);
  return m_events.size();
}

}  // namespace qz4
