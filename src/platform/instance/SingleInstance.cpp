/*
 * Lets one process hold a lock file in a folder private to its user, and take one-line text
 * requests from that user's other processes over a Unix socket. The lock has to be won before
 * listening, since listening removes whatever socket file is already there. The server never
 * blocks: Dispatch polls one epoll set holding the listener, a timer and the connections, and Pump
 * cuts the received bytes into lines and hands each request to the handler. Answer sends the
 * result, at once or later, and uses the timer to get the connection served again. The asking side
 * connects, sends one line and waits for one reply line within a time limit.
 */
#include "platform/instance/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/Log.h"

namespace qz4 {

namespace {

using Clock = std::chrono::steady_clock;

// Tags of the server's own descriptors in epoll events; connections count from 16.
constexpr std::uint64_t kListenerTag = 1;
constexpr std::uint64_t kTimerTag = 2;
constexpr std::size_t kNoClient = static_cast<std::size_t>(-1);
// EPOLLRDHUP also reports a peer that closed only its sending side.
constexpr std::uint32_t kReadEvents = EPOLLIN | EPOLLRDHUP;

// Connections waiting to be accepted; beyond them an asker's connect is refused and retried.
constexpr int kListenBacklog = static_cast<int>(kMaxInstanceClients);

// Fails on an empty path and on one that would leave no room for the terminating zero, which the
// memset supplies. With the 108-byte sun_path of Linux, 107 bytes still fit and 108 do not.
bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// Setting the descriptor to -1 makes a second call do nothing, so cleanup paths may overlap.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Never waits: a full socket buffer counts as failure, and part of the text may have gone out by
// then. MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
// end the process.
bool SendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// Uses lstat, so a symbolic link is judged as itself and refused as no folder, even when it points
// to a good one. The mode must leave group and others nothing: 0755 & 077 gives 055 and is
// refused, 0700 gives 0 and passes. On failure `error` holds the reason.
bool IsPrivateFolder(const std::string& path, uid_t uid, std::string& error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = path + " is not a folder";
    return false;
  }
  if (st.st_uid != uid) {
    error = path + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    error = path + " is open to other users";
    return false;
  }
  return true;
}

// Returns an empty string with `error` set when no private folder can be had. A relative
// XDG_RUNTIME_DIR is ignored like a missing one.
std::string InstanceFolder(std::string& error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (runtime != nullptr && runtime[0] == '/') {
    folder = std::string(runtime) + "/LumarekQz4";
  } else {
    // Shared /tmp: the name is per user and the checks below refuse a folder that
    // someone else made first.
    folder = "/tmp/LumarekQz4-" + std::to_string(geteuid());
  }
  // An existing folder is fine here only because the check that follows looks at its type, owner
  // and mode.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = folder + ": " + std::strerror(errno);
    return {};
  }
  if (!IsPrivateFolder(folder, geteuid(), error)) return {};
  return folder;
}

CInstanceLock::~CInstanceLock() { Release(); }

// Lets go of a lock held from an earlier call first, even if the new attempt then fails. kBusy
// means someone else holds the lock; kFailed means it could not be tried. The file itself stays on
// disk, as only the flock on it counts.
CInstanceLock::Result CInstanceLock::Acquire(const std::string& folder) {
  Release();
  const std::string path = folder + "/" + kInstanceLockName;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    QZ4_LOG("cannot open the instance lock %s: %s", path.c_str(), std::strerror(errno));
    return Result::kFailed;
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Kept because close may overwrite errno.
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) return Result::kBusy;
    QZ4_LOG("cannot lock %s: %s", path.c_str(), std::strerror(err));
    return Result::kFailed;
  }
  m_fd = fd;
  return Result::kAcquired;
}

void CInstanceLock::Release() {
  // Closing the descriptor drops the flock.
  CloseFd(m_fd);
}

// Accepts exactly "show", "stop" or "play " and a decimal number, with an optional trailing
// carriage return. `out` is written only on success.
bool ParseInstanceRequest(std::string_view line, InstanceRequest& out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line == "show") {
    out = {InstanceRequest::Kind::kShow, 0};
    return true;
  }
  if (line == "stop") {
    out = {InstanceRequest::Kind::kStop, 0};
    return true;
  }
  constexpr std::string_view kPlay = "play ";
  if (line.substr(0, kPlay.size()) != kPlay) return false;
  const std::string_view digits = line.substr(kPlay.size());
  // Nine digits at most, so the largest value, 999999999, fits a 32-bit int.
  if (digits.empty() || digits.size() > 9) return false;
  int id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // from_chars takes a leading minus for an int, so "play -5" has to be refused by its sign; the
  // end check refuses "play 5x".
  if (ec != std::errc() || end != digits.data() + digits.size() || digits[0] == '-' || digits[0] == '+') return false;
  out = {InstanceRequest::Kind::kPlay, id};
  return true;
}

