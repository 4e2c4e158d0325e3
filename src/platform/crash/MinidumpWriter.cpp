#include "platform/crash/MinidumpWriter.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/crash/EnvScrub.h"
#include "platform/crash/ProcessReader.h"

namespace qz4::crash {
namespace {

constexpr std::size_t kMaxThreads = 1024;
constexpr std::size_t kMaxMappings = 16384;
constexpr std::size_t kMaxRegions = 32768;
constexpr std::size_t kMaxModules = 2048;
constexpr std::size_t kMapsBytes = 4u << 20;
// Every location in the file is a 32-bit offset, so memory stops well before 4 GiB.
constexpr uint64_t kMemoryBudget = 3ull << 30;
// Below the stack pointer the x86-64 ABI lets a function keep 128 bytes.
constexpr uint64_t kRedZone = 128;
// A stack pointer just below its mapping (a stack overflow) still belongs to it.
constexpr uint64_t kOverflowSlack = 64 * 1024;
// A /proc file copied into a stream stops here (a maps file of 16384 mappings fits).
constexpr std::size_t kMaxProcFileBytes = 4u << 20;
constexpr std::size_t kNoMapping = ~std::size_t{0};

struct ThreadEntry {
  pid_t tid;
  bool attached;
  uint64_t sp;
  uint32_t contextRva;
  alignas(16) uint8_t context[kMaxContextSize];
};

struct Region {
  uint64_t start, size;
  uint32_t rva;
};

struct ModuleEntry {
  uint64_t base, size;
  const char* path;
  uint8_t buildId[64];
  uint32_t buildIdLength;
};

// All working memory lives here, not on the (alternate) stack and not on the heap.
struct Work {
  ThreadEntry threads[kMaxThreads];
  std::size_t threadCount;
  Mapping mappings[kMaxMappings];
  std::size_t mappingCount;
  Region regions[kMaxRegions];
  std::size_t regionCount;
  ModuleEntry modules[kMaxModules];
  std::size_t moduleCount;
  char maps[kMapsBytes];
  uint64_t pagemap[4096];
  uint8_t chunk[256 * 1024];
  uint8_t out[64 * 1024];
  uint32_t moduleNameRva[kMaxModules];
  LocationDescriptor moduleCv[kMaxModules];
  Directory directory[16];
  uint32_t streams;
  std::size_t crashStack;  // the mapping that holds the faulting thread's stack
  EnvironmentScrubber environment;
};
// Constant-initialised: all zero, so it costs nothing until a crash touches it.
constinit Work g_work{};

// Buffered output that tracks the file offset of everything it writes.
class DumpFile {
 public:
  explicit DumpFile(int fd) : m_fd(fd) {}
  uint32_t Tell() const { return static_cast<uint32_t>(m_pos + m_used); }
  bool Failed() const { return m_failed; }
  void Write(const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
      if (m_used == sizeof g_work.out) Flush();
      std::size_t n = sizeof g_work.out - m_used;
      if (n > size) n = size;
      std::memcpy(g_work.out + m_used, p, n);
      m_used += n;
      p += n;
      size -= n;
    }
  }
  void Align4() {
    static const uint8_t zeros[4] = {};
    if (Tell() % 4) Write(zeros, 4 - Tell() % 4);
  }
  void Flush() {
    std::size_t done = 0;
    while (done < m_used && !m_failed) {
      const ssize_t n = write(m_fd, g_work.out + done, m_used - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        m_failed = true;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    m_pos += m_used;
    m_used = 0;
  }
  void WriteAt(uint64_t offset, const void* data, std::size_t size) {
    Flush();
    if (pwrite(m_fd, data, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size)) m_failed = true;
  }

 private:
  int m_fd;
  uint64_t m_pos = 0;
  std::size_t m_used = 0;
  bool m_failed = false;
};

void AddStream(uint32_t type, uint32_t rva, uint32_t size) {
  if (g_work.streams < sizeof g_work.directory / sizeof g_work.directory[0]) {
    g_work.directory[g_work.streams++] = Directory{type, LocationDescriptor{size, rva}};
  }
}

bool AttachThread(pid_t tid) {
  if (ptrace(PTRACE_ATTACH, tid, nullptr, nullptr) != 0) return false;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(tid, &status, __WALL);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || !WIFSTOPPED(status)) return false;
    return true;
  }
}

bool KnownThread(pid_t tid) {
  for (std::size_t i = 0; i < g_work.threadCount; ++i) {
    if (g_work.threads[i].tid == tid) return true;
  }
  return false;
}

// Stops and reads every thread. A second pass catches threads started meanwhile.
void CollectThreads(const CrashSnapshot& crash, WriteResult& result) {
  ThreadEntry& first = g_work.threads[0];
  first.tid = crash.crashTid;
  first.attached = false;
  std::memcpy(first.context, crash.context, sizeof first.context);
  first.sp = ContextStackPointer(first.context);
  g_work.threadCount = 1;
  pid_t tids[kMaxThreads];
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t n = ListThreads(crash.pid, tids, kMaxThreads);
    for (std::size_t i = 0; i < n && g_work.threadCount < kMaxThreads; ++i) {
      if (KnownThread(tids[i])) continue;
      ThreadEntry& t = g_work.threads[g_work.threadCount];
      t.tid = tids[i];
      t.attached = AttachThread(t.tid);
      if (!t.attached || !ContextFromStoppedThread(t.tid, t.context)) {
        if (t.attached) ptrace(PTRACE_DETACH, t.tid, nullptr, nullptr);
        // Failures of the first pass get a second try. A thread that ended between
        // listing and attaching is simply gone.
        char path[64];
        ProcPath(t.tid, "", path, sizeof path);
        if (pass == 1 && access(path, F_OK) == 0) ++result.threadsMissed;
        continue;
      }
      t.sp = ContextStackPointer(t.context);
      ++g_work.threadCount;
    }
  }
}

