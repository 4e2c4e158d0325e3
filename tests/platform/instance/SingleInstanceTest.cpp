/*
 * Checks the rule of one running instance per user from both ends: the parsing of request lines,
 * the private folder, the lock that decides who is first, and the local socket over which later
 * starts talk to that instance. Requests travel as text lines to the server, whose handler answers
 * either at once (Listen) or later through a stored reply (ListenDeferred). The server does its
 * work when Dispatch is called, so a test must either run a loop on another thread or call
 * Dispatch itself between client steps. Results collected by a handler on another thread are read
 * after that thread is joined.
 */
#include "platform/instance/SingleInstance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"

namespace fs = std::filesystem;
using qz4::CInstanceLock;
using qz4::CInstanceServer;
using qz4::InstanceRequest;

namespace {

// A fresh folder for one test, removed with whatever the test left in it, such as lock and socket
// files. In the server tests it is declared before the server, so it is destroyed after it.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X's in place, hence a writable string and not a literal. The folder
    // is made with mode 0700.
    std::string tmpl = (fs::temp_directory_path() / "qz4-instance-XXXXXX").string();
    m_path = mkdtemp(tmpl.data());
  }
  ~TempFolder() { fs::remove_all(m_path); }
  const std::string& Path() const { return m_path; }
  std::string File(const char* name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Runs a server's dispatch on its own thread while the test thread asks.
class ServerThread {
 public:
  // m_thread is the last member, so m_server and m_stop are initialised before Loop can run and
  // read them.
  explicit ServerThread(CInstanceServer& server) : m_server(server), m_thread([this] { Loop(); }) {}
  ~ServerThread() {
    // Loop looks at the flag at least once per 10 ms poll timeout, so the join is short even when
    // no client is active.
    m_stop = true;
    m_thread.join();
  }

 private:
  void Loop() {
    while (!m_stop) {
      pollfd p{m_server.Fd(), POLLIN, 0};
      if (poll(&p, 1, 10) > 0) m_server.Dispatch();
    }
  }
  CInstanceServer& m_server;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// A raw client: sends bytes as they are and reads what comes back until EOF or a pause.
std::string RawExchange(const std::string& socketPath, const std::string& bytes, bool waitForClose) {
  // The result carries markers next to the server's bytes: "<no connection>" when connect failed,
  // and a trailing "<closed>" when the server ended the connection. Without that marker the read
  // stopped because nothing came for the length of the timeout.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return "<no connection>";
  }
  (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The timeout is per read, not for the whole exchange. A caller that expects the server to
    // hang up gives it 2 s; otherwise 300 ms of silence counts as the end of the replies.
    if (poll(&p, 1, waitForClose ? 2000 : 300) <= 0) break;
    char chunk[256];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    // Zero is an orderly end and a negative value an error such as a reset; both count as closed
    // here.
    if (n <= 0) {
      got += "<closed>";
      break;
    }
    got.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return got;
}

// Puts an environment variable back when the test ends, including early exits through ASSERT.
// Unset and empty are kept apart by m_had, since a variable that was not set must be removed again
// and not left as "". The name is kept as a pointer and must outlive the guard.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : m_name(name) {
    // The value is copied because a later setenv may overwrite or free the storage getenv points
    // into.
    if (const char* v = std::getenv(name)) m_value = v, m_had = true;
  }
  ~EnvGuard() { m_had ? setenv(m_name, m_value.c_str(), 1) : unsetenv(m_name); }

 private:
  const char* m_name;
  std::string m_value;
  bool m_had = false;
};

}  // namespace

