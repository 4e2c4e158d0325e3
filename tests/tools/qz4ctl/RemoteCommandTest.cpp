// qz4ctl play and stop against a stand-in for the running program's local socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RunCommand.h"
#include "effects/EffectCatalogue.h"
#include "platform/instance/SingleInstance.h"

namespace qz4 {
namespace {

// Owns a uniquely named directory for the life of one test. An empty path means mkdtemp failed,
// and the destructor then removes nothing.
struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/qz4-remote-XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~TempDir() {
    // The error_code overload reports a failed removal through ec instead of throwing a
    // filesystem_error out of a destructor.
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  const std::string& Path() const { return path; }
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// The program's side: answers each request line from its own thread while qz4ctl runs.
class FakeProgram {
 public:
  // kNever leaves the reply uncalled, so qz4ctl has to give up waiting by itself.
  enum class Answer { kCarryOut, kRefuse, kNever };

  // Creates the folder, listens on a socket in it and only then starts the thread. mkdir fails if
  // the folder already exists, so this has to come before anything else makes it, and a second
  // start on the same folder returns false.
  bool Start(const std::string& folder, Answer answer) {
    if (mkdir(folder.c_str(), 0700) != 0) return false;
    const bool ok = m_server.ListenDeferred(
        folder + "/" + kInstanceSocketName, [this, answer](const InstanceRequest& r, CInstanceServer::Reply reply) {
          {
            // The request is recorded before the reply goes out, so once qz4ctl has its answer and
            // exits, the test is sure to find the request in the list. The lock is needed because
            // the test reads the list from another thread.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(r.kind == InstanceRequest::Kind::kPlay   ? "play " + std::to_string(r.id)
                                 : r.kind == InstanceRequest::Kind::kStop ? "stop"
                                                                          : "show");
          }
          if (answer != Answer::kNever) reply(answer == Answer::kCarryOut);
        });
    if (!ok) return false;
    m_thread = std::thread([this] {
      while (!m_stop) {
        pollfd p{m_server.Fd(), POLLIN, 0};
        // The 20 ms timeout bounds how long the loop can miss m_stop when no request arrives.
        if (poll(&p, 1, 20) > 0) m_server.Dispatch();
      }
    });
    return true;
  }
  ~FakeProgram() {
    // The flag has to be set before the join, or the loop would never end. The joinable check
    // covers a Start that failed or was never called, where there is no thread to wait for.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  // Returns a copy made under the lock, so the caller can inspect it while the server thread goes
  // on adding requests.
  std::vector<std::string> Requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  CInstanceServer m_server;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<std::string> m_requests;
};

class RemoteCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(QZ4_TEST_BIN_DIR "/qz4ctl")) GTEST_SKIP() << "qz4ctl is not built";
  }
  // Points the runtime and data folders into the temporary directory, so the run does not meet a
  // real running program. SDL's disk driver writes the samples to out.raw instead of a sound
  // device, which makes that file the evidence of whether qz4ctl itself played. Error output is
  // merged into the captured text for the message checks.
  CommandOutcome Run(const std::string& arguments) {
    return RunCommand("XDG_RUNTIME_DIR='" + dir.Path() + "' XDG_DATA_HOME='" + dir.File("data") +
                      "' SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + dir.File("out.raw") +
                      "' " QZ4_TEST_BIN_DIR "/qz4ctl " + arguments + " 2>&1");
  }
  std::string Folder() const { return dir.File("LumarekQz4"); }

  // As a fixture member it outlives a FakeProgram declared in a test body, so the server thread
  // has been joined before the directory is removed.
  TempDir dir;
};