void ReleaseThreads() {
  for (std::size_t i = 0; i < g_work.threadCount; ++i) {
    if (g_work.threads[i].attached) ptrace(PTRACE_DETACH, g_work.threads[i].tid, nullptr, nullptr);
  }
}

// Marks the part of each thread's stack mapping that is kept: from just below the
// stack pointer to the top of the mapping.
void MarkStacks() {
  g_work.crashStack = kNoMapping;
  for (std::size_t t = 0; t < g_work.threadCount; ++t) {
    const uint64_t sp = g_work.threads[t].sp;
    Mapping* best = nullptr;
    for (std::size_t i = 0; i < g_work.mappingCount; ++i) {
      Mapping& m = g_work.mappings[i];
      if (!m.readable) continue;
      if (sp >= m.start && sp < m.end) {
        best = &m;
        break;
      }
      if (m.start > sp && m.start - sp <= kOverflowSlack && (!best || m.start < best->start)) best = &m;
    }
    if (!best) continue;
    uint64_t from = sp > kRedZone ? sp - kRedZone : 0;
    if (from < best->start) from = best->start;
    from &= ~uint64_t{15};
    if (best->stackFrom == 0 || from < best->stackFrom) best->stackFrom = from;
    if (t == 0) g_work.crashStack = static_cast<std::size_t>(best - g_work.mappings);
  }
}

bool IsAnonymous(const Mapping& m) { return m.path[0] == '\0' || m.path[0] == '['; }

bool WantedMapping(const Mapping& m) {
  if (!m.readable) return false;
  if (m.stackFrom) return true;
  if (!m.writable || m.end - m.start > kMaxMappingBytes) return false;
  // Device memory may change state when read; the vsyscall page is not real memory.
  return !StartsWith(m.path, "/dev/") && !StartsWith(m.path, "[vsyscall]") && !StartsWith(m.path, "[vvar]");
}

void AddRegion(uint64_t start, uint64_t size) {
  if (g_work.regionCount < kMaxRegions) g_work.regions[g_work.regionCount++] = Region{start, size, 0};
}