// The grammar is strict: lower-case words, exactly one space before the id, digits only. A
// trailing carriage return after "show" is the one deviation accepted. For refused lines only the
// return value is checked, not what is left in the request.
TEST(InstanceRequestTest, LinesAndTheirMeaning) {
  struct Case {
    const char* line;
    bool ok;
    InstanceRequest::Kind kind;
    int id;
  } cases[] = {
      {"show", true, InstanceRequest::Kind::kShow, 0},
      {"show\r", true, InstanceRequest::Kind::kShow, 0},
      {"stop", true, InstanceRequest::Kind::kStop, 0},
      {"play 3600", true, InstanceRequest::Kind::kPlay, 3600},
      {"play 999999999", true, InstanceRequest::Kind::kPlay, 999999999},
      {"play 1234567890", false, {}, 0},  // would overflow
      {"play -1", false, {}, 0},
      {"play +5", false, {}, 0},
      {"play", false, {}, 0},
      {"play ", false, {}, 0},
      {"play 36x0", false, {}, 0},
      {"play  3600", false, {}, 0},
      {"SHOW", false, {}, 0},
      {"show now", false, {}, 0},
      {"", false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    InstanceRequest r;
    ASSERT_EQ(qz4::ParseInstanceRequest(c.line, r), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.id, c.id);
  }
}

// The guard restores the variable afterwards, because setenv changes it for the whole process and
// later tests would otherwise inherit the path of a deleted folder.
TEST(InstanceFolderTest, RuntimeFolderOrPerUserTmpFolderIsPrivate) {
  EnvGuard guard("XDG_RUNTIME_DIR");
  TempFolder runtime;
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  std::string error;
  EXPECT_EQ(qz4::InstanceFolder(error), runtime.Path() + "/LumarekQz4") << error;
  struct stat st {};
  ASSERT_EQ(stat((runtime.Path() + "/LumarekQz4").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // An empty or relative value counts the same as an unset one: the folder under /tmp carries the
  // effective user id, so two users never get the same path.
  for (const char* unusable : {"", "relative/dir"}) {
    SCOPED_TRACE(unusable);
    setenv("XDG_RUNTIME_DIR", unusable, 1);
    const std::string folder = qz4::InstanceFolder(error);
    EXPECT_EQ(folder, "/tmp/LumarekQz4-" + std::to_string(geteuid())) << error;
  }
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(qz4::InstanceFolder(error), "/tmp/LumarekQz4-" + std::to_string(geteuid())) << error;
}

TEST(InstanceFolderTest, FoldersThatOthersCouldReachAreRefused) {
  TempFolder root;
  const std::string good = root.File("good");
  ASSERT_EQ(mkdir(good.c_str(), 0700), 0);
  const std::string open = root.File("open");
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  // chmod sets exactly 0755; a mode passed to mkdir would be narrowed by the umask, and the folder
  // might then turn out private after all.
  ASSERT_EQ(chmod(open.c_str(), 0755), 0);
  const std::string link = root.File("link");
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  const std::string file = root.File("file");
  std::fclose(std::fopen(file.c_str(), "w"));

  struct Case {
    std::string path;
    uid_t uid;
    bool ok;
  } cases[] = {
      {good, geteuid(), true},  {good, geteuid() + 1, false},  // made by someone else
      {open, geteuid(), false}, {link, geteuid(), false},      // a link could lead anywhere
      {file, geteuid(), false}, {root.File("missing"), geteuid(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(qz4::IsPrivateFolder(c.path, c.uid, error), c.ok);
    // The message and the result must agree: a refusal explains itself, and an accepted folder
    // leaves the string empty.
    EXPECT_EQ(error.empty(), c.ok) << error;
  }
}

// Both locks live in one process, so the lock has to conflict between two objects and not just
// between two processes.
TEST(InstanceLockTest, SecondHolderIsBusyUntilTheFirstLetsGo) {
  TempFolder folder;
  CInstanceLock first, second;
  ASSERT_EQ(first.Acquire(folder.Path()), CInstanceLock::Result::kAcquired);
  EXPECT_EQ(second.Acquire(folder.Path()), CInstanceLock::Result::kBusy);
  EXPECT_FALSE(second.Held());
  first.Release();
  EXPECT_EQ(second.Acquire(folder.Path()), CInstanceLock::Result::kAcquired);
  // kFailed is distinct from kBusy: here nobody holds the lock, but there is no folder to put it
  // in.
  EXPECT_EQ(first.Acquire(folder.Path() + "/missing"), CInstanceLock::Result::kFailed);
}

// A child process becomes the running instance and is killed without any chance to clean up. The
// lock must go with the process, while the socket file it leaves must not stop the successor from
// listening under the same name.
TEST(InstanceLockTest, KilledHolderNeverBlocksTheNextStart) {
  TempFolder folder;
  const std::string socketPath = folder.File(qz4::kInstanceSocketName);
  // The child writes one byte once it holds the lock and listens. Without this the parent could
  // try the lock first and get it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CInstanceLock lock;
    CInstanceServer server;
    const bool up = lock.Acquire(folder.Path()) == CInstanceLock::Result::kAcquired &&
                    server.Listen(socketPath, [](const InstanceRequest&) { return true; });
    (void)!write(ready[1], up ? "1" : "0", 1);
    // Keeps the lock and the socket open until the kill. _exit would skip the destructors and the
    // test framework's own shutdown, which belong to the parent.
    pause();
    _exit(0);
  }
  char up = 0;
  ASSERT_EQ(read(ready[0], &up, 1), 1);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(up, '1');
  CInstanceLock lock;
  EXPECT_EQ(lock.Acquire(folder.Path()), CInstanceLock::Result::kBusy);
  kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is really gone; kill only sends the signal, and the lock could still be
  // held right after it.
  waitpid(child, &status, 0);

  // The socket file stays behind; the next instance takes the lock and the name.
  ASSERT_TRUE(fs::exists(socketPath));
  ASSERT_EQ(lock.Acquire(folder.Path()), CInstanceLock::Result::kAcquired);
  CInstanceServer server;
  int shown = 0;
  // The comma expression counts the request and then yields true, which the asker sees as "ok".
  ASSERT_TRUE(server.Listen(socketPath, [&shown](const InstanceRequest&) { return ++shown, true; }));
  {
    // The inner scope joins the server thread before shown is read, so the plain int needs no
    // synchronisation.
    ServerThread thread(server);
    std::string reply;
    ASSERT_TRUE(qz4::SendInstanceRequest(socketPath, "show", reply, 2000));
    EXPECT_EQ(reply, "ok");
  }
  EXPECT_EQ(shown, 1);
}

class InstanceServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Plays with an id of 7000 or more report failure, so a test can provoke "error not done":
    // 3601 succeeds, 7001 does not. Everything else succeeds.
    ASSERT_TRUE(server.Listen(SocketPath(), [this](const InstanceRequest& r) {
      handled.push_back(r);
      return r.kind != InstanceRequest::Kind::kPlay || r.id < 7000;
    }));
  }
  std::string SocketPath() const { return folder.File(qz4::kInstanceSocketName); }

  TempFolder folder;
  CInstanceServer server;
  std::vector<InstanceRequest> handled;  // written by the server thread, read after it ends
};

// Five lines give five replies in order but only four handler calls: "fly" is turned down before
// it reaches the handler, so "stop" is at index 3.
TEST_F(InstanceServerTest, RequestsAreAnsweredLineByLine) {
  std::string replies;
  {
    ServerThread thread(server);
    replies = RawExchange(SocketPath(), "show\nplay 3601\nplay 7001\nfly\nstop\n", false);
  }
  EXPECT_EQ(replies, "ok\nok\nerror not done\nerror unknown request\nok\n");
  ASSERT_EQ(handled.size(), 4u);
  EXPECT_EQ(handled[1].id, 3601);
  EXPECT_EQ(handled[3].kind, InstanceRequest::Kind::kStop);
}

TEST_F(InstanceServerTest, OverlongLinesAreRefusedAndTheServerGoesOn) {
  qz4::log::SetStderrEnabled(false);
  // One byte over the limit, newline not counted: the shortest line that must be refused.
  std::string longWithNewline(qz4::kMaxInstanceLine + 1, 'x');
  longWithNewline += '\n';
  const std::string endless(64 * 1024, 's');  // no newline ever comes
  std::string first, second, after;
  {
    ServerThread thread(server);
    first = RawExchange(SocketPath(), longWithNewline, true);
    second = RawExchange(SocketPath(), endless, true);
    std::string reply;
    EXPECT_TRUE(qz4::SendInstanceRequest(SocketPath(), "show", reply, 2000));
    after = reply;
  }
  qz4::log::SetStderrEnabled(true);
  EXPECT_EQ(first, "error line too long\n<closed>");
  // Only the first 20 characters, the full error line with its newline, are compared. How the
  // connection ends after that is left open, since the client may have sent far more than the
  // server read.
  EXPECT_EQ(second.substr(0, 20), "error line too long\n");
  EXPECT_EQ(after, "ok");
  // Only the final "show" reached the handler; neither overlong line was cut down and passed on.
  ASSERT_EQ(handled.size(), 1u);
}

TEST_F(InstanceServerTest, IdleConnectionsCannotCrowdOutAnAsker) {
  std::vector<int> idle;
  std::string reply;
  {
    ServerThread thread(server);
    for (int i = 0; i < 40; ++i) {
      // Non-blocking, so that connect fails at once when the listen queue is full instead of
      // stalling the loop. Such sockets are closed, and the rest stay connected without sending
      // anything.
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, SocketPath().c_str(), sizeof addr.sun_path - 1);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        idle.push_back(fd);
      else
        close(fd);
    }
    EXPECT_TRUE(qz4::SendInstanceRequest(SocketPath(), "show", reply, 3000));
  }
  EXPECT_EQ(reply, "ok");
  // Safe to read here because the server thread has been joined; the idle sockets are still open
  // on this side.
  EXPECT_LE(server.ClientCount(), qz4::kMaxInstanceClients);
  for (int fd : idle) close(fd);
}

TEST_F(InstanceServerTest, AnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Let another user reach the socket at all, so that only the credential check stands.
  ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(SocketPath().c_str(), 0666), 0);
  // The child asks; this thread serves until it is done (no second thread across fork).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id is no longer root, the process may not change its
    // group any more.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const std::string r = RawExchange(SocketPath(), "show\n", true);
    // 0 means closed without a single byte of reply, 2 that the connection was not made, 1 any
    // other answer, and 3 above that the user could not be changed. Only 0 passes, so a blocked
    // connect is not mistaken for a refusal by the server.
    _exit(r == "<closed>" ? 0 : r == "<no connection>" ? 2 : 1);
  }
  int status = 0;
  qz4::log::SetStderrEnabled(false);
  // WNOHANG lets the loop alternate between checking on the child and serving it; a blocking wait
  // would deadlock, as the child waits for this thread.
  while (waitpid(child, &status, WNOHANG) == 0) {
    pollfd p{server.Fd(), POLLIN, 0};
    if (poll(&p, 1, 20) > 0) server.Dispatch();
  }
  qz4::log::SetStderrEnabled(true);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(handled.empty());
}

