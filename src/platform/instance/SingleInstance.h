#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Single instance: a lock the kernel drops when the process dies, and a local socket
// beside it through which a second start asks the first to act.
//
// Thread rules: every class here is used from one thread (the UI thread); none of them
// starts a thread. The server never blocks: its descriptor is watched by the caller's
// event loop, which calls Dispatch when it is readable. A Reply is called on that same
// thread.
namespace qz4 {

// Longest request line, newline excluded; a longer one is refused and the connection closed.
inline constexpr std::size_t kMaxInstanceLine = 64;

// Connections the server holds at once. Beyond them, new ones wait in the listen queue
// (the asker retries while it is full) until a connection ends or an idle one is pushed out.
inline constexpr std::size_t kMaxInstanceClients = 16;

// How long a connection must have been idle (no request awaiting its reply, no complete
// line since it was accepted or last answered) before a newcomer may push it out; it gives
// an asker time to send its line after connecting.
inline constexpr int kInstanceIdleGraceMs = 500;

// The folder of the lock and the socket: $XDG_RUNTIME_DIR/LumarekQz4, or, without a
// runtime folder, /tmp/LumarekQz4-<uid>. Created with mode 0700 when missing. Empty, with
// `error` set, when it cannot be made or is not private: it must be a real folder (not a
// symbolic link) owned by this user with no access for group or others.
std::string InstanceFolder(std::string& error);

// The checks InstanceFolder makes on an existing folder, for `uid`.
bool IsPrivateFolder(const std::string& path, uid_t uid, std::string& error);

// An exclusive flock on "instance.lock" in the folder. The kernel releases it when the
// process ends in any way, so a crashed instance never blocks the next start.
class CInstanceLock {
 public:
  enum class Result { kAcquired, kBusy, kFailed };

  CInstanceLock() = default;
  ~CInstanceLock();
  CInstanceLock(const CInstanceLock&) = delete;
  CInstanceLock& operator=(const CInstanceLock&) = delete;

  // kBusy: another process holds it.
  Result Acquire(const std::string& folder);
  void Release();
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// One request of the line protocol: "show", "stop", "play <effect id>".
struct InstanceRequest {
  enum class Kind { kShow, kStop, kPlay };
  Kind kind = Kind::kShow;
  int id = 0;
};

// Parses one line without its newline (a trailing CR is allowed). False for anything
// else, including a play id with more than 9 digits or trailing text.
bool ParseInstanceRequest(std::string_view line, InstanceRequest& out);

// The listening side. Each request line gets one reply line: "ok", or "error <why>", in
// the order the lines came: a connection's next line is taken once the previous one has
// been answered. Connections from another user are closed unanswered. A connection
// awaiting its reply is never pushed out; one that has hung up loses its reply.
class CInstanceServer {
 public:
  // True when the request was carried out.
  using Handler = std::function<bool(const InstanceRequest&)>;
  // Answers one request: true "ok", false "error not done". Called once, at once or later
  // on the server's thread; an answer for a connection that has gone is dropped.
  using Reply = std::function<void(bool done)>;
  // Takes a request and answers it through its Reply when it has been carried out.
  using DeferredHandler = std::function<void(const InstanceRequest&, Reply)>;

  CInstanceServer();
  ~CInstanceServer();
  CInstanceServer(const CInstanceServer&) = delete;
  CInstanceServer& operator=(const CInstanceServer&) = delete;

  // Binds `socketPath`, replacing a socket file left by a crashed instance (the caller
  // holds the lock, so no live server owns it). False on failure.
  bool Listen(const std::string& socketPath, Handler handler);
  bool ListenDeferred(const std::string& socketPath, DeferredHandler handler);
  void Close();
  bool Listening() const { return m_listenFd >= 0; }

  // Readable when Dispatch has work; -1 before Listen.
  int Fd() const { return m_epollFd; }
  // Accepts, reads and answers whatever is waiting, without blocking.
  void Dispatch();

  // The user whose connections are served (this process's effective user by default).
  void SetAllowedUid(uid_t uid) { m_allowedUid = uid; }
  std::size_t ClientCount() const { return m_clients.size(); }

 private:
  struct Client {
    int fd = -1;
    std::string buffer;
    std::uint64_t serial = 0;   // names the connection in epoll events, as fds are reused
    std::uint64_t request = 0;  // the request awaiting its reply; 0 when none
    bool readClosed = false;    // the peer sends no more
    bool failed = false;        // a reply could not be sent
    bool needsPump = false;     // answered: its buffered lines wait to be taken
    std::uint32_t watched = 0;  // the epoll events asked for
    std::chrono::steady_clock::time_point quietSince;
  };
  void Accept();
  bool ConnectionWaiting() const;
  // Takes the client's complete lines and reads more, until a request awaits its reply or
  // nothing more is there. False when the client is finished with (hung up, or dropped).
  bool Pump(Client& client);
  // Frees a place for a waiting connection: drops the finished ones, else pushes out the
  // connection idle the longest. False when every connection is busy or within its grace.
  bool MakeRoom();
  // Stops taking connections until a place frees (or the grace of an idle one runs out).
  void PauseAccept();
  void WatchListener(bool on);
  void Watch(Client& client, std::uint32_t events);
  // Makes Dispatch run Housekeeping at `due` at the latest.
  void ArmTimer(std::chrono::steady_clock::time_point due);
  // The work that is no socket's: answered clients and paused accepting.
  void Housekeeping();
  void Drop(std::size_t index);
  void Answer(std::uint64_t request, bool done);
  std::size_t IndexOf(std::uint64_t serial) const;

  int m_epollFd = -1;
  int m_listenFd = -1;
  int m_timerFd = -1;  // wakes Dispatch for Housekeeping
  bool m_acceptPaused = false;
  std::chrono::steady_clock::time_point m_timerDue = std::chrono::steady_clock::time_point::max();
  std::string m_path;
  DeferredHandler m_handler;
  uid_t m_allowedUid;
  std::vector<Client> m_clients;
  std::uint64_t m_nextSerial = 16;  // below: the listener's and the timer's tags
  std::uint64_t m_nextRequest = 1;
  // Replies held past the server's life find it gone.
  std::shared_ptr<CInstanceServer*> m_self = std::make_shared<CInstanceServer*>(this);
};

// The asking side: connects to `socketPath`, sends `line` and waits up to `timeoutMs`
// for the reply line (without its newline).
enum class InstanceAnswer {
  kAnswered,
  kNotListening,  // no socket, or nothing listens on it: no program runs
  kNoAnswer,      // something is there, but no reply came in time (or the line was lost)
};
InstanceAnswer AskInstance(const std::string& socketPath, std::string_view line, std::string& reply, int timeoutMs);
// The same, true only when answered.
bool SendInstanceRequest(const std::string& socketPath, std::string_view line, std::string& reply, int timeoutMs);

// File names inside the instance folder.
inline constexpr const char* kInstanceLockName = "instance.lock";
inline constexpr const char* kInstanceSocketName = "instance.sock";

}  // namespace qz4
