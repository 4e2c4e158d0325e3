/*
 * Turns inotify events on one folder into arrivals and removals of the files in it. The factory
 * prepares the folder and a non-blocking descriptor, which the source then owns and closes.
 * Reading drains the descriptor and joins each name to the folder; files already there when the
 * watch starts raise no event.
 */
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Log.h"
#include "base/Paths.h"
#include "platform/presence/DevicePresence.h"

namespace qz4 {

namespace {

class CVirtualCardPresence final : public IPresenceSource {
 public:
  CVirtualCardPresence(int fd, std::string folder) : m_fd(fd), m_folder(std::move(folder)) {}
  ~CVirtualCardPresence() override { close(m_fd); }

  int Fd() const override { return m_fd; }

  void ReadEvents(std::vector<PresenceEvent>& events) override {
    // Room for 16 events with the longest name, 255 bytes and its terminator; aligned because
    // events are read in place.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + 256)];
    for (;;) {
      const ssize_t n = read(m_fd, buffer, sizeof buffer);
      if (n <= 0) return;  // EAGAIN: nothing more now
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        // Advances before the skip below, so a skipped event cannot be met again.
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->len == 0 || e->name[0] == '.') continue;  // cards being set up use dot names
        const std::string path = m_folder + "/" + e->name;
        // Renaming ".a" to "a" gives only Arrived: the moved-from half has a dot name and is
        // skipped.
        if (e->mask & (IN_CREATE | IN_MOVED_TO)) events.push_back({PresenceEvent::Kind::Arrived, path});
        if (e->mask & (IN_DELETE | IN_MOVED_FROM)) events.push_back({PresenceEvent::Kind::Removed, path});
      }
    }
  }

 private:
  int m_fd;
  std::string m_folder;
};

}  // namespace

std::unique_ptr<IPresenceSource> MakeVirtualCardPresence(const std::string& folder) {
  // Trailing slashes go, so "cards//" yields "cards/x" as a path; a lone "/" is kept.
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (f.empty() || !qz4::MakeFolders(f, 0700)) {
    QZ4_LOG("virtual cards folder unusable: %s", f.c_str());
    return nullptr;
  }
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    QZ4_LOG("inotify_init1 failed: %s", std::strerror(errno));
    return nullptr;
  }
  if (inotify_add_watch(fd, f.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
    QZ4_LOG("inotify_add_watch %s failed: %s", f.c_str(), std::strerror(errno));
    close(fd);
    return nullptr;
  }
  return std::make_unique<CVirtualCardPresence>(fd, f);
}

}  // namespace qz4