// Connects and sends `line` without waiting; -1 on failure.
int SendOnly(const std::string& socketPath, const std::string& line) {
  // The caller owns the returned descriptor. An empty line sends nothing and still succeeds, which
  // gives a silent but connected peer.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

// What has arrived on `fd` within `ms`.
std::string ReadNow(int fd, int ms) {
  std::string got;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, ms) > 0) {
    char chunk[64];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
    // Only the first wait uses the given time. After that whatever is already there is read
    // without waiting, so a reply returns at once and not after the full time.
    ms = 0;
  }
  return got;
}

// Returns after the first quiet stretch of `ms`. Each event starts the wait anew, so the total may
// be longer.
void DispatchFor(CInstanceServer& server, int ms) {
  pollfd p{server.Fd(), POLLIN, 0};
  while (poll(&p, 1, ms) > 0) server.Dispatch();
}

TEST(InstanceServerDeferredTest, TheReplyComesWhenTheRequestIsDone) {
  TempFolder folder;
  const std::string path = folder.File(qz4::kInstanceSocketName);
  std::vector<CInstanceServer::Reply> pending;
  auto server = std::make_unique<CInstanceServer>();
  ASSERT_TRUE(server->ListenDeferred(
      path, [&pending](const InstanceRequest&, CInstanceServer::Reply reply) { pending.push_back(std::move(reply)); }));

  const int asker = SendOnly(path, "play 3600\n");
  ASSERT_GE(asker, 0);
  DispatchFor(*server, 100);
  // The handler has run and put its reply aside, so the request is taken but open.
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(ReadNow(asker, 50), "") << "no answer before the request is done";
  pending[0](false);
  EXPECT_EQ(ReadNow(asker, 1000), "error not done\n");
  close(asker);

  // An asker that has gone, and a server that has gone: the reply is dropped.
  const int gone = SendOnly(path, "play 3601\n");
  const int waiting = SendOnly(path, "play 3602\n");
  ASSERT_GE(gone, 0);
  ASSERT_GE(waiting, 0);
  DispatchFor(*server, 100);
  ASSERT_EQ(pending.size(), 3u);
  close(gone);
  // Gives the server the chance to notice the hang-up before the reply for that connection is
  // used.
  DispatchFor(*server, 50);
  pending[1](true);
  server.reset();
  // The reply object outlives its server and must still be callable. The asker then reads only the
  // end of the connection, which ReadNow gives as an empty string.
  pending[2](true);
  EXPECT_EQ(ReadNow(waiting, 50), "");
  close(waiting);
}