TEST_F(RemoteCommand, EffectsGoToTheRunningProgram) {
  FakeProgram program;
  ASSERT_TRUE(program.Start(Folder(), FakeProgram::Answer::kCarryOut));
  // The expected id comes from the catalogue, since the request carries a number even when the
  // user types a key. Both spellings of the key, lower and upper case, must arrive as that same
  // id.
  const int ccyx = FindEffectIdByKey(u"zcr_ccyx");
  ASSERT_GT(ccyx, 0);
  const struct {
    const char* arguments;
    std::string request;
  } cases[] = {
      {"play 3600", "play 3600"},
      {"play zcr_ccyx", "play " + std::to_string(ccyx)},
      {"play ZCR_CCYX", "play " + std::to_string(ccyx)},
      {"stop", "stop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandOutcome r = Run(c.arguments);
    EXPECT_EQ(r.status, 0) << r.out;
    // This must be an ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(program.Requests().empty());
    EXPECT_EQ(program.Requests().back(), c.request);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.raw"))) << "nothing played by qz4ctl itself";
}

TEST_F(RemoteCommand, RefusalIsReported) {
  FakeProgram program;
  ASSERT_TRUE(program.Start(Folder(), FakeProgram::Answer::kRefuse));
  for (const char* arguments : {"play 3600", "stop"}) {
    SCOPED_TRACE(arguments);
    const CommandOutcome r = Run(arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("error not done"), std::string::npos) << r.out;
  }
}

TEST_F(RemoteCommand, AProgramThatDoesNotAnswerIsAnErrorAndNothingPlays) {
  FakeProgram program;
  ASSERT_TRUE(program.Start(Folder(), FakeProgram::Answer::kNever));
  for (const char* arguments : {"play 3600", "stop"}) {
    SCOPED_TRACE(arguments);
    const CommandOutcome r = Run(arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("did not answer in time"), std::string::npos) << r.out;
  }
  // It got the request and may still play it: qz4ctl must not play it a second time.
  EXPECT_EQ(program.Requests(), (std::vector<std::string>{"play 3600", "stop"}));
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.raw")));
}

TEST_F(RemoteCommand, AnotherUserCannotMakeTheProgramPlay) {
  // Both the chown below and the switch to another uid need root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  if (RunCommand("command -v setpriv >/dev/null").status != 0) GTEST_SKIP() << "setpriv is not installed";
  FakeProgram program;
  ASSERT_TRUE(program.Start(Folder(), FakeProgram::Answer::kCarryOut));
  // Everything but the peer check lets the other user through: the folder looks like
  // theirs and the socket is open to all.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(chown(Folder().c_str(), 65534, 65534), 0);
  // On Linux, connecting to a Unix socket needs write permission on its file, hence 0666.
  ASSERT_EQ(chmod((Folder() + "/" + kInstanceSocketName).c_str(), 0666), 0);
  const CommandOutcome r =
      RunCommand("XDG_RUNTIME_DIR='" + dir.Path() + "' XDG_DATA_HOME=/nonexistent HOME=/nonexistent" +
                 " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null" +
                 " setpriv --reuid=65534 --regid=65534 --clear-groups " QZ4_TEST_BIN_DIR "/qz4ctl play 3600 2>&1");
  // 126 and 127 are the shell's statuses for a command that cannot be executed or is not found,
  // for instance when the build folder is closed to that user. Such a run says nothing about the
  // peer check.
  if (r.status == 126 || r.status == 127) GTEST_SKIP() << "the other user cannot run qz4ctl here: " << r.out;
  EXPECT_TRUE(program.Requests().empty()) << "a request of another user was carried out";
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("did not answer"), std::string::npos) << r.out;
}

TEST_F(RemoteCommand, WithoutTheProgramPlayPlaysItselfAndStopSaysSo) {
  const CommandOutcome play = Run("play 3600");
  EXPECT_EQ(play.status, 0) << play.out;
  EXPECT_NE(play.out.find("length: "), std::string::npos) << play.out;
  EXPECT_GT(std::filesystem::file_size(dir.File("out.raw")), 0u);

  const CommandOutcome stop = Run("stop");
  EXPECT_EQ(stop.status, 1);
  EXPECT_NE(stop.out.find("not running"), std::string::npos) << stop.out;

  // The socket of a program that crashed: nothing listens, so qz4ctl plays it.
  ASSERT_TRUE(std::filesystem::is_directory(Folder())) << "made by qz4ctl";
  // bind creates the socket file and close leaves it behind, so without a listen any connection to
  // it is refused, just as after a crash.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string socketPath = Folder() + "/" + kInstanceSocketName;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  // bind fails if the path already exists, so this also shows that the earlier runs left no socket
  // file there.
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  // Removes the first run's output, so that the file's existence below can only come from the
  // second play.
  std::filesystem::remove(dir.File("out.raw"));
  const CommandOutcome again = Run("play 3600");
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(std::filesystem::exists(dir.File("out.raw")));
}

}  // namespace
}  // namespace qz4
