#include "kit/NotifyCenter.h"

#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

#include "base/Log.h"

namespace qz4 {

// The wake-up line from posting threads to the UI thread: an eventfd that the UI thread's
// event loop watches. Only the descriptor crosses threads, never an object of the UI
// library. `fd` is -1 once the center is gone.
struct SNotifyCenter::Wake {
  std::mutex lock;
  int fd = -1;
};

SNotifyCenter::SNotifyCenter() : m_wake(std::make_shared<Wake>()) {
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) {
    QZ4_LOG("eventfd failed (errno %d): posted events wait for the next Drain", errno);
    return;
  }
  m_wake->fd = fd;
  auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this, fd] {
    std::uint64_t count = 0;
    // Non-blocking: a wake already taken by an earlier read leaves EAGAIN, which is fine.
    if (read(fd, &count, sizeof count) < 0 && errno != EAGAIN) QZ4_LOG("eventfd read failed (errno %d)", errno);
    m_queue.Drain();
  });
  m_receiver = std::move(notifier);
  std::weak_ptr<Wake> weak = m_wake;
  m_queue.SetWakeHook([weak] {
    const auto wake = weak.lock();
    if (!wake) return;
    std::lock_guard lock(wake->lock);
    if (wake->fd < 0) return;
    const std::uint64_t one = 1;
    if (write(wake->fd, &one, sizeof one) < 0 && errno != EAGAIN) QZ4_LOG("eventfd write failed (errno %d)", errno);
  });
}

SNotifyCenter::~SNotifyCenter() {
  m_queue.SetWakeHook({});
  m_receiver.reset();
  std::lock_guard lock(m_wake->lock);
  if (m_wake->fd >= 0) close(m_wake->fd);
  m_wake->fd = -1;
}

void SNotifyCenter::AddEvent(int eventId, std::string name) { m_names[eventId] = std::move(name); }

bool SNotifyCenter::IsEventRegistered(int eventId) const { return m_names.count(eventId) != 0; }

}  // namespace qz4