// Dispatches until `ms` have passed, like an event loop watching the server.
void DispatchDuring(CInstanceServer& server, int ms) {
  // A fixed deadline, unlike DispatchFor: events do not extend it and silence does not cut it
  // short. This suits checks on what the server does after a set time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    pollfd p{server.Fd(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) > 0) server.Dispatch();
  }
}

// True when the server has closed `fd` (what it had sent before is read away).
bool ClosedByServer(int fd) {
  // Reading without waiting: an error, normally "nothing there yet", counts as still open. Replies
  // on the way are thrown away, so call it only where none is expected or after they were read.
  for (;;) {
    char chunk[64];
    const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) return false;
  }
}

// The program's side of the flood: a play is a queued call of the event loop, carried out
// (and only then answered) one per turn, between the socket's dispatches.
using PlayQueue = std::vector<std::pair<int, CInstanceServer::Reply>>;

// Dispatch, the handler, the queue and the played list are all used on this one thread while it
// runs, so they need no lock. The owner may read `played` once the loop is destroyed.
class PlayingLoop {
 public:
  // `queue` is filled by the server's handler, on the loop's thread once it runs.
  PlayingLoop(CInstanceServer& server, PlayQueue& queue, std::vector<int>& played)
      : m_server(server), m_queue(queue), m_played(played), m_thread([this] { Loop(); }) {}
  ~PlayingLoop() {
    m_stop = true;
    m_thread.join();
  }