CInstanceServer::CInstanceServer() : m_allowedUid(geteuid()) {}

CInstanceServer::~CInstanceServer() { Close(); }

// Wraps a handler that knows its result on return: the reply is given inside the call, so Pump
// finds the request answered and goes on with the next line. An empty handler answers "not done".
bool CInstanceServer::Listen(const std::string& socketPath, Handler handler) {
  return ListenDeferred(socketPath, [handler = std::move(handler)](const InstanceRequest& request, Reply reply) {
    reply(handler && handler(request));
  });
}

// Starts over if already listening. Each failure after the first descriptor goes through Close, so
// a false return leaves nothing open.
bool CInstanceServer::ListenDeferred(const std::string& socketPath, DeferredHandler handler) {
  Close();
  sockaddr_un addr{};
  if (!MakeAddress(socketPath, addr)) {
    QZ4_LOG("socket path too long: %s", socketPath.c_str());
    return false;
  }
  m_epollFd = epoll_create1(EPOLL_CLOEXEC);
  if (m_epollFd < 0) {
    QZ4_LOG("epoll_create1 failed: %s", std::strerror(errno));
    return false;
  }
  m_timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (m_timerFd < 0) {
    QZ4_LOG("timerfd_create failed: %s", std::strerror(errno));
    Close();
    return false;
  }
  m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_listenFd < 0) {
    QZ4_LOG("socket failed: %s", std::strerror(errno));
    Close();
    return false;
  }
  // Left behind by an instance that crashed; the caller's lock says no one serves it.
  if (unlink(socketPath.c_str()) != 0 && errno != ENOENT)
    QZ4_LOG("cannot remove the old socket %s: %s", socketPath.c_str(), std::strerror(errno));
  if (bind(m_listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    QZ4_LOG("bind %s failed: %s", socketPath.c_str(), std::strerror(errno));
    Close();
    return false;
  }
  // Set only once bind has made the file: Close unlinks m_path, and after an earlier failure there
  // is no file of this server to remove.
  m_path = socketPath;
  // Done before listen, while connection attempts are still refused, so nobody connects under the
  // mode bind gave the file.
  if (chmod(socketPath.c_str(), 0600) != 0) QZ4_LOG("chmod %s failed: %s", socketPath.c_str(), std::strerror(errno));
  epoll_event listener{};
  listener.events = EPOLLIN;
  listener.data.u64 = kListenerTag;
  epoll_event timer{};
  timer.events = EPOLLIN;
  timer.data.u64 = kTimerTag;
  if (listen(m_listenFd, kListenBacklog) != 0 || epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_listenFd, &listener) != 0 ||
      epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_timerFd, &timer) != 0) {
    QZ4_LOG("cannot listen on %s: %s", socketPath.c_str(), std::strerror(errno));
    Close();
    return false;
  }
  m_handler = std::move(handler);
  return true;
}

void CInstanceServer::Close() {
  // Cleared before the drops, or Drop would start watching the listener again. The connections go
  // first because Drop still needs the epoll descriptor.
  m_acceptPaused = false;
  while (!m_clients.empty()) Drop(m_clients.size() - 1);
  if (m_listenFd >= 0 && !m_path.empty()) unlink(m_path.c_str());
  m_path.clear();
  CloseFd(m_listenFd);
  CloseFd(m_timerFd);
  CloseFd(m_epollFd);
  m_timerDue = Clock::time_point::max();
}

