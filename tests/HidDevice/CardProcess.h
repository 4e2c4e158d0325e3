// The virtual card as a separate program (qz4-cardsim from QZ4_TEST_BIN_DIR).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "DeviceTestSupport.h"

extern char** environ;

namespace qz4 {

// Starts the program in the constructor and, if WaitExit has not collected it, kills and reaps it
// in the destructor, so the child does not outlive the object.
class CardProcess {
 public:
  CardProcess(const std::string& folder, std::vector<std::string> args, const std::string& name = "qz4sim") {
    args.insert(args.begin(), {std::string(QZ4_TEST_BIN_DIR) + "/qz4-cardsim", "--dir", folder, "--name", name});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // On failure the pid is not defined, so -1 marks that nothing runs and the destructor has
    // nothing to kill.
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~CardProcess() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  // Exit status once it has ended, -1 if it is still running after `ms`.
  int WaitExit(int ms) {
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, ms);
    if (!ended) return -1;
    // The child is reaped and its pid may be reused, so the destructor must not signal it.
    m_pid = -1;
    // A child ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Signal(int sig) { kill(m_pid, sig); }
  bool Started() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
};

inline bool Exists(const std::string& path) {
  // lstat does not follow links, so a dangling link counts as existing.
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace qz4
