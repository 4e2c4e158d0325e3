#include "kit/NotifyCenter.h"

#include <QObject>
#include <mutex>

namespace qz4 {

// What the wake hook reaches: the receiver while the center lives, null afterwards.
struct SNotifyCenter::Wake {
  std::mutex lock;
  QObject* receiver = nullptr;
  CNotifyQueue* queue = nullptr;
};

SNotifyCenter::SNotifyCenter() : m_wake(std::make_shared<Wake>()), m_receiver(std::make_unique<QObject>()) {
  m_wake->receiver = m_receiver.get();
  m_wake->queue = &m_queue;
  std::weak_ptr<Wake> weak = m_wake;
  m_queue.SetWakeHook([weak] {
    const auto wake = weak.lock();
    if (!wake) return;
    std::lock_guard lock(wake->lock);
    if (!wake->receiver) return;
    CNotifyQueue* queue = wake->queue;
    // One queued call per post; each drains what is there, so order is kept and a call
    // that finds the queue empty does nothing.
    QMetaObject::invokeMethod(wake->receiver, [queue] { queue->Drain(); }, Qt::QueuedConnection);
  });
}

SNotifyCenter::~SNotifyCenter() {
  m_queue.SetWakeHook({});
  {
    std::lock_guard lock(m_wake->lock);
    m_wake->receiver = nullptr;
  }
  // Calls already queued go with the receiver.
  m_receiver.reset();
}

void SNotifyCenter::AddEvent(int eventId, std::string name) { m_names[eventId] = std::move(name); }

bool SNotifyCenter::IsEventRegistered(int eventId) const { return m_names.count(eventId) != 0; }

}  // namespace qz4
