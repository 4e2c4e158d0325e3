// How a dump is taken. The faulting thread's handler (on an alternate stack, so a
// stack overflow is handled too) saves its registers and the fault, then starts a
// helper child: a raw clone of the process without the C library's fork handlers.
// The child stops every other thread with ptrace, reads registers and memory of the
// frozen process and writes the file, while the handler waits for it. The handler
// then restores the default actions and lets the signal take its course, so the exit
// status and any core file are what the system makes of the original fault.
//
// Everything the handler and the child touch is prepared at install time and kept in
// this file's static state, because a signal handler can reach nothing else. Only
// system calls and memory copies run after the fault: no heap, no stdio, no locks.
//
// A dump is whole or absent: the child removes a file it could not finish (a full disk),
// and names the file it is writing in a page shared with the handler, so that the
// handler removes what a child killed halfway (time limit, file size limit) left.

#include "platform/crash/CrashDump.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "base/Log.h"
#include "base/Paths.h"
#include "platform/crash/CpuContext.h"
#include "platform/crash/DumpPath.h"
#include "platform/crash/LocalTime.h"
#include "platform/crash/MinidumpWriter.h"
#include "platform/crash/ProcessReader.h"

namespace qz4 {
namespace {

using crash::CrashSnapshot;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAltStackBytes = 256 * 1024;
// The helper gives up after this long, so a hung helper never keeps a dead program alive.
constexpr unsigned kHelperSeconds = 60;
// Local offsets are prepared for this many days; longer runs keep the last one.
constexpr int kClockDays = 800;

// Shared between the handler and its helper child (a separate process).
struct HelperReport {
  char unfinished[4096];  // the dump being written, "" when it is whole or gone
};

struct InstallState {
  std::atomic<bool> installed{false};
  char folder[4096] = {};
  char baseName[256] = {};
  bool folderIsProgramFolder = false;
  crash::LocalTimeTable clock;
  crash::SystemSnapshot system;
  std::terminate_handler previousTerminate = nullptr;
  std::atomic<int> handlingTid{0};
  CrashSnapshot snapshot;
  char dumpPath[4096] = {};
  uint64_t maxBytes = kCrashDumpMaxBytes;
  HelperReport* report = nullptr;
};
InstallState g_state;

void Say(const char* text) {
  std::size_t n = crash::TextLength(text);
  while (n > 0) {
    const ssize_t w = write(STDERR_FILENO, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}

void SayLine(const char* a, const char* b) {
  Say(g_state.baseName);
  Say(": ");
  Say(a);
  Say(b);
  Say("\n");
}

// The kernel's own record for rt_sigaction; going past the C library and any
// sanitizer's bookkeeping makes the default action certain.
struct KernelSigaction {
  void* handler;
  unsigned long flags;
  void* restorer;
  uint64_t mask;
};

void RestoreDefaultActions() {
  for (int sig : kSignals) {
    KernelSigaction act{};  // handler 0 is SIG_DFL
    syscall(SYS_rt_sigaction, sig, &act, nullptr, sizeof act.mask);
  }
}

void ExitNow(int code) { syscall(SYS_exit_group, code); }

// Runs in the helper child: choose the file, write it, report.
int WriteDumpFile() {
  const CrashSnapshot& s = g_state.snapshot;
  if (g_state.folder[0] == '\0') return 1;
  if (g_state.folderIsProgramFolder) SayLine("no data folder; the crash dump goes to ", g_state.folder);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const crash::CivilTime when = g_state.clock.Local(now.tv_sec);
  if (!crash::FormatDumpPath(g_state.folder, g_state.baseName, when, g_state.dumpPath, sizeof g_state.dumpPath)) {
    SayLine("crash dump path too long in ", g_state.folder);
    return 1;
  }
  if (!crash::MakeFolderChain(g_state.folder)) return 1;
  // Never follow a link planted under the dump's name, and write only into our own
  // regular file: the folder may be a shared temporary one.
  const int fd = open(g_state.dumpPath, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || ftruncate(fd, 0) != 0 ||
      fchmod(fd, 0600) != 0) {
    if (fd >= 0) close(fd);
    SayLine("crash dump could not be created: ", g_state.dumpPath);
    return 1;
  }
  if (g_state.report) std::memcpy(g_state.report->unfinished, g_state.dumpPath, sizeof g_state.dumpPath);
  const crash::WriteResult r = crash::WriteMinidump(fd, s, g_state.system, g_state.maxBytes);
  const bool closed = close(fd) == 0;
  if (!r.ok || !closed) {
    // A cut-off dump opens in no debugger and keeps a full disk full.
    unlink(g_state.dumpPath);
    if (g_state.report) g_state.report->unfinished[0] = '\0';
    SayLine("crash dump could not be written completely; removed ", g_state.dumpPath);
    return 1;
  }
  if (g_state.report) g_state.report->unfinished[0] = '\0';
  if (r.threadsMissed > 0) SayLine("some threads could not be stopped and are missing from the dump", "");
  SayLine("crash dump written to ", g_state.dumpPath);
  return 0;
}

void RunHelper(int goFd) {
  // Wait until the crashing process allows this child to trace it.
  char go = 0;
  while (read(goFd, &go, 1) < 0 && errno == EINTR) {
  }
  KernelSigaction dfl{};
  syscall(SYS_rt_sigaction, SIGALRM, &dfl, nullptr, sizeof dfl.mask);
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
  alarm(kHelperSeconds);
  ExitNow(WriteDumpFile());
}

void TakeDump() {
  int pipeFds[2] = {-1, -1};
  const bool synced = pipe2(pipeFds, O_CLOEXEC) == 0;
  // A plain copy of the address space, as fork makes, but without the fork handlers
  // of the C library and of any sanitizer, which are not safe here.
  const long child = syscall(SYS_clone, 0L, nullptr, nullptr, nullptr, nullptr);
  if (child == 0) {
    if (synced) close(pipeFds[1]);
    RunHelper(synced ? pipeFds[0] : -1);
  }
  if (synced) close(pipeFds[0]);
  if (child < 0) {
    if (synced) close(pipeFds[1]);
    SayLine("crash dump helper could not be started", "");
    return;
  }
  // Where the system limits ptrace to ancestors, name the helper as allowed.
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);
  if (synced) {
    const char go = 1;
    while (write(pipeFds[1], &go, 1) < 0 && errno == EINTR) {
    }
    close(pipeFds[1]);
  }
  int status = 0;
  while (waitpid(static_cast<pid_t>(child), &status, __WALL) < 0 && errno == EINTR) {
  }
  // The helper died while writing: what it wrote is no dump.
  HelperReport* report = g_state.report;
  if (report && report->unfinished[0] != '\0') {
    report->unfinished[sizeof report->unfinished - 1] = '\0';
    unlink(report->unfinished);
    SayLine("crash dump helper ended before the dump was whole; removed ", report->unfinished);
    report->unfinished[0] = '\0';
  }
}

void OnCrashSignal(int sig, siginfo_t* info, void* ucontext) {
  const int savedErrno = errno;
  const int tid = static_cast<int>(syscall(SYS_gettid));
  int expected = 0;
  if (!g_state.handlingTid.compare_exchange_strong(expected, tid)) {
    if (expected != tid) {
      // Another thread is writing the dump and will end the process; stay out of its way.
      for (;;) pause();
    }
    // A fault inside the writer itself: give up on the dump and die of it.
    RestoreDefaultActions();
    return;
  }
  CrashSnapshot& s = g_state.snapshot;
  s.pid = getpid();
  s.crashTid = tid;
  s.signal = sig;
  s.code = info ? info->si_code : 0;
  s.faultAddress = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
  crash::ContextFromSignal(*static_cast<const ucontext_t*>(ucontext), s.context);
  TakeDump();
  RestoreDefaultActions();
  // A fault recurs by itself when the handler returns; a sent signal (abort, kill) has
  // to be sent again. It stays blocked until the handler returns.
  if (!info || info->si_code <= 0 || sig == SIGABRT) syscall(SYS_tgkill, s.pid, tid, sig);
  errno = savedErrno;
}

void OnTerminate() {
  // The previous handler prints what was thrown; either way abort() follows, and the
  // SIGABRT handler takes the dump with the throwing frames still on the stack.
  if (g_state.previousTerminate) g_state.previousTerminate();
  std::abort();
}

void PrepareSystem() {
  crash::SystemSnapshot& sys = g_state.system;
  sys.info.platformId = crash::kPlatformLinux;
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  sys.info.numberOfProcessors = static_cast<uint8_t>(cpus < 1 ? 1 : (cpus > 255 ? 255 : cpus));
  crash::FillProcessorInfo(sys.info);
  utsname u{};
  if (uname(&u) == 0) {
    std::snprintf(sys.osText, sizeof sys.osText, "Linux %s %s %s", u.release, u.version, u.machine);
    unsigned major = 0, minor = 0, build = 0;
    std::sscanf(u.release, "%u.%u.%u", &major, &minor, &build);
    sys.info.majorVersion = major;
    sys.info.minorVersion = minor;
    sys.info.buildNumber = build;
  }
}

bool SetAlternateStack() {
  void* mem = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return false;
  // The lowest page stays inaccessible, so an overflow of the handler faults cleanly.
  mprotect(mem, 4096, PROT_NONE);
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = kAltStackBytes;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mem, kAltStackBytes);
    return false;
  }
  return true;  // kept for the life of the process
}

bool CopyText(char* dst, std::size_t size, const std::string& text) {
  if (text.size() >= size) return false;
  std::memcpy(dst, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

bool InstallCrashDump(std::optional<std::string_view> folder, uint64_t maxBytes) {
  if (g_state.installed.exchange(true)) return true;
  if (!crash::CpuContextSupported()) {
    QZ4_LOG("crash dumps are not supported on this processor");
    return false;
  }
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string base = n > 0 ? crash::ModuleBaseName(std::string_view(exe, static_cast<std::size_t>(n))) : "";
  if (!CopyText(g_state.baseName, sizeof g_state.baseName, base.empty() ? std::string("lumarek-qz4") : base)) {
    CopyText(g_state.baseName, sizeof g_state.baseName, "lumarek-qz4");
  }
  std::string chosen;
  if (!folder) {
    chosen = TempFolder();
  } else if (folder->empty()) {
    chosen = ProgramFolder();
    g_state.folderIsProgramFolder = true;
  } else {
    chosen = crash::ExpandFolderText(*folder);
  }
  if (chosen.empty() || !CopyText(g_state.folder, sizeof g_state.folder, chosen)) {
    QZ4_LOG("no usable crash dump folder (\"%s\"); crashes will leave no dump", chosen.c_str());
    g_state.folder[0] = '\0';
  }
  g_state.maxBytes = maxBytes;
  void* shared = mmap(nullptr, sizeof(HelperReport), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    QZ4_LOG("no page shared with the crash helper: a helper that dies may leave a partial dump");
  } else {
    g_state.report = static_cast<HelperReport*>(shared);
  }
  g_state.clock.Build(std::time(nullptr) - 86400, kClockDays);
  PrepareSystem();
  if (!SetAlternateStack()) QZ4_LOG("no alternate signal stack: a stack overflow will leave no dump");

  struct sigaction act {};
  act.sa_sigaction = OnCrashSignal;
  act.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&act.sa_mask);
  for (int sig : kSignals) sigaddset(&act.sa_mask, sig);
  bool ok = true;
  for (int sig : kSignals) {
    if (sigaction(sig, &act, nullptr) != 0) {
      QZ4_LOG("sigaction(%d) failed: %s", sig, std::strerror(errno));
      ok = false;
    }
  }
  g_state.previousTerminate = std::set_terminate(OnTerminate);
  return ok;
}

}  // namespace qz4
