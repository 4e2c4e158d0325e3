// qz4ctl play and stop against a stand-in for the running program's local socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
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

struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/qz4-remote-XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~TempDir() {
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
  bool Start(const std::string& folder, bool carryOut) {
    if (mkdir(folder.c_str(), 0700) != 0) return false;
    const bool ok = m_server.Listen(folder + "/" + kInstanceSocketName, [this, carryOut](const InstanceRequest& r) {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(r.kind == InstanceRequest::Kind::kPlay   ? "play " + std::to_string(r.id)
                           : r.kind == InstanceRequest::Kind::kStop ? "stop"
                                                                    : "show");
      return carryOut;
    });
    if (!ok) return false;
    m_thread = std::thread([this] {
      while (!m_stop) {
        pollfd p{m_server.Fd(), POLLIN, 0};
        if (poll(&p, 1, 20) > 0) m_server.Dispatch();
      }
    });
    return true;
  }
  ~FakeProgram() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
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
  CommandOutcome Run(const std::string& arguments) {
    return RunCommand("XDG_RUNTIME_DIR='" + dir.Path() + "' XDG_DATA_HOME='" + dir.File("data") +
                      "' SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + dir.File("out.raw") +
                      "' " QZ4_TEST_BIN_DIR "/qz4ctl " + arguments + " 2>&1");
  }
  std::string Folder() const { return dir.File("LumarekQz4"); }

  TempDir dir;
};

TEST_F(RemoteCommand, EffectsGoToTheRunningProgram) {
  FakeProgram program;
  ASSERT_TRUE(program.Start(Folder(), true));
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
    ASSERT_FALSE(program.Requests().empty());
    EXPECT_EQ(program.Requests().back(), c.request);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.raw"))) << "nothing played by qz4ctl itself";
}

TEST_F(RemoteCommand, RefusalIsReported) {
  FakeProgram program;
  ASSERT_TRUE(program.Start(Folder(), false));
  for (const char* arguments : {"play 3600", "stop"}) {
    SCOPED_TRACE(arguments);
    const CommandOutcome r = Run(arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("error not done"), std::string::npos) << r.out;
  }
}

TEST_F(RemoteCommand, WithoutTheProgramPlayPlaysItselfAndStopSaysSo) {
  const CommandOutcome play = Run("play 3600");
  EXPECT_EQ(play.status, 0) << play.out;
  EXPECT_NE(play.out.find("length: "), std::string::npos) << play.out;
  EXPECT_GT(std::filesystem::file_size(dir.File("out.raw")), 0u);

  const CommandOutcome stop = Run("stop");
  EXPECT_EQ(stop.status, 1);
  EXPECT_NE(stop.out.find("not running"), std::string::npos) << stop.out;
}

}  // namespace
}  // namespace qz4