// Takes what is ready and returns without waiting. At most 16 events are handled per call; the set
// is level-triggered, so the rest are reported again next time.
void CInstanceServer::Dispatch() {
  if (m_epollFd < 0) return;
  epoll_event events[16];
  int n;
  do {
    n = epoll_wait(m_epollFd, events, 16, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) QZ4_LOG("epoll_wait failed: %s", std::strerror(errno));
  for (int i = 0; i < n; ++i) {
    const std::uint64_t tag = events[i].data.u64;
    if (tag == kListenerTag) {
      Accept();
      continue;
    }
    if (tag == kTimerTag) {
      Housekeeping();
      continue;
    }
    // Looked up anew for each event, since an earlier one in the batch may have dropped
    // connections and shifted the indexes.
    const std::size_t index = IndexOf(tag);
    if (index == kNoClient) continue;  // dropped earlier in this batch
    // What a peer sent before it hung up is still carried out; a reply can no longer reach it.
    const bool hungUp = (events[i].events & (EPOLLHUP | EPOLLERR)) != 0;
    Client& client = m_clients[index];
    // A connection waiting for its reply is not read, even if this event was collected before it
    // became busy.
    const bool open = client.request != 0 || Pump(client);
    if (!open || hungUp) Drop(index);
  }
}

// Takes connections until none is waiting or no place can be freed.
void CInstanceServer::Accept() {
  for (;;) {
    if (m_clients.size() >= kMaxInstanceClients) {
      // No one is pushed out unless someone waits for the place.
      if (!ConnectionWaiting()) return;
      if (!MakeRoom()) {
        PauseAccept();
        return;
      }
    }
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) QZ4_LOG("accept failed: %s", std::strerror(errno));
      return;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
      QZ4_LOG("cannot read the peer's credentials: %s", std::strerror(errno));
      close(fd);
      continue;
    }
    // These are the kernel's credentials for the peer, not something the peer says about itself.
    if (cred.uid != m_allowedUid) {
      QZ4_LOG("refused a connection from user %u (pid %d)", static_cast<unsigned>(cred.uid),
              static_cast<int>(cred.pid));
      close(fd);
      continue;
    }
    Client client;
    client.fd = fd;
    // Events carry this serial and not the descriptor, whose number the system may reuse within
    // one batch: a stale event then matches nobody.
    client.serial = m_nextSerial++;
    client.quietSince = Clock::now();
    client.watched = kReadEvents;
    epoll_event ev{};
    ev.events = kReadEvents;
    ev.data.u64 = client.serial;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
      QZ4_LOG("epoll_ctl failed: %s", std::strerror(errno));
      close(fd);
      continue;
    }
    m_clients.push_back(std::move(client));
    // Its line is usually there already: taken now, it makes the connection busy, not idle.
    if (!Pump(m_clients.back())) Drop(m_clients.size() - 1);
  }
}

// Serves a connection until it has a request outstanding or nothing left to read. False means the
// caller must drop it; Pump never does so itself, as it works on a reference into m_clients.
bool CInstanceServer::Pump(Client& client) {
  client.needsPump = false;
  for (;;) {
    std::size_t start = 0;
    // With "show\nplay 3\npl" buffered and both requests answered at once, `start` goes from 0 to
    // 5 to 12 and the erase below leaves "pl". If "show" is answered later, the loop stops at 5
    // and "play 3\npl" stays buffered until then.
    while (client.request == 0 && !client.failed) {
      const std::size_t nl = client.buffer.find('\n', start);
      if (nl == std::string::npos) break;
      const std::string_view line(client.buffer.data() + start, nl - start);
      start = nl + 1;
      if (line.size() > kMaxInstanceLine) {
        SendAll(client.fd, "error line too long\n");
        return false;
      }
      InstanceRequest request;
      const char* refusal = nullptr;
      if (!ParseInstanceRequest(line, request))
        refusal = "error unknown request\n";
      else if (!m_handler)
        refusal = "error not done\n";
      if (refusal != nullptr) {
        if (!SendAll(client.fd, refusal)) client.failed = true;
        continue;
      }
      // Set before the handler runs, because the reply may come inside that call and Answer finds
      // the connection by this number.
      client.request = m_nextRequest++;
      // Answered at once (the loop goes on with the next line) or later (it waits).
      m_handler(request, [self = std::weak_ptr<CInstanceServer*>(m_self), id = client.request](bool done) {
        if (const auto server = self.lock()) (*server)->Answer(id, done);
      });
    }
    client.buffer.erase(0, start);
    if (client.failed) return false;
    if (client.request != 0) break;  // nothing more is read until it is answered
    // What is left here has no newline yet. Refusing it beyond the limit bounds the buffer to one
    // line plus one chunk.
    if (client.buffer.size() > kMaxInstanceLine) {
      SendAll(client.fd, "error line too long\n");
      return false;
    }
    if (client.readClosed) break;
    char chunk[256];
    const ssize_t n = recv(client.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      client.buffer.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      client.readClosed = true;
      break;
    }
    // Any other error means the connection is broken and is to be dropped.
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    break;
  }
  // A peer that sends no more is done once its last line is answered.
  if (client.readClosed && client.request == 0) return false;
  // While a reply is outstanding its socket is not watched (a hang-up still shows).
  Watch(client, client.request != 0 || client.readClosed ? 0 : kReadEvents);
  return true;
}

