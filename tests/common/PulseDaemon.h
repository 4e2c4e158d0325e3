#pragma once

// A PulseAudio daemon of the caller's own (user mode, a private runtime folder, no
// autospawn, ended with the object) with null sinks at 48 kHz float, one of which can
// carry the card's USB properties. For the suites and benchmarks that play to a real
// sound server; the process environment is pointed at it, so SDL and libpulse find it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "RunCommand.h"
#include "platform/audio/SoundServer.h"

extern char** environ;

namespace qz4::test {

inline pid_t SpawnQuiet(const std::vector<std::string>& args, const std::string& outPath = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!outPath.empty())
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline void EndProcess(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

template <typename Done>
bool WaitUntil(Done done, int ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class PulseDaemon {
 public:
  // `runtime` is an empty folder of the caller's that outlives the daemon.
  explicit PulseDaemon(const std::string& runtime) {
    ::mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
    setenv("HOME", runtime.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + runtime + "/native").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    m_pid = SpawnQuiet({"pulseaudio", "-n", "--daemonize=no", "--system=no", "--disallow-exit", "--exit-idle-time=-1",
                        "--disable-shm=yes", "--no-cpu-limit", "--log-target=stderr", "--log-level=error", "-L",
                        "module-native-protocol-unix", "-L", "module-always-sink"});
    m_up = m_pid > 0 && WaitUntil([] { return ListSoundServerSinks().has_value(); });
  }
  ~PulseDaemon() { EndProcess(m_pid); }
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  bool Up() const { return m_up; }

  static std::string Pactl(const std::string& args) { return RunCommand("pactl " + args + " 2>&1").out; }

  // A null sink at the card's own rate and format; `usb` gives it the card's properties
  // (vendor 1209, product 0001). Its module index, for unloading it.
  static std::string LoadSink(const std::string& id, const std::string& description, bool usb) {
    std::string props = "device.description='" + description + "'";
    if (usb) props += " device.bus=usb device.vendor.id=1209 device.product.id=0001";
    return Pactl("load-module module-null-sink sink_name=" + id +
                 " rate=48000 format=float32le \"sink_properties=\\\"" + props + "\\\"\"");
  }

 private:
  pid_t m_pid = -1;
  bool m_up = false;
};

}  // namespace qz4::test
