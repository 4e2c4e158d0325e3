#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace qz4 {

// Runs `shellCommand` through the shell and collects what it writes to stdout
// (add "2>&1" to the command for stderr too). For tests that run our programs.
struct CommandOutcome {
  int status = -1;  // exit code, or -1 when it did not exit normally
  std::string out;
};

inline CommandOutcome RunCommand(const std::string& shellCommand) {
  CommandOutcome r;
  std::FILE* p = ::popen(shellCommand.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace qz4
