// The running program's local socket: any bytes a client sends get well-formed replies or a
// closed connection, and only well-formed requests reach the program.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "platform/instance/SingleInstance.h"

namespace {

int Connect(const std::string& path) {
  // Client and server take turns on this one thread, so the socket must not block: a waiting recv
  // would keep Dispatch from ever producing the reply.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) std::abort();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The copy includes the terminating NUL and has no length check, so the path must stay shorter
  // than sun_path. The scratch path is 33 characters, 34 bytes with the NUL.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz4;
  log::SetStderrEnabled(false);
  // One server lives through all runs of the process, so a client it failed to drop would still
  // count in later runs.
  static CInstanceServer server;
  static const std::string path = fuzz::ScratchDir() + "/instance.sock";
  if (!server.Listening()) {
    const bool listening = server.Listen(path, [](const InstanceRequest& request) {
      if (request.kind == InstanceRequest::Kind::kPlay && request.id < 0) fuzz::Fail("negative effect id");
      return request.kind != InstanceRequest::Kind::kStop;
    });
    if (!listening) std::abort();
  }

  // The parser alone first: what it accepts fits the protocol.
  InstanceRequest parsed;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (ParseInstanceRequest(text, parsed) && text.size() > kMaxInstanceLine + 1) fuzz::Fail("over-long line accepted");

  const int fd = Connect(path);
  std::size_t sent = 0;
  std::string replies;
  // Each round sends what fits, lets the server work once, then reads once. The cap ends the run
  // even if the server never closes the connection.
  for (int round = 0; round < 200; ++round) {
    if (sent < size) {
      // The server may close before all input is sent; without MSG_NOSIGNAL the SIGPIPE would kill
      // the process.
      const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
    } else if (sent == size) {
      shutdown(fd, SHUT_WR);
      // Moves sent past size so that the shutdown happens once: with 5 bytes, sent goes from 5 to
      // 6 and neither branch runs again.
      ++sent;
    }
    server.Dispatch();
    char buffer[512];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got == 0) break;  // the server closed the connection
    if (got > 0) replies.append(buffer, static_cast<std::size_t>(got));
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
  }
  close(fd);
  // Gives the server a pass to notice the hangup before its clients are counted.
  server.Dispatch();
  if (server.ClientCount() > 1) fuzz::Fail("a finished client is still held");

  std::size_t start = 0;
  while (start < replies.size()) {
    const std::size_t end = replies.find('\n', start);
    if (end == std::string::npos) fuzz::Fail("a reply without its newline");
    const std::string_view line(replies.data() + start, end - start);
    if (line != "ok" && line.rfind("error ", 0) != 0) fuzz::Fail("a reply that is neither ok nor error");
    start = end + 1;
  }
  return 0;
}
