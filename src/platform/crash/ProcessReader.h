#pragma once

// Reading another process through /proc and process_vm_readv, with fixed buffers and
// system calls only (used from the crash helper child). Not thread-safe.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace qz4::crash {

// 4 KiB pages: the reader and the writer walk memory and the page map in them.
inline constexpr uint64_t kPage = 4096;

struct Mapping {
  uint64_t start = 0, end = 0, offset = 0, inode = 0;
  uint32_t devMajor = 0, devMinor = 0;
  bool readable = false, writable = false, executable = false, shared = false;
  // Points into the parsed text ("" for anonymous memory); ParseMaps sets it for every
  // mapping it returns. Null by default, so that the writer's table of 16384 mappings is
  // plain zeroed memory and not 1 MiB written at every start of the program.
  const char* path = nullptr;
  uint32_t pathLength = 0;
  uint64_t stackFrom = 0;  // lowest stack address kept from this mapping, 0 if none
};

// Splits the text of a maps file into `out`; returns how many mappings were read.
// Terminates each path in `text` (which it edits) and ignores lines it cannot parse.
std::size_t ParseMaps(char* text, std::size_t length, Mapping* out, std::size_t capacity);

// "/proc/<pid>/<name>" into `out`.
void ProcPath(pid_t pid, const char* name, char* out, std::size_t size);

// Reads a whole file into `buf` (up to size - 1 bytes, then NUL). Returns the bytes read, -1 on error.
long ReadWholeFile(const char* path, char* buf, std::size_t size);

// Reads `size` bytes at `address` of process `pid`. Pages that cannot be read come back
// as zeros. Returns the bytes really read.
std::size_t ReadRemote(pid_t pid, uint64_t address, void* out, std::size_t size);

// Thread ids of `pid` from /proc/<pid>/task; returns the count (at most `capacity`).
std::size_t ListThreads(pid_t pid, pid_t* out, std::size_t capacity);

// Where the kernel put the program's argument and environment strings (at the top of the
// main thread's stack), from the text of /proc/<pid>/stat. False if the text has no such
// fields (kernels before 3.5) or they are zero (no access).
struct ArgEnvArea {
  uint64_t argStart = 0, argEnd = 0, envStart = 0, envEnd = 0;
};
bool ParseArgEnvArea(const char* statText, ArgEnvArea& out);

// Small text helpers that need no C library state.
bool StartsWith(const char* text, const char* prefix);
std::size_t TextLength(const char* text);

}  // namespace qz4::crash
