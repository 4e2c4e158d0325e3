// The running program's remote: qz4ctl play hands an effect to it, so it plays exactly
// as a hotkey would (button marked, bar running); qz4ctl stop stops its playback.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "platform/instance/SingleInstance.h"

namespace qz4 {

namespace {
constexpr int kRemoteTimeoutMs = 2000;
}

RemoteOutcome AskRunningProgram(const std::string& line, std::string& reply) {
  std::string error;
  const std::string folder = InstanceFolder(error);
  if (folder.empty()) return RemoteOutcome::kNotRunning;
  // A socket left by a crashed program has no listener: the connect fails at once.
  switch (AskInstance(folder + "/" + kInstanceSocketName, line, reply, kRemoteTimeoutMs)) {
    case InstanceAnswer::kNotListening:
      return RemoteOutcome::kNotRunning;
    case InstanceAnswer::kNoAnswer:
      return RemoteOutcome::kNoAnswer;
    case InstanceAnswer::kAnswered:
      break;
  }
  return reply == "ok" ? RemoteOutcome::kDone : RemoteOutcome::kRefused;
}

int CmdStop(CommandArgs args) {
  if (!args.empty()) {
    std::fputs("usage: qz4ctl stop\n", stderr);
    return 2;
  }
  std::string reply;
  switch (AskRunningProgram("stop", reply)) {
    case RemoteOutcome::kDone:
      return 0;
    case RemoteOutcome::kRefused:
      std::fprintf(stderr, "qz4ctl: the program answered: %s\n", reply.c_str());
      return 1;
    case RemoteOutcome::kNoAnswer:
      std::fputs("qz4ctl: the running program did not answer in time\n", stderr);
      return 1;
    case RemoteOutcome::kNotRunning:
      break;
  }
  std::fputs("qz4ctl: the program is not running\n", stderr);
  return 1;
}

}  // namespace qz4
