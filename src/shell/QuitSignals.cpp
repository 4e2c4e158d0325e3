/*
 * Turns termination signals into a callback on the Qt event loop, by way of a pipe. The handler
 * writes one byte to the end kept in a global; a socket notifier on the other end empties the
 * pipe, records the request and runs the callback.
 */
#include "shell/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "base/Log.h"

namespace qz4 {

namespace {

// The write end for the handler; a signal handler can reach nothing else.
volatile sig_atomic_t g_quitWriteFd = -1;
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnQuitSignal(int) {
  const int saved = errno;
  const int fd = g_quitWriteFd;
  if (fd >= 0) {
    const char byte = 'q';
    (void)!write(fd, &byte, 1);
  }
  // A write may change errno, which the interrupted code could be about to read.
  errno = saved;
}

}  // namespace

bool CQuitSignals::Install(std::function<void()> onQuit) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    QZ4_LOG("pipe2 failed: %s", std::strerror(errno));
    return false;
  }
  m_readFd = fds[0];
  g_quitWriteFd = fds[1];
  m_onQuit = std::move(onQuit);
  m_notifier = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
    char buffer[16];
    // The pipe is non-blocking, so read fails once it is empty. Signals that arrive close together
    // can share one callback.
    while (read(m_readFd, buffer, sizeof buffer) > 0) {
    }
    m_requested = true;
    if (m_onQuit) m_onQuit();
  });
  struct sigaction sa {};
  sa.sa_handler = OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : kSignals)
    if (sigaction(sig, &sa, nullptr) != 0) QZ4_LOG("sigaction %d failed: %s", sig, std::strerror(errno));
  return true;
}

CQuitSignals::~CQuitSignals() {
  if (m_readFd < 0) return;
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
  // The default actions are back before the pipe that the handler writes to is closed.
  const int writeFd = g_quitWriteFd;
  g_quitWriteFd = -1;
  m_notifier.reset();
  close(writeFd);
  close(m_readFd);
}

}  // namespace qz4