// Anonymous memory never touched reads as zeros and is left out; the page map says
// which pages are in memory or swapped out.
void AddTouchedRuns(int pagemapFd, uint64_t start, uint64_t end) {
  uint64_t runStart = 0;
  bool inRun = false;
  for (uint64_t page = start; page < end;) {
    std::size_t want = static_cast<std::size_t>((end - page) / kPage);
    if (want > sizeof g_work.pagemap / sizeof g_work.pagemap[0])
      want = sizeof g_work.pagemap / sizeof g_work.pagemap[0];
    const ssize_t n = pread(pagemapFd, g_work.pagemap, want * 8, static_cast<off_t>(page / kPage * 8));
    if (n <= 0) {
      // No page map: keep the rest whole.
      if (!inRun) runStart = page;
      AddRegion(runStart, end - runStart);
      return;
    }
    const std::size_t got = static_cast<std::size_t>(n) / 8;
    for (std::size_t i = 0; i < got; ++i, page += kPage) {
      const bool touched = (g_work.pagemap[i] >> 62) & 3;  // present or swapped
      if (touched && !inRun) {
        runStart = page;
        inRun = true;
      } else if (!touched && inRun) {
        AddRegion(runStart, page - runStart);
        inRun = false;
      }
    }
  }
  if (inRun) AddRegion(runStart, end - runStart);
}

void PlanRegions(pid_t pid) {
  char path[64];
  ProcPath(pid, "pagemap", path, sizeof path);
  const int pagemapFd = open(path, O_RDONLY | O_CLOEXEC);
  // The faulting thread's stack, then the other stacks, then the rest: a dump cut at its
  // size limit keeps what a backtrace needs.
  if (g_work.crashStack != kNoMapping) {
    const Mapping& m = g_work.mappings[g_work.crashStack];
    AddRegion(m.stackFrom, m.end - m.stackFrom);
  }
  for (int stacks = 1; stacks >= 0; --stacks) {
    for (std::size_t i = 0; i < g_work.mappingCount; ++i) {
      const Mapping& m = g_work.mappings[i];
      if (i == g_work.crashStack || !WantedMapping(m) || (m.stackFrom != 0) != (stacks == 1)) continue;
      if (m.stackFrom) {
        AddRegion(m.stackFrom, m.end - m.stackFrom);
      } else if (pagemapFd >= 0 && IsAnonymous(m) && g_work.regionCount + 64 < kMaxRegions) {
        AddTouchedRuns(pagemapFd, m.start, m.end);
      } else {
        AddRegion(m.start, m.end - m.start);
      }
    }
  }
  if (pagemapFd >= 0) close(pagemapFd);
}

// Takes [from, to) out of every planned region, splitting a region that spans it.
void CutOut(uint64_t from, uint64_t to) {
  if (from >= to) return;
  for (std::size_t i = 0; i < g_work.regionCount; ++i) {
    Region& r = g_work.regions[i];
    const uint64_t end = r.start + r.size;
    if (to <= r.start || from >= end) continue;
    if (from > r.start && to < end && g_work.regionCount < kMaxRegions) {
      // Keep the order (stacks first): the upper part goes right after the lower one.
      std::memmove(&g_work.regions[i + 2], &g_work.regions[i + 1], (g_work.regionCount - i - 1) * sizeof(Region));
      ++g_work.regionCount;
      g_work.regions[i + 1] = Region{to, end - to, 0};
      r.size = from - r.start;
      ++i;
    } else if (from > r.start) {
      r.size = from - r.start;
    } else {
      r.size = to < end ? end - to : 0;
      r.start = to < end ? to : end;
    }
  }
}

// The strings of the command line and the environment at the top of the main thread's
// stack are left out: they may hold secrets (tokens, passwords in arguments).
void CutOutArgumentsAndEnvironment(pid_t pid) {
  char path[64];
  char stat[4096];
  ProcPath(pid, "stat", path, sizeof path);
  ArgEnvArea area;
  if (ReadWholeFile(path, stat, sizeof stat) <= 0 || !ParseArgEnvArea(stat, area)) return;
  CutOut(area.argStart, area.argEnd);
  CutOut(area.envStart, area.envEnd);
}