 private:
  void Loop() {
    while (!m_stop) {
      pollfd p{m_server.Fd(), POLLIN, 0};
      // With plays waiting the poll only peeks, so the queue keeps moving; with none it rests for
      // up to 5 ms, which also bounds the time to notice m_stop.
      if (poll(&p, 1, m_queue.empty() ? 5 : 0) > 0) m_server.Dispatch();
      if (m_queue.empty()) continue;
      // The entry is moved out and erased before the reply is called, so the queue is already
      // consistent at that point.
      auto [id, reply] = std::move(m_queue.front());
      m_queue.erase(m_queue.begin());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // starting the sound
      m_played.push_back(id);
      reply(true);
    }
  }
  CInstanceServer& m_server;
  PlayQueue& m_queue;
  std::vector<int>& m_played;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

TEST(InstanceServerFloodTest, EveryAskerOfAFloodIsAnswered) {
  for (const int askers : {40, 80}) {
    SCOPED_TRACE(askers);
    TempFolder folder;
    const std::string path = folder.File(qz4::kInstanceSocketName);
    CInstanceServer server;
    PlayQueue queue;
    ASSERT_TRUE(server.ListenDeferred(path, [&queue](const InstanceRequest& r, CInstanceServer::Reply reply) {
      queue.emplace_back(r.id, std::move(reply));
    }));
    // Sized beforehand so that each thread writes only its own elements and nothing is reallocated
    // under them.
    std::vector<qz4::InstanceAnswer> answers(static_cast<std::size_t>(askers), qz4::InstanceAnswer::kNoAnswer);
    std::vector<std::string> replies(static_cast<std::size_t>(askers));
    std::vector<int> played;
    {
      // Declared outside the threads' lifetime: all askers are joined while the loop still serves
      // them, and leaving the scope then joins the loop before `played` is read. At 2 ms a play,
      // 80 askers take at least 160 ms, well inside the 2 s each one waits.
      PlayingLoop loop(server, queue, played);
      std::vector<std::thread> threads;
      for (int i = 0; i < askers; ++i)
        threads.emplace_back([&, i] {
          // qz4ctl play's own time limit.
          answers[i] = qz4::AskInstance(path, "play " + std::to_string(3600 + i), replies[i], 2000);
        });
      for (std::thread& t : threads) t.join();
    }
    int answered = 0;
    for (int i = 0; i < askers; ++i)
      if (answers[i] == qz4::InstanceAnswer::kAnswered && replies[i] == "ok") ++answered;
    EXPECT_EQ(answered, askers);
    // Arrival order is up to the scheduler, so the ids are sorted. Comparing with the full list
    // then catches both a lost play and one carried out twice.
    std::sort(played.begin(), played.end());
    std::vector<int> each(static_cast<std::size_t>(askers));
    for (int i = 0; i < askers; ++i) each[i] = 3600 + i;
    EXPECT_EQ(played, each) << "every play carried out once";
  }
}

TEST(InstanceServerFloodTest, OnlyIdleConnectionsArePushedOut) {
  TempFolder folder;
  const std::string path = folder.File(qz4::kInstanceSocketName);
  std::vector<CInstanceServer::Reply> pending;
  CInstanceServer server;
  ASSERT_TRUE(server.ListenDeferred(
      path, [&pending](const InstanceRequest&, CInstanceServer::Reply reply) { pending.push_back(std::move(reply)); }));

  // Every place taken: all but one by askers awaiting their reply, one by a silent peer.
  std::vector<int> busy;
  // Stops one short of the limit, leaving the last place for the silent peer.
  for (std::size_t i = 0; i + 1 < qz4::kMaxInstanceClients; ++i) {
    busy.push_back(SendOnly(path, "play " + std::to_string(3600 + i) + "\n"));
    ASSERT_GE(busy.back(), 0);
    server.Dispatch();  // keeps the listen queue short
  }
  const int idle = SendOnly(path, "");
  ASSERT_GE(idle, 0);
  DispatchDuring(server, 100);
  ASSERT_EQ(pending.size(), busy.size());
  EXPECT_EQ(server.ClientCount(), qz4::kMaxInstanceClients);

  // A newcomer waits while the silent peer may still be about to send its line, then
  // takes its place; no asker loses its place.
  const int late = SendOnly(path, "play 3700\n");
  ASSERT_GE(late, 0);
  DispatchDuring(server, 50);
  // The newcomer's request has not reached the handler yet, although it was sent.
  EXPECT_EQ(pending.size(), busy.size());
  EXPECT_FALSE(ClosedByServer(idle));
  DispatchDuring(server, qz4::kInstanceIdleGraceMs + 100);
  EXPECT_TRUE(ClosedByServer(idle));
  // The newcomer's reply is now at index busy.size(), right behind those of the busy askers.
  ASSERT_EQ(pending.size(), busy.size() + 1);
  for (const int fd : busy) EXPECT_FALSE(ClosedByServer(fd));

  // All busy now: one more waits for as long as it takes, and none is pushed out for it.
  const int last = SendOnly(path, "play 3701\n");
  ASSERT_GE(last, 0);
  DispatchDuring(server, qz4::kInstanceIdleGraceMs + 100);
  // Unchanged: even past the grace time the last request is not handed over, because no connection
  // is idle.
  EXPECT_EQ(pending.size(), busy.size() + 1);
  for (const int fd : busy) EXPECT_FALSE(ClosedByServer(fd));
  EXPECT_FALSE(ClosedByServer(late));

  // An answer, and the asker going, makes room for it.
  pending[0](true);
  EXPECT_EQ(ReadNow(busy[0], 1000), "ok\n");
  close(busy[0]);
  DispatchDuring(server, 100);
  // One more for the newcomer that took the silent peer's place and one for the last asker, whose
  // reply is therefore at the back.
  ASSERT_EQ(pending.size(), busy.size() + 2);
  pending.back()(true);
  EXPECT_EQ(ReadNow(last, 1000), "ok\n");
  // The others are answered in their turn, each on its own connection.
  for (std::size_t i = 1; i < busy.size(); ++i) pending[i](i % 2 == 0);
  pending[busy.size()](false);  // the one that came late
  // Alternating results show that no reply lands on a neighbour's connection: asker 1 was given
  // false and reads "error not done", asker 2 was given true and reads "ok".
  for (std::size_t i = 1; i < busy.size(); ++i)
    EXPECT_EQ(ReadNow(busy[i], 1000), i % 2 == 0 ? "ok\n" : "error not done\n");
  EXPECT_EQ(ReadNow(late, 1000), "error not done\n");
  for (const int fd : busy) close(fd);
  close(idle);
  close(late);
  close(last);
}

TEST(InstanceServerDeferredTest, LinesAreTakenInTurnAndAHalfClosedAskerIsAnswered) {
  TempFolder folder;
  const std::string path = folder.File(qz4::kInstanceSocketName);
  std::vector<std::pair<int, CInstanceServer::Reply>> pending;
  CInstanceServer server;
  ASSERT_TRUE(server.ListenDeferred(path, [&pending](const InstanceRequest& r, CInstanceServer::Reply reply) {
    pending.emplace_back(r.id, std::move(reply));
  }));
  // As `printf 'play 3600\nplay 3601\n' | socat - UNIX-CONNECT:...` sends them: then no more.
  const int asker = SendOnly(path, "play 3600\nplay 3601\n");
  ASSERT_GE(asker, 0);
  // Ends the sending direction only. The server sees the end of input while the asker can still
  // read, so it must not treat that as a hang-up.
  ASSERT_EQ(shutdown(asker, SHUT_WR), 0);
  DispatchDuring(server, 100);
  ASSERT_EQ(pending.size(), 1u) << "the second line waits for the first one's reply";
  pending[0].second(false);
  DispatchDuring(server, 100);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[1].first, 3601);
  pending[1].second(true);
  DispatchDuring(server, 100);
  EXPECT_EQ(ReadNow(asker, 1000), "error not done\nok\n");
  // With both lines answered and no more input to come, the server closes the connection itself
  // and gives up its place.
  EXPECT_TRUE(ClosedByServer(asker));
  EXPECT_EQ(server.ClientCount(), 0u);
  close(asker);
}

