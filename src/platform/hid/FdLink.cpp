/*
 * Carries whole HID reports over one file descriptor, with poll() as the place where callers wait.
 * Make creates two eventfds beside that descriptor: ReadReport drains the abort one, so an abort
 * is used up by the read it ends, while the shutdown one is never drained and so ends every later
 * read too. WriteReport tries the call first and polls only when there is no room, whereas
 * ReadReport polls first and then reads. Each fixes its deadline once, so retries after a signal
 * do not lengthen the wait.
 */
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

namespace {

// Milliseconds from now until `deadline`, for poll(): 0 once it has passed.
int MsUntil(std::chrono::steady_clock::time_point deadline) {
  // The cast drops fractions: with 0.4 ms left the count is 0, and the deadline counts as passed.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return left <= 0 ? 0 : (left > INT_MAX ? INT_MAX : static_cast<int>(left));
}

}  // namespace

std::unique_ptr<CFdLink> CFdLink::Make(int fd, Kind kind, const ReportLengths& lengths, std::uint32_t writeTimeoutMs) {
  const int abortFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Skipped when the first eventfd failed, so errno keeps that error and one test of shutdownFd
  // covers both failures.
  const int shutdownFd = abortFd < 0 ? -1 : eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shutdownFd < 0) {
    QZ4_LOG("eventfd failed: %s", std::strerror(errno));
    if (abortFd >= 0) close(abortFd);
    close(fd);
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<CFdLink>(new CFdLink(fd, abortFd, shutdownFd, kind, lengths, writeTimeoutMs));
}

CFdLink::CFdLink(int fd, int abortFd, int shutdownFd, Kind kind, const ReportLengths& lengths,
                 std::uint32_t writeTimeoutMs)
    : m_fd(fd),
      m_abortFd(abortFd),
      m_shutdownFd(shutdownFd),
      m_writeTimeoutMs(writeTimeoutMs),
      m_kind(kind),
      m_lengths(lengths) {}

CFdLink::~CFdLink() {
  close(m_fd);
  close(m_abortFd);
  close(m_shutdownFd);
}

bool CFdLink::WriteReport(const std::uint8_t* report, std::size_t length) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_writeTimeoutMs);
  for (;;) {
    // Checked on each pass because a write that finds room never reaches poll() and would not
    // notice the shutdown eventfd.
    if (m_shut.load()) return false;
    pollfd fds[2] = {{m_fd, POLLOUT, 0}, {m_shutdownFd, POLLIN, 0}};
    // Never block in the call itself: the hidraw node is non-blocking and the
    // socket is asked not to wait, so only poll() waits, with its time-out.
    const ssize_t n =
        m_kind == Kind::Socket ? send(m_fd, report, length, MSG_NOSIGNAL | MSG_DONTWAIT) : write(m_fd, report, length);
    // A short write counts as failure and the rest is not sent, since a second call would start a
    // new report.
    if (n >= 0) return static_cast<std::size_t>(n) == length;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const int wait = MsUntil(deadline);
    // Once the deadline has passed, poll() is skipped and the result is treated as a time-out.
    const int r = wait == 0 ? 0 : poll(fds, 2, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      QZ4_LOG("no room for a report within %u ms", m_writeTimeoutMs);
      errno = ETIMEDOUT;
      return false;
    }
    if (r < 0 || (fds[1].revents & POLLIN)) return false;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  }
}

IHidLink::ReadResult CFdLink::ReadReport(std::uint8_t* buffer, std::size_t capacity, std::uint32_t timeoutMs) {
  std::memset(buffer, 0, capacity);
  const bool forever = timeoutMs == kWaitForever;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  for (;;) {
    // Unlike in WriteReport, a wait of 0 still goes through poll(), so a time-out of 0 picks up a
    // report that is already there.
    const int wait = forever ? -1 : MsUntil(deadline);
    pollfd fds[3] = {{m_fd, POLLIN, 0}, {m_abortFd, POLLIN, 0}, {m_shutdownFd, POLLIN, 0}};
    const int r = poll(fds, 3, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return ReadResult::Failed;
    }
    // Shutdown and abort are tested before the data, so a report that arrived at the same moment
    // stays queued in the descriptor.
    if (fds[2].revents & POLLIN) return ReadResult::Aborted;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      // Reading resets the counter to 0, so several AbortRead calls made before this point end one
      // read together. EAGAIN means that another reader has already taken the count.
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
    // Tested after POLLIN, so that reports queued before the other end hung up are still
    // delivered.
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return ReadResult::Failed;
  }
}

void CFdLink::AbortRead() {
  const std::uint64_t one = 1;
  // The counter only saturates after 2^64 - 2 aborts; a failed write changes nothing.
  if (write(m_abortFd, &one, sizeof one) < 0) QZ4_LOG("abort signal not written: %s", std::strerror(errno));
}

void CFdLink::Shutdown() {
  // Set before the eventfd is written, so that writers are refused even if that write fails.
  m_shut = true;
  const std::uint64_t one = 1;
  if (write(m_shutdownFd, &one, sizeof one) < 0) QZ4_LOG("shutdown signal not written: %s", std::strerror(errno));
}

}  // namespace qz4