// Writes the planned regions in order until `budget` bytes are written; the region that
// crosses the budget keeps its start (for a stack: the newest frames).
void WriteMemory(DumpFile& file, pid_t pid, uint64_t budget, WriteResult& result) {
  uint64_t total = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < g_work.regionCount && !file.Failed(); ++i) {
    Region r = g_work.regions[i];
    if (r.size > budget - total) r.size = (budget - total) & ~uint64_t{15};
    if (r.size == 0) continue;
    r.rva = file.Tell();
    for (uint64_t done = 0; done < r.size;) {
      std::size_t n = sizeof g_work.chunk;
      if (n > r.size - done) n = static_cast<std::size_t>(r.size - done);
      ReadRemote(pid, r.start + done, g_work.chunk, n);
      result.scrubbedBytes += g_work.environment.Scrub(pid, r.start + done, g_work.chunk, n);
      file.Write(g_work.chunk, n);
      done += n;
    }
    total += r.size;
    g_work.regions[kept++] = r;
  }
  g_work.regionCount = kept;
  result.memoryBytes = total;
  file.Align4();
  const uint32_t rva = file.Tell();
  const uint32_t count = static_cast<uint32_t>(kept);
  file.Write(&count, sizeof count);
  for (std::size_t i = 0; i < kept; ++i) {
    const Region& r = g_work.regions[i];
    const MemoryDescriptor d{r.start, LocationDescriptor{static_cast<uint32_t>(r.size), r.rva}};
    file.Write(&d, sizeof d);
  }
  AddStream(kMemoryListStream, rva, file.Tell() - rva);
}

MemoryDescriptor StackOf(uint64_t sp) {
  const uint64_t from = sp > kRedZone ? (sp - kRedZone) & ~uint64_t{15} : 0;
  for (std::size_t i = 0; i < g_work.regionCount; ++i) {
    const Region& r = g_work.regions[i];
    const uint64_t end = r.start + r.size;
    // The region that holds the stack pointer (or the red zone below it), or the one just
    // above it after an overflow: a pointer at the very bottom of its mapping is either.
    if ((sp >= r.start && sp < end) || (from >= r.start && from < end) ||
        (sp < r.start && r.start - sp <= kOverflowSlack)) {
      const uint64_t start = from > r.start ? from : r.start;
      return MemoryDescriptor{start, LocationDescriptor{static_cast<uint32_t>(end - start),
                                                        static_cast<uint32_t>(r.rva + (start - r.start))}};
    }
  }
  return MemoryDescriptor{};
}

void WriteContexts(DumpFile& file) {
  for (std::size_t i = 0; i < g_work.threadCount; ++i) {
    g_work.threads[i].contextRva = file.Tell();
    file.Write(g_work.threads[i].context, CpuContextSize());
  }
}

// After the memory: each thread's stack points into it.
void WriteThreadList(DumpFile& file, WriteResult& result) {
  const std::size_t contextSize = CpuContextSize();
  file.Align4();
  const uint32_t rva = file.Tell();
  const uint32_t count = static_cast<uint32_t>(g_work.threadCount);
  file.Write(&count, sizeof count);
  for (std::size_t i = 0; i < g_work.threadCount; ++i) {
    const ThreadEntry& t = g_work.threads[i];
    Thread rec{};
    rec.threadId = static_cast<uint32_t>(t.tid);
    rec.stack = StackOf(t.sp);
    rec.threadContext = LocationDescriptor{static_cast<uint32_t>(contextSize), t.contextRva};
    file.Write(&rec, sizeof rec);
  }
  AddStream(kThreadListStream, rva, file.Tell() - rva);
  result.threads = count;
}