TEST(InstanceClientTest, NoServerIsAFailureNotAHang) {
  TempFolder folder;
  std::string reply;
  EXPECT_FALSE(qz4::SendInstanceRequest(folder.File("none.sock"), "show", reply, 500));
  EXPECT_EQ(qz4::AskInstance(folder.File("none.sock"), "show", reply, 500), qz4::InstanceAnswer::kNotListening);
  {
    // A socket file left by a program that crashed: nothing listens.
    const std::string stale = folder.File("stale.sock");
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, stale.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    // Closing the descriptor does not remove the name bind created, so a socket file remains that
    // refuses connections.
    close(fd);
    EXPECT_EQ(qz4::AskInstance(stale, "show", reply, 500), qz4::InstanceAnswer::kNotListening);
  }
  // A listener that never answers: the asker gives up at its time limit.
  const std::string path = folder.File("mute.sock");
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  // Nobody accepts, yet the kernel completes the connect from the listen queue. The asker is thus
  // connected and runs into its time limit, which gives kNoAnswer and not kNotListening.
  ASSERT_EQ(listen(fd, 1), 0);
  EXPECT_FALSE(qz4::SendInstanceRequest(path, "show", reply, 200));
  EXPECT_EQ(qz4::AskInstance(path, "show", reply, 200), qz4::InstanceAnswer::kNoAnswer);
  close(fd);
}