// Asks without accepting, so that a full server gives up an idle connection only for a real
// newcomer.
bool CInstanceServer::ConnectionWaiting() const {
  pollfd p{m_listenFd, POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) QZ4_LOG("poll failed: %s", std::strerror(errno));
  return rc > 0 && (p.revents & POLLIN) != 0;
}

// Drops the connection that has been quiet longest, provided it has no request outstanding and its
// grace has run out. False when none qualifies, which makes Accept pause.
bool CInstanceServer::MakeRoom() {
  // Lines that came since the last look make their connections busy, and ends free places.
  for (std::size_t i = 0; i < m_clients.size();) {
    if (m_clients[i].request == 0 && !Pump(m_clients[i])) {
      Drop(i);
      // Drop moved the next connection to this index, so it must not advance.
      continue;
    }
    ++i;
  }
  if (m_clients.size() < kMaxInstanceClients) return true;
  const Clock::time_point now = Clock::now();
  std::size_t idlest = kNoClient;
  for (std::size_t i = 0; i < m_clients.size(); ++i) {
    const Client& c = m_clients[i];
    if (c.request != 0 || now - c.quietSince < std::chrono::milliseconds(kInstanceIdleGraceMs)) continue;
    if (idlest == kNoClient || c.quietSince < m_clients[idlest].quietSince) idlest = i;
  }
  if (idlest == kNoClient) return false;
  Drop(idlest);
  return true;
}

// The listener is level-triggered: left watched while full, it would report the same waiting
// connection on every Dispatch. With all connections busy no timer is set, since Answer and Drop
// both lead to watching it again.
void CInstanceServer::PauseAccept() {
  WatchListener(false);
  m_acceptPaused = true;
  // A busy connection frees its place through its reply or its hang-up; an idle one when
  // its grace runs out.
  Clock::time_point due = Clock::time_point::max();
  for (const Client& c : m_clients)
    if (c.request == 0) due = std::min(due, c.quietSince + std::chrono::milliseconds(kInstanceIdleGraceMs));
  if (due != Clock::time_point::max()) ArmTimer(due);
}

void CInstanceServer::WatchListener(bool on) {
  epoll_event ev{};
  ev.events = on ? std::uint32_t{EPOLLIN} : 0u;
  ev.data.u64 = kListenerTag;
  if (epoll_ctl(m_epollFd, EPOLL_CTL_MOD, m_listenFd, &ev) != 0)
    QZ4_LOG("cannot %s the listening socket: %s", on ? "watch" : "pause", std::strerror(errno));
}

// Asking for no events keeps unread input from waking the loop again and again while a reply is
// outstanding. After a failure `watched` keeps its old value, so the next call tries again.
void CInstanceServer::Watch(Client& client, std::uint32_t events) {
  if (client.watched == events) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = client.serial;
  if (epoll_ctl(m_epollFd, EPOLL_CTL_MOD, client.fd, &ev) != 0) {
    QZ4_LOG("epoll_ctl failed: %s", std::strerror(errno));
    return;
  }
  client.watched = events;
}

// One timer serves all, and m_timerDue is the earliest time asked for, max() when unarmed. With
// the timer set for 200 ms from now, a request for 50 ms replaces it and one for 300 ms is
// ignored. The replaced time need not be remembered: Housekeeping resumes a paused listener, and
// PauseAccept works out a new one if the server is still full.
void CInstanceServer::ArmTimer(Clock::time_point due) {
  if (m_timerFd < 0 || due >= m_timerDue) return;  // it runs by then anyway
  m_timerDue = due;
  // Zero would disarm the timer: at least a nanosecond.
  const auto left = std::max<Clock::duration>(due - Clock::now(), std::chrono::nanoseconds(1));
  // 2500000000 ns becomes 2 s and 500000000 ns; the nanosecond field must stay below one second.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  itimerspec wake{};
  wake.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  wake.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  if (timerfd_settime(m_timerFd, 0, &wake, nullptr) != 0) {
    QZ4_LOG("timerfd_settime failed: %s", std::strerror(errno));
    // Marked as unarmed, or later calls would rely on a timer that is not running.
    m_timerDue = Clock::time_point::max();
  }
}

void CInstanceServer::Housekeeping() {
  std::uint64_t expirations = 0;
  // Nothing to read when the timer was set again since it fired; the work is done anyway.
  if (read(m_timerFd, &expirations, sizeof expirations) < 0 && errno != EAGAIN)
    QZ4_LOG("cannot read the server's timer: %s", std::strerror(errno));
  // Reset before the pumping, since a handler called from there may reach ArmTimer, which would
  // ignore its time if an old one still stood here.
  m_timerDue = Clock::time_point::max();
  for (std::size_t i = 0; i < m_clients.size();) {
    if (m_clients[i].needsPump && !Pump(m_clients[i])) {
      Drop(i);
      continue;
    }
    ++i;
  }
  // Whether anyone waits, and whether there is room now, the listener's event tells.
  if (m_acceptPaused) {
    m_acceptPaused = false;
    WatchListener(true);
  }
}

