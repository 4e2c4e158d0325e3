// Time from a crash to the end of the process, and the size of the dump, for a process
// with a given amount of touched heap and number of threads.
//   qz4-crash-bench [heap MiB, default 64] [threads, default 8] [runs, default 5] [limit MiB, default the program's]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "platform/crash/CrashDump.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Forks one child per run; the child installs the dump handler, fills its heap, parks its threads,
// sends a clock reading through a pipe and then stores to this bad address. The parent reads that
// time, waits for the child to end and takes the difference, which works because both processes
// read the same steady clock. The folder is emptied before each run, so the size printed belongs
// to the last one. The address is volatile so that the compiler cannot reason about the faulting
// store.
volatile uintptr_t g_badAddress = 16;

[[noreturn]] void CrashingChild(const fs::path& folder, int heapMiB, int threads, uint64_t limit, int ready) {
  qz4::InstallCrashDump(folder.string(), limit);
  std::vector<std::unique_ptr<char[]>> heap;
  for (int i = 0; i < heapMiB; ++i) {
    heap.push_back(std::make_unique<char[]>(1 << 20));
    // Writing each block makes its pages resident; memory that is only reserved would not count as
    // touched heap.
    std::memset(heap.back().get(), i + 1, 1 << 20);
  }
  for (int i = 0; i < threads; ++i) {
    std::thread([] {
      // pause returns after a signal handler has run, so the loop puts the thread back to sleep.
      for (;;) pause();
    }).detach();
  }
  // Gives the detached threads time to start and reach pause before the crash.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int64_t now = Clock::now().time_since_epoch().count();
  if (write(ready, &now, sizeof now) != sizeof now) std::_Exit(1);
  *reinterpret_cast<volatile int*>(g_badAddress) = 1;
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const int heapMiB = argc > 1 ? std::atoi(argv[1]) : 64;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  const uint64_t limit = argc > 4 ? std::strtoull(argv[4], nullptr, 10) << 20 : qz4::kCrashDumpMaxBytes;
  const fs::path folder = fs::temp_directory_path() / ("qz4-crash-bench-" + std::to_string(getpid()));
  std::vector<double> ms;
  uintmax_t size = 0;
  for (int run = 0; run < runs; ++run) {
    fs::remove_all(folder);
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t pid = fork();
    if (pid == 0) {
      // A zero core limit keeps the kernel from writing an ordinary core file, which would add to
      // the measured time.
      rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);
      close(fds[0]);
      if (!freopen("/dev/null", "w", stderr)) std::_Exit(1);
      CrashingChild(folder, heapMiB, threads, limit, fds[1]);
    }
    // With the parent's copy of the write end closed, the read below sees end of file if the child
    // dies before sending its time, instead of blocking.
    close(fds[1]);
    int64_t start = 0;
    const bool gotStart = read(fds[0], &start, sizeof start) == sizeof start;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const int64_t end = Clock::now().time_since_epoch().count();
    if (!gotStart || !fs::exists(folder)) return 1;
    for (const auto& e : fs::directory_iterator(folder)) size = e.file_size();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::duration(end - start)).count());
  }
  fs::remove_all(folder);
  std::sort(ms.begin(), ms.end());
  std::printf(
      "heap %d MiB, %d threads, limit %.0f MiB: crash to exit %.1f ms (median of %d, best %.1f), dump %.1f MiB\n",
      heapMiB, threads, static_cast<double>(limit) / (1 << 20), ms[ms.size() / 2], runs, ms.front(),
      static_cast<double>(size) / (1 << 20));
  return 0;
}
