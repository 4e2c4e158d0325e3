#include "platform/hid/FdLink.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "base/Log.h"

namespace qz4 {

std::unique_ptr<CFdLink> CFdLink::Make(int fd, Kind kind, const ReportLengths& lengths) {
  const int abortFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (abortFd < 0) {
    QZ4_LOG("eventfd failed: %s", std::strerror(errno));
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<CFdLink>(new CFdLink(fd, abortFd, kind, lengths));
}

CFdLink::CFdLink(int fd, int abortFd, Kind kind, const ReportLengths& lengths)
    : m_fd(fd), m_abortFd(abortFd), m_kind(kind), m_lengths(lengths) {}

CFdLink::~CFdLink() {
  close(m_fd);
  close(m_abortFd);
}

bool CFdLink::WriteReport(const std::uint8_t* report, std::size_t length) {
  for (;;) {
    const ssize_t n = m_kind == Kind::Socket ? send(m_fd, report, length, MSG_NOSIGNAL) : write(m_fd, report, length);
    if (n >= 0) return static_cast<std::size_t>(n) == length;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // The node or socket is full for the moment: give it a short while.
      pollfd p{m_fd, POLLOUT, 0};
      if (poll(&p, 1, 1000) == 1 && (p.revents & POLLOUT)) continue;
    }
    return false;
  }
}

IHidLink::ReadResult CFdLink::ReadReport(std::uint8_t* buffer, std::size_t capacity, std::uint32_t timeoutMs) {
  std::memset(buffer, 0, capacity);
  using Clock = std::chrono::steady_clock;
  const bool forever = timeoutMs == kWaitForever;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  for (;;) {
    int wait = -1;
    if (!forever) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left <= 0 ? 0 : (left > INT_MAX ? INT_MAX : static_cast<int>(left));
    }
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_abortFd, POLLIN, 0}};
    const int r = poll(fds, 2, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return ReadResult::Failed;
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      if (read(m_abortFd, &count, sizeof count) < 0 && errno != EAGAIN) return ReadResult::Failed;
      return ReadResult::Aborted;
    }
    if (r == 0) return ReadResult::Timeout;
    if (fds[0].revents & POLLIN) {
      // An unnumbered hidraw device leaves out the report id: put a 0 in front.
      const std::size_t skip = (m_kind == Kind::Hidraw && !m_lengths.numbered) ? 1 : 0;
      if (capacity <= skip) return ReadResult::Failed;
      const ssize_t n = m_kind == Kind::Socket ? recv(m_fd, buffer + skip, capacity - skip, MSG_DONTWAIT)
                                               : read(m_fd, buffer + skip, capacity - skip);
      if (n > 0) return ReadResult::Report;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      return ReadResult::Failed;  // 0: the peer is gone
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return ReadResult::Failed;
  }
}

void CFdLink::AbortRead() {
  const std::uint64_t one = 1;
  // The counter only saturates after 2^64 - 2 aborts; a failed write changes nothing.
  if (write(m_abortFd, &one, sizeof one) < 0) QZ4_LOG("abort signal not written: %s", std::strerror(errno));
}

}  // namespace qz4