// A request number that matches no connection is ignored, which covers a reply given twice and one
// for a connection already dropped.
void CInstanceServer::Answer(std::uint64_t request, bool done) {
  for (Client& client : m_clients) {
    if (client.request != request) continue;
    if (!SendAll(client.fd, done ? "ok\n" : "error not done\n")) {
      QZ4_LOG("a reply could not be sent");
      // Only marked here, because Pump may be holding a reference to this connection further up
      // the stack; Pump returns false for it later.
      client.failed = true;
    }
    client.request = 0;
    client.quietSince = Clock::now();
    // Its next line, or its end, is taken from Dispatch: this may run inside the handler,
    // in the middle of serving this very connection.
    client.needsPump = true;
    // That moment has already come, so the timer fires almost at once. It is needed because lines
    // already buffered raise no socket event of their own.
    ArmTimer(client.quietSince);
    return;
  }
}

// Erasing shifts later indexes and invalidates references into m_clients. The freed place also
// ends a pause in accepting.
void CInstanceServer::Drop(std::size_t index) {
  const int fd = m_clients[index].fd;
  if (epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, nullptr) != 0) QZ4_LOG("epoll_ctl failed: %s", std::strerror(errno));
  close(fd);
  m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(index));
  if (m_acceptPaused) {
    m_acceptPaused = false;
    WatchListener(true);
  }
}

std::size_t CInstanceServer::IndexOf(std::uint64_t serial) const {
  for (std::size_t i = 0; i < m_clients.size(); ++i)
    if (m_clients[i].serial == serial) return i;
  return kNoClient;
}

// kNotListening means that no server can be reached at this path; kNoAnswer covers other failures
// and timeouts, after which the request may still have been carried out. `reply` is filled only
// with kAnswered, without its newline.
InstanceAnswer AskInstance(const std::string& socketPath, std::string_view line, std::string& reply, int timeoutMs) {
  reply.clear();
  sockaddr_un addr{};
  if (!MakeAddress(socketPath, addr)) return InstanceAnswer::kNotListening;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return InstanceAnswer::kNoAnswer;
  // One deadline covers connecting and reading: with 500 ms and 30 ms spent on retries, the first
  // poll waits about 470 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto remaining = [&deadline] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Never negative, as poll takes a negative timeout to mean no limit.
    return static_cast<int>(std::max<long long>(0, left.count()));
  };
  // A full backlog refuses at once (EAGAIN); the server drains it, so try again.
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    const int err = errno;
    if ((err == EAGAIN || err == EINTR) && remaining() > 0) {
      // Polling no descriptors is just a 10 ms sleep between attempts.
      poll(nullptr, 0, 10);
      continue;
    }
    close(fd);
    // No socket file, or one a crashed program left: nobody is there to play.
    if (err == ENOENT || err == ECONNREFUSED) return InstanceAnswer::kNotListening;
    return InstanceAnswer::kNoAnswer;
  }
  std::string request(line);
  request += '\n';
  bool ok = SendAll(fd, request);
  std::string got;
  while (ok) {
    pollfd p{fd, POLLIN, 0};
    const int rc = poll(&p, 1, remaining());
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) {
      ok = false;
      break;
    }
    char chunk[128];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      ok = false;
      break;
    }
    got.append(chunk, static_cast<std::size_t>(n));
    // The reply may arrive in pieces, so the search covers all bytes so far; anything after the
    // first newline is discarded.
    if (const auto nl = got.find('\n'); nl != std::string::npos) {
      reply = got.substr(0, nl);
      break;
    }
    // Gives up on a peer that keeps sending without ever ending its line.
    if (got.size() > 4 * kMaxInstanceLine) ok = false;
  }
  close(fd);
  return ok ? InstanceAnswer::kAnswered : InstanceAnswer::kNoAnswer;
}

// For callers to whom an absent server and a silent one are the same failure. True means a reply
// came, which may itself be an "error" line.
bool SendInstanceRequest(const std::string& socketPath, std::string_view line, std::string& reply, int timeoutMs) {
  return AskInstance(socketPath, line, reply, timeoutMs) == InstanceAnswer::kAnswered;
}

}  // namespace qz4
