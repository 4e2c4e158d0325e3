#include "platform/instance/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/Log.h"

namespace qz4 {

namespace {

// Clients served at once; a further one pushes out the oldest, so idle connections
// cannot use up descriptors.
constexpr std::size_t kMaxClients = 16;

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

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
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = folder + ": " + std::strerror(errno);
    return {};
  }
  if (!IsPrivateFolder(folder, geteuid(), error)) return {};
  return folder;
}

CInstanceLock::~CInstanceLock() { Release(); }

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
  if (digits.empty() || digits.size() > 9) return false;
  int id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits[0] == '-' || digits[0] == '+') return false;
  out = {InstanceRequest::Kind::kPlay, id};
  return true;
}

CInstanceServer::CInstanceServer() : m_allowedUid(geteuid()) {}

CInstanceServer::~CInstanceServer() { Close(); }

bool CInstanceServer::Listen(const std::string& socketPath, Handler handler) {
  return ListenDeferred(socketPath, [handler = std::move(handler)](const InstanceRequest& request, Reply reply) {
    reply(handler && handler(request));
  });
}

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
  m_path = socketPath;
  if (chmod(socketPath.c_str(), 0600) != 0) QZ4_LOG("chmod %s failed: %s", socketPath.c_str(), std::strerror(errno));
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = m_listenFd;
  if (listen(m_listenFd, 8) != 0 || epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_listenFd, &ev) != 0) {
    QZ4_LOG("cannot listen on %s: %s", socketPath.c_str(), std::strerror(errno));
    Close();
    return false;
  }
  m_handler = std::move(handler);
  return true;
}

void CInstanceServer::Close() {
  while (!m_clients.empty()) Drop(m_clients.size() - 1);
  if (m_listenFd >= 0 && !m_path.empty()) unlink(m_path.c_str());
  m_path.clear();
  CloseFd(m_listenFd);
  CloseFd(m_epollFd);
}

void CInstanceServer::Dispatch() {
  if (m_epollFd < 0) return;
  epoll_event events[16];
  const int n = epoll_wait(m_epollFd, events, 16, 0);
  for (int i = 0; i < n; ++i) {
    const int fd = events[i].data.fd;
    if (fd == m_listenFd) {
      Accept();
      continue;
    }
    for (std::size_t c = 0; c < m_clients.size(); ++c) {
      if (m_clients[c].fd != fd) continue;
      if (!Serve(m_clients[c])) Drop(c);
      break;
    }
  }
}

void CInstanceServer::Accept() {
  for (;;) {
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
    if (cred.uid != m_allowedUid) {
      QZ4_LOG("refused a connection from user %u (pid %d)", static_cast<unsigned>(cred.uid),
              static_cast<int>(cred.pid));
      close(fd);
      continue;
    }
    if (m_clients.size() >= kMaxClients) Drop(0);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
      QZ4_LOG("epoll_ctl failed: %s", std::strerror(errno));
      close(fd);
      continue;
    }
    m_clients.push_back({fd, {}, m_nextSerial++});
  }
}

bool CInstanceServer::Serve(Client& client) {
  char chunk[256];
  bool open = true;
  for (;;) {
    const ssize_t n = recv(client.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      client.buffer.append(chunk, static_cast<std::size_t>(n));
      // Never hold more than one line and its newline.
      if (client.buffer.size() > 4 * kMaxInstanceLine) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0)
      open = false;
    else if (errno != EAGAIN && errno != EWOULDBLOCK)
      open = false;
    break;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = client.buffer.find('\n', start);
    if (nl == std::string::npos) break;
    const std::string_view line(client.buffer.data() + start, nl - start);
    start = nl + 1;
    if (line.size() > kMaxInstanceLine) {
      SendAll(client.fd, "error line too long\n");
      return false;
    }
    InstanceRequest request;
    if (!ParseInstanceRequest(line, request)) {
      if (!SendAll(client.fd, "error unknown request\n")) return false;
      continue;
    }
    if (!m_handler) {
      if (!SendAll(client.fd, "error not done\n")) return false;
      continue;
    }
    // A reply that cannot be sent leaves the connection to its hang-up, which drops it.
    m_handler(request, [self = std::weak_ptr<CInstanceServer*>(m_self), serial = client.serial](bool done) {
      if (const auto server = self.lock()) (*server)->Answer(serial, done);
    });
  }
  client.buffer.erase(0, start);
  if (client.buffer.size() > kMaxInstanceLine) {
    SendAll(client.fd, "error line too long\n");
    return false;
  }
  return open;
}

void CInstanceServer::Answer(std::uint64_t serial, bool done) {
  for (const Client& client : m_clients)
    if (client.serial == serial) {
      if (!SendAll(client.fd, done ? "ok\n" : "error not done\n")) QZ4_LOG("a reply could not be sent");
      return;
    }
}

void CInstanceServer::Drop(std::size_t index) {
  const int fd = m_clients[index].fd;
  epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(index));
}

InstanceAnswer AskInstance(const std::string& socketPath, std::string_view line, std::string& reply, int timeoutMs) {
  reply.clear();
  sockaddr_un addr{};
  if (!MakeAddress(socketPath, addr)) return InstanceAnswer::kNotListening;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return InstanceAnswer::kNoAnswer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto remaining = [&deadline] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
  };
  // A full backlog refuses at once (EAGAIN); the server drains it, so try again.
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    const int err = errno;
    if ((err == EAGAIN || err == EINTR) && remaining() > 0) {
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
    if (const auto nl = got.find('\n'); nl != std::string::npos) {
      reply = got.substr(0, nl);
      break;
    }
    if (got.size() > 4 * kMaxInstanceLine) ok = false;
  }
  close(fd);
  return ok ? InstanceAnswer::kAnswered : InstanceAnswer::kNoAnswer;
}

bool SendInstanceRequest(const std::string& socketPath, std::string_view line, std::string& reply, int timeoutMs) {
  return AskInstance(socketPath, line, reply, timeoutMs) == InstanceAnswer::kAnswered;
}

}  // namespace qz4
