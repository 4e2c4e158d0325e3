// A program that crashes on purpose, for the crash dump tests.
//   qz4-crashtest MODE FOLDER [ARGUMENT...]
// MODE: write (write near address 0), abort, overflow (stack), thread (write on a
// second thread), throw (uncaught exception), trap (illegal instruction), bus (read past
// the end of a mapped file), divide (integer division by zero). FOLDER "-" installs
// without a folder. Further arguments are ignored.
// Before crashing it prints "tid N" for each of its threads, keeps a writable buffer
// holding "QZ4-WRITABLE-MARKER" and one on main's stack holding "QZ4-MAIN-STACK-MARKER",
// and maps the file named by $QZ4_CRASH_READONLY read-only. $QZ4_CRASH_LIMIT sets the
// dump's size limit in bytes; $QZ4_CRASH_HEAP_MIB maps and fills that many MiB, each
// starting with "QZ4-HEAP-MARKER".

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash/CrashDump.h"

#define NOINLINE __attribute__((noinline))

namespace {

std::mutex g_mutex;
std::condition_variable g_never;
std::atomic<int> g_ready{0};
volatile bool g_forever = true;
// Not null, so no sanitizer stops the write before the processor does.
volatile uintptr_t g_badAddress = 16;

void PrintTid() {
  std::printf("tid %ld\n", static_cast<long>(syscall(SYS_gettid)));
  std::fflush(stdout);
}

NOINLINE void IdleWorker() {
  {
    std::lock_guard lock(g_mutex);
    PrintTid();
  }
  g_ready.fetch_add(1);
  std::unique_lock lock(g_mutex);
  g_never.wait(lock, [] { return false; });
}

NOINLINE void CrashByWrite() { *reinterpret_cast<volatile int*>(g_badAddress) = 1; }

NOINLINE void CrashByAbort() { std::abort(); }

NOINLINE int CrashByOverflow(int depth) {
  volatile char pad[512];
  pad[depth % 512] = static_cast<char>(depth);
  if (g_forever) return CrashByOverflow(depth + 1) + pad[depth % 512];
  return 0;
}

NOINLINE void CrashOnWorkerThread() {
  {
    std::lock_guard lock(g_mutex);
    PrintTid();
  }
  CrashByWrite();
}

NOINLINE void CrashByThrow() { throw std::runtime_error("nobody catches this"); }

NOINLINE void CrashByTrap() { __builtin_trap(); }

NOINLINE void CrashByBusError() {
  const int fd = memfd_create("qz4-crashtest", 0);
  if (fd < 0 || ftruncate(fd, 4096) != 0) std::_Exit(6);
  void* map = mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) std::_Exit(6);
  std::printf("%d\n", static_cast<volatile char*>(map)[4096]);  // the second page has no file behind it
}

// The processor's own division fault, not the sanitizer's report of it.
volatile int g_zero = 0;
__attribute__((no_sanitize_undefined)) NOINLINE int CrashByDivision() { return 1000 / g_zero; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s write|abort|overflow|thread|throw|trap|bus|divide FOLDER [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const std::string folder = argv[2];
  const char* limit = std::getenv("QZ4_CRASH_LIMIT");
  if (!qz4::InstallCrashDump(folder == "-" ? std::nullopt : std::optional<std::string_view>(folder),
                             limit ? std::strtoull(limit, nullptr, 10) : qz4::kCrashDumpMaxBytes)) {
    return 3;
  }
  char stackMarker[32];
  std::strcpy(stackMarker, "QZ4-MAIN-STACK-MARKER");
  // Mapped directly, not allocated: a sanitizer's heap lies in reservations too large to dump.
  const char* heapMiB = std::getenv("QZ4_CRASH_HEAP_MIB");
  for (int i = 0; heapMiB && i < std::atoi(heapMiB); ++i) {
    void* mem = mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return 4;
    std::memset(mem, 0x5a, 1 << 20);
    std::strcpy(static_cast<char*>(mem), "QZ4-HEAP-MARKER");
  }

  // Memory the dump must hold (writable) and must leave out (a read-only file mapping).
  static char writable[4096];
  std::strcpy(writable, "QZ4-WRITABLE-MARKER");
  if (const char* ro = std::getenv("QZ4_CRASH_READONLY")) {
    const int fd = open(ro, O_RDONLY);
    if (fd < 0 || mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED) return 4;
    close(fd);
  }

  PrintTid();
  std::vector<std::thread> idle;
  for (int i = 0; i < 2; ++i) idle.emplace_back(IdleWorker);
  while (g_ready.load() < 2) std::this_thread::yield();

  if (mode == "write") CrashByWrite();
  if (mode == "abort") CrashByAbort();
  if (mode == "overflow") std::printf("%d\n", CrashByOverflow(0));
  if (mode == "thread") std::thread(CrashOnWorkerThread).join();
  if (mode == "throw") CrashByThrow();
  if (mode == "trap") CrashByTrap();
  if (mode == "bus") CrashByBusError();
  if (mode == "divide") std::printf("%d\n", CrashByDivision());
  // Also keeps the stack marker alive through every crash above.
  std::fprintf(stderr, "unknown mode %s (%s)\n", mode.c_str(), stackMarker);
  std::_Exit(5);
}
