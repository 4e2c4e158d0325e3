/*
 * Merges several presence sources behind one epoll descriptor and fills in each event's ids from
 * its path. Starting clears the old sources and registers new ones, each tagged with its position
 * in the list. Waiting maps the tags of ready descriptors back to sources, lets those append their
 * events, then parses the paths.
 */
#include "platform/presence/DevicePresence.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Log.h"
#include "platform/hid/InterfacePath.h"

namespace qz4 {

CDevicePresence::CDevicePresence() {
  m_epollFd = epoll_create1(EPOLL_CLOEXEC);
  if (m_epollFd < 0) QZ4_LOG("epoll_create1 failed: %s", std::strerror(errno));
}

CDevicePresence::~CDevicePresence() {
  Stop();
  if (m_epollFd >= 0) close(m_epollFd);
}

void CDevicePresence::Stop() {
  for (const auto& source : m_sources) {
    // Must come before the clear below: destroying a source may close the descriptor that Fd names
    // here.
    if (m_epollFd >= 0 && epoll_ctl(m_epollFd, EPOLL_CTL_DEL, source->Fd(), nullptr) != 0)
      QZ4_LOG("epoll_ctl DEL failed: %s", std::strerror(errno));
  }
  m_sources.clear();
}

bool CDevicePresence::Start(const std::string& virtualCardsFolder) {
  Stop();
  bool any = AddSource(MakeUdevPresence());
  // AddSource stands left of the ||, so the folder is watched even when udev already succeeded.
  if (!virtualCardsFolder.empty()) any = AddSource(MakeVirtualCardPresence(virtualCardsFolder)) || any;
  return any;
}

bool CDevicePresence::AddSource(std::unique_ptr<IPresenceSource> source) {
  if (!source || m_epollFd < 0) return false;
  epoll_event ev{};
  ev.events = EPOLLIN;
  // The index the source takes in push_back below; it stays right because sources are only
  // appended or cleared together.
  ev.data.u64 = m_sources.size();
  if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, source->Fd(), &ev) != 0) {
    QZ4_LOG("epoll_ctl failed: %s", std::strerror(errno));
    return false;
  }
  m_sources.push_back(std::move(source));
  return true;
}

std::vector<PresenceEvent> CDevicePresence::Wait(int timeoutMs) {
  std::vector<PresenceEvent> events;
  if (m_epollFd < 0) return events;
  epoll_event ready[8];
  int n;
  do {
    n = epoll_wait(m_epollFd, ready, 8, timeoutMs);
  } while (n < 0 && errno == EINTR);
  for (int i = 0; i < n; ++i) {
    const auto index = static_cast<std::size_t>(ready[i].data.u64);
    if (index < m_sources.size()) m_sources[index]->ReadEvents(events);
  }
  for (PresenceEvent& e : events) {
    if (!ParseVidPid(std::string_view(e.path), e.vid, e.pid)) e.vid = e.pid = 0;
  }
  return events;
}

}  // namespace qz4
