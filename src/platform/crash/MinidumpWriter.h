#pragma once

// Writes a minidump of another process, one that is this process's parent stuck in its
// crash handler. Runs in the helper child the handler starts, so it uses no heap, no
// stdio and no locks: fixed buffers and system calls only. Single-threaded by design.

#include <sys/types.h>

#include <cstdint>

#include "platform/crash/CpuContext.h"
#include "platform/crash/MinidumpFormat.h"

namespace qz4::crash {

// What the faulting thread knows about the fault, saved by its handler.
struct CrashSnapshot {
  pid_t pid = 0;
  pid_t crashTid = 0;
  int signal = 0;
  int code = 0;
  uint64_t faultAddress = 0;
  alignas(16) uint8_t context[kMaxContextSize] = {};
};

// System facts gathered when the writer is installed.
struct SystemSnapshot {
  SystemInfo info{};
  char osText[400] = {};  // "Linux <release> <version> <machine>"
};

struct WriteResult {
  bool ok = false;
  uint32_t threads = 0;        // threads in the dump, the faulting one included
  uint32_t threadsMissed = 0;  // threads that could not be stopped and read
  uint32_t modules = 0;
  uint64_t memoryBytes = 0;
  uint64_t scrubbedBytes = 0;  // copies of environment entries blanked in the memory
};

// Mappings larger than this are left out whole: only sanitizer shadow and similar
// reservations reach this size, and reading them would never end.
constexpr uint64_t kMaxMappingBytes = 1ull << 30;

// Stops every thread of `crash.pid` under ptrace and writes the dump to `fd`. The file
// stays within `maxBytes` by leaving out memory: stacks (the faulting thread's first) go
// before the rest. Threads, modules and the other streams are always written whole.
WriteResult WriteMinidump(int fd, const CrashSnapshot& crash, const SystemSnapshot& system, uint64_t maxBytes);

}  // namespace qz4::crash