// The build id from the module's notes, read out of the mapped image.
void ReadBuildId(pid_t pid, ModuleEntry& mod) {
  Elf64_Ehdr eh;
  if (ReadRemote(pid, mod.base, &eh, sizeof eh) != sizeof eh) return;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return;
  if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 || eh.e_phnum > 64) return;
  Elf64_Phdr ph[64];
  const std::size_t phBytes = eh.e_phnum * sizeof(Elf64_Phdr);
  if (ReadRemote(pid, mod.base + eh.e_phoff, ph, phBytes) != phBytes) return;
  uint64_t lowest = ~uint64_t{0};
  for (std::size_t i = 0; i < eh.e_phnum; ++i) {
    if (ph[i].p_type == PT_LOAD && ph[i].p_vaddr < lowest) lowest = ph[i].p_vaddr;
  }
  if (lowest == ~uint64_t{0}) return;
  const uint64_t bias = eh.e_type == ET_DYN ? mod.base - (lowest & ~(kPage - 1)) : 0;
  for (std::size_t i = 0; i < eh.e_phnum; ++i) {
    if (ph[i].p_type != PT_NOTE) continue;
    uint8_t notes[2048];
    const std::size_t size = ph[i].p_filesz < sizeof notes ? ph[i].p_filesz : sizeof notes;
    if (ReadRemote(pid, bias + ph[i].p_vaddr, notes, size) != size) continue;
    for (std::size_t pos = 0; pos + sizeof(Elf64_Nhdr) <= size;) {
      Elf64_Nhdr nh;
      std::memcpy(&nh, notes + pos, sizeof nh);
      const std::size_t name = pos + sizeof nh;
      const std::size_t desc = name + ((nh.n_namesz + 3) & ~3u);
      const std::size_t next = desc + ((nh.n_descsz + 3) & ~3u);
      if (next > size) break;
      if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && std::memcmp(notes + name, "GNU", 4) == 0 &&
          nh.n_descsz > 0 && nh.n_descsz <= sizeof mod.buildId) {
        std::memcpy(mod.buildId, notes + desc, nh.n_descsz);
        mod.buildIdLength = nh.n_descsz;
        return;
      }
      pos = next;
    }
  }
}

// A module is a file mapped from offset 0 that starts with an ELF header; it spans its
// later mappings of the same file, with the gaps the loader leaves between them.
void CollectModules(pid_t pid) {
  g_work.moduleCount = 0;
  for (std::size_t i = 0; i < g_work.mappingCount && g_work.moduleCount < kMaxModules; ++i) {
    const Mapping& m = g_work.mappings[i];
    if (m.offset != 0 || m.path[0] != '/' || !m.readable || StartsWith(m.path, "/dev/")) continue;
    uint8_t magic[SELFMAG];
    if (ReadRemote(pid, m.start, magic, sizeof magic) != sizeof magic || std::memcmp(magic, ELFMAG, SELFMAG) != 0) {
      continue;
    }
    uint64_t end = m.end;
    for (std::size_t j = i + 1; j < g_work.mappingCount; ++j) {
      const Mapping& n = g_work.mappings[j];
      if (n.inode == m.inode && n.devMajor == m.devMajor && n.devMinor == m.devMinor && n.offset != 0) {
        end = n.end;
      } else if (n.path[0] != '\0') {
        break;
      }
    }
    ModuleEntry& mod = g_work.modules[g_work.moduleCount++];
    mod.base = m.start;
    mod.size = end - m.start;
    mod.path = m.path;
    mod.buildIdLength = 0;
    ReadBuildId(pid, mod);
  }
}

