#pragma once

// Starting, waiting for and reading the programs the whole-program suites run (the
// program itself, X servers, window managers, compositors, tools).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qz4::test {

// Polls `done` until it holds or `limit` has passed; its last answer.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Starts `argv` with `env` added to this process's environment, less `dropped` (the
// variables that would send it to another display than the one `env` names); its output
// and errors go to `output`. -1 when it cannot start.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   const std::string& output = "/dev/null",
                   std::initializer_list<const char*> dropped = {"QT_QPA_PLATFORM"}) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    const auto eq = kv.find('=');
    if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const char* name : dropped) all.erase(name);
  for (const auto& [k, v] : env) all[k] = v;
  std::vector<std::string> flat;
  for (const auto& [k, v] : all) flat.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& s : flat) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = argv;
  for (auto& s : copy) args.push_back(s.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit code (128 + the signal for a killed one), or -1 when the process did not end
// within `limit`: it is then killed.
inline int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts an X server (Xvfb with `args`) on a display number it picks itself: suites that
// chose numbers by hand could take the same one at once, and one then drove the other's
// server. Its display (":N"), or empty when it did not come up within `limit`; `pid` gets
// the process (-1 when there is none).
inline std::string StartXvfb(const std::vector<std::string>& args, pid_t& pid,
                             std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  pid = -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  // -noreset: a server resets when its last client leaves, and drops whoever connects then
  // (a probe that checks it is up, then the tray host).
  std::vector<std::string> copy{"Xvfb", "-displayfd", "1", "-noreset"};
  copy.insert(copy.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : copy) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (pid > 0 && number.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[16];
    const ssize_t got = read(fds[0], buf, sizeof buf);
    if (got <= 0) break;  // the server ended without a display
    number.append(buf, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  const auto nl = number.find('\n');
  if (nl == std::string::npos || nl == 0) {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
    return {};
  }
  // Up means serving connections, not just holding the number.
  const std::string display = ":" + number.substr(0, nl);
  const bool serving = WaitFor(
      [&] {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        const bool ok = !xcb_connection_has_error(c);
        xcb_disconnect(c);
        return ok;
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
  if (!serving) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
    return {};
  }
  return display;
}

// What a shell command writes to stdout.
inline std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

}  // namespace qz4::test