// A dump string: byte length, then UTF-16 text and a terminating zero unit.
uint32_t WriteString(DumpFile& file, const char* utf8) {
  file.Align4();
  const uint32_t rva = file.Tell();
  // Count units first: the length comes before the text.
  uint32_t units = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      const uint32_t bytes = units * 2;
      file.Write(&bytes, sizeof bytes);
    }
    const auto* p = reinterpret_cast<const uint8_t*>(utf8);
    while (*p) {
      uint32_t cp = 0xFFFD;
      int extra = 0;
      if (*p < 0x80) {
        cp = *p;
      } else if ((*p & 0xE0) == 0xC0) {
        cp = *p & 0x1F, extra = 1;
      } else if ((*p & 0xF0) == 0xE0) {
        cp = *p & 0x0F, extra = 2;
      } else if ((*p & 0xF8) == 0xF0) {
        cp = *p & 0x07, extra = 3;
      }
      ++p;
      for (int k = 0; k < extra; ++k) {
        if ((*p & 0xC0) != 0x80) {
          cp = 0xFFFD;
          break;
        }
        cp = (cp << 6) | (*p++ & 0x3F);
      }
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      uint16_t u[2];
      int count = 1;
      if (cp >= 0x10000) {
        u[0] = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
        u[1] = static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        count = 2;
      } else {
        u[0] = static_cast<uint16_t>(cp);
      }
      if (pass == 0) {
        units += static_cast<uint32_t>(count);
      } else {
        file.Write(u, static_cast<std::size_t>(count) * 2);
      }
    }
  }
  const uint16_t zero = 0;
  file.Write(&zero, sizeof zero);
  return rva;
}

void WriteModules(DumpFile& file, WriteResult& result) {
  uint32_t* nameRva = g_work.moduleNameRva;
  LocationDescriptor* cv = g_work.moduleCv;
  for (std::size_t i = 0; i < g_work.moduleCount; ++i) {
    const ModuleEntry& mod = g_work.modules[i];
    nameRva[i] = WriteString(file, mod.path);
    cv[i] = LocationDescriptor{0, 0};
    if (mod.buildIdLength) {
      file.Align4();
      cv[i].rva = file.Tell();
      const uint32_t signature = kCvSignatureElfBuildId;
      file.Write(&signature, sizeof signature);
      file.Write(mod.buildId, mod.buildIdLength);
      cv[i].dataSize = static_cast<uint32_t>(sizeof signature + mod.buildIdLength);
    }
  }
  file.Align4();
  const uint32_t rva = file.Tell();
  const uint32_t count = static_cast<uint32_t>(g_work.moduleCount);
  file.Write(&count, sizeof count);
  for (std::size_t i = 0; i < g_work.moduleCount; ++i) {
    Module rec{};
    rec.baseOfImage = g_work.modules[i].base;
    rec.sizeOfImage = static_cast<uint32_t>(g_work.modules[i].size);
    rec.moduleNameRva = nameRva[i];
    rec.cvRecord = cv[i];
    file.Write(&rec, sizeof rec);
  }
  AddStream(kModuleListStream, rva, file.Tell() - rva);
  result.modules = count;
}

void WriteException(DumpFile& file, const CrashSnapshot& crash) {
  ExceptionStream rec{};
  rec.threadId = static_cast<uint32_t>(crash.crashTid);
  // On Linux the code is the signal and the flags its si_code.
  rec.exceptionRecord.exceptionCode = static_cast<uint32_t>(crash.signal);
  rec.exceptionRecord.exceptionFlags = static_cast<uint32_t>(crash.code);
  rec.exceptionRecord.exceptionAddress = crash.faultAddress;
  rec.threadContext = LocationDescriptor{static_cast<uint32_t>(CpuContextSize()), g_work.threads[0].contextRva};
  file.Align4();
  const uint32_t rva = file.Tell();
  file.Write(&rec, sizeof rec);
  AddStream(kExceptionStream, rva, sizeof rec);
}

void WriteSystem(DumpFile& file, const CrashSnapshot& crash, const SystemSnapshot& system) {
  SystemInfo info = system.info;
  info.csdVersionRva = WriteString(file, system.osText);
  file.Align4();
  uint32_t rva = file.Tell();
  file.Write(&info, sizeof info);
  AddStream(kSystemInfoStream, rva, sizeof info);
  MiscInfo misc{};
  misc.sizeOfInfo = sizeof misc;
  misc.flags1 = kMiscInfoProcessId;
  misc.processId = static_cast<uint32_t>(crash.pid);
  rva = file.Tell();
  file.Write(&misc, sizeof misc);
  AddStream(kMiscInfoStream, rva, sizeof misc);
}

// A /proc file of the process, copied byte for byte into its own stream (up to
// kMaxProcFileBytes). With `firstStringOnly`, up to its first NUL: of the command line,
// the program alone, without the arguments.
void CopyProcFile(DumpFile& file, pid_t pid, const char* name, uint32_t type, bool firstStringOnly = false) {
  char path[64];
  ProcPath(pid, name, path, sizeof path);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  file.Align4();
  const uint32_t rva = file.Tell();
  for (std::size_t copied = 0; copied < kMaxProcFileBytes;) {
    std::size_t want =
        kMaxProcFileBytes - copied < sizeof g_work.chunk ? kMaxProcFileBytes - copied : sizeof g_work.chunk;
    const ssize_t n = read(fd, g_work.chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::size_t keep = static_cast<std::size_t>(n);
    const void* nul = firstStringOnly ? std::memchr(g_work.chunk, '\0', keep) : nullptr;
    if (nul) keep = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - g_work.chunk) + 1;
    file.Write(g_work.chunk, keep);
    copied += keep;
    if (nul) break;
  }
  close(fd);
  AddStream(type, rva, file.Tell() - rva);
}

}  // namespace

WriteResult WriteMinidump(int fd, const CrashSnapshot& crash, const SystemSnapshot& system, uint64_t maxBytes) {
  WriteResult result;
  g_work.threadCount = g_work.mappingCount = g_work.regionCount = g_work.moduleCount = 0;
  g_work.streams = 0;
  CollectThreads(crash, result);

  char path[64];
  ProcPath(crash.pid, "maps", path, sizeof path);
  const long mapsLength = ReadWholeFile(path, g_work.maps, sizeof g_work.maps);
  if (mapsLength > 0) {
    g_work.mappingCount = ParseMaps(g_work.maps, static_cast<std::size_t>(mapsLength), g_work.mappings, kMaxMappings);
  }
  MarkStacks();
  PlanRegions(crash.pid);
  CutOutArgumentsAndEnvironment(crash.pid);
  CollectModules(crash.pid);
  g_work.environment.LoadFromProcess(crash.pid);

  // Everything but the memory first; the memory then gets what is left of `maxBytes`.
  DumpFile file(fd);
  Header header{};
  file.Write(&header, sizeof header);
  WriteContexts(file);
  WriteModules(file, result);
  WriteException(file, crash);
  WriteSystem(file, crash, system);
  CopyProcFile(file, crash.pid, "maps", kLinuxMaps);
  CopyProcFile(file, crash.pid, "status", kLinuxProcStatus);
  CopyProcFile(file, crash.pid, "cmdline", kLinuxCmdLine, true);
  CopyProcFile(file, crash.pid, "auxv", kLinuxAuxv);
  const uint64_t tail = 3 * 4 + sizeof(uint32_t) + g_work.regionCount * sizeof(MemoryDescriptor) + sizeof(uint32_t) +
                        g_work.threadCount * sizeof(Thread) + sizeof g_work.directory;
  uint64_t budget = maxBytes > file.Tell() + tail ? maxBytes - file.Tell() - tail : 0;
  if (budget > kMemoryBudget) budget = kMemoryBudget;
  WriteMemory(file, crash.pid, budget, result);
  WriteThreadList(file, result);
  ReleaseThreads();

  file.Align4();
  header.signature = kMinidumpSignature;
  header.version = kMinidumpVersion;
  header.numberOfStreams = g_work.streams;
  header.streamDirectoryRva = file.Tell();
  file.Write(g_work.directory, g_work.streams * sizeof(Directory));
  file.WriteAt(0, &header, sizeof header);
  result.ok = !file.Failed();
  return result;
}

}  // namespace qz4::crash
