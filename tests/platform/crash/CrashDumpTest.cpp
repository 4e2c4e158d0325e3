// A child program crashes on purpose; its dump must be where and how the user expects,
// hold the right streams and memory, and open in lldb with every thread and the
// crashing function in the backtrace.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "RunCommand.h"
#include "platform/crash/CrashDump.h"
#include "platform/crash/MinidumpFormat.h"

namespace qz4 {
namespace {

namespace fs = std::filesystem;

struct ChildRun {
  int termSignal = 0;  // 0 if the child did not die of a signal
  std::string out, err;
  std::string startStamp, endStamp;  // local time around the run, as in the file name
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// How often `needle` occurs in `hay`.
std::size_t Count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

std::string LocalStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

// More for one run of the child: arguments after MODE FOLDER, and a file size limit
// (a disk that fills up), with or without the signal that the limit sends.
struct RunExtras {
  std::vector<std::string> args;
  rlim_t fileSizeLimit = RLIM_INFINITY;
  bool ignoreFileSizeSignal = false;
};

class CrashDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() / ("qz4-crash-" + std::to_string(getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_root);
    fs::create_directories(m_root);
    m_readonly = m_root / "pack.bin";
    std::string page(4096, '\0');
    page.replace(0, 19, "QZ4-READONLY-MARKER");
    std::ofstream(m_readonly, std::ios::binary) << page;
  }
  void TearDown() override { fs::remove_all(m_root); }

  // Runs `program` with no core file and a 1 MiB stack, so the overflow case stays short.
  ChildRun Run(const std::string& program, const std::string& mode, const std::string& folder,
               const std::map<std::string, std::string>& env = {}, const RunExtras& extras = {}) {
    ChildRun r;
    const fs::path outFile = m_root / "out.txt", errFile = m_root / "err.txt";
    r.startStamp = LocalStamp();
    const pid_t pid = fork();
    if (pid == 0) {
      rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);
      rlimit stack{1 << 20, 1 << 20};
      setrlimit(RLIMIT_STACK, &stack);
      setenv("QZ4_CRASH_READONLY", m_readonly.c_str(), 1);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      if (!freopen(outFile.c_str(), "w", stdout) || !freopen(errFile.c_str(), "w", stderr)) _exit(100);
      rlimit fileSize{extras.fileSizeLimit, extras.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(102);
      if (extras.ignoreFileSizeSignal) signal(SIGXFSZ, SIG_IGN);
      std::vector<const char*> argv{program.c_str(), mode.c_str(), folder.c_str()};
      for (const std::string& a : extras.args) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      execv(program.c_str(), const_cast<char* const*>(argv.data()));
      _exit(101);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.endStamp = LocalStamp();
    if (WIFSIGNALED(status)) r.termSignal = WTERMSIG(status);
    r.out = ReadFile(outFile);
    r.err = ReadFile(errFile);
    return r;
  }

  // The one dump in `folder`, checked for its name, time and mode.
  fs::path SingleDump(const fs::path& folder, const ChildRun& run, const std::string& base = "qz4-crashtest") {
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().extension() == ".dmp") dumps.push_back(e.path());
    }
    EXPECT_EQ(dumps.size(), 1u) << run.err;
    if (dumps.empty()) return {};
    const std::string name = dumps[0].filename().string();
    std::smatch m;
    EXPECT_TRUE(std::regex_match(name, m, std::regex(base + "_([0-9]{14})\\.dmp"))) << name;
    if (m.size() == 2) {
      EXPECT_GE(m[1].str(), run.startStamp);
      EXPECT_LE(m[1].str(), run.endStamp);
    }
    struct stat st {};
    EXPECT_EQ(stat(dumps[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(run.err.find("crash dump written to " + dumps[0].string()), std::string::npos) << run.err;
    return dumps[0];
  }

  fs::path m_root, m_readonly;
};

std::vector<std::string> Tids(const std::string& out) {
  std::vector<std::string> tids;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("tid ", 0) == 0) tids.push_back(line.substr(4));
  }
  return tids;
}

// The streams of a dump by type, as (offset, size) into its bytes.
using StreamMap = std::map<uint32_t, std::pair<uint32_t, uint32_t>>;
StreamMap Streams(const std::string& dump) {
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> streams;
  crash::Header h{};
  if (dump.size() < sizeof h) return streams;
  std::memcpy(&h, dump.data(), sizeof h);
  if (h.signature != crash::kMinidumpSignature) return streams;
  for (uint32_t i = 0; i < h.numberOfStreams; ++i) {
    crash::Directory d{};
    const std::size_t at = h.streamDirectoryRva + i * sizeof d;
    if (at + sizeof d > dump.size()) break;
    std::memcpy(&d, dump.data() + at, sizeof d);
    streams[d.streamType] = {d.location.rva, d.location.dataSize};
  }
  return streams;
}

// The bytes of the stack the thread list gives thread `tid`, "" if it has none.
std::string StackBytes(const std::string& dump, const StreamMap& streams, const std::string& tid) {
  if (!streams.count(crash::kThreadListStream)) return {};
  const uint32_t at = streams.at(crash::kThreadListStream).first;
  uint32_t count = 0;
  std::memcpy(&count, dump.data() + at, sizeof count);
  for (uint32_t i = 0; i < count; ++i) {
    crash::Thread t{};
    const std::size_t pos = at + sizeof count + i * sizeof t;
    if (pos + sizeof t > dump.size()) break;
    std::memcpy(&t, dump.data() + pos, sizeof t);
    if (std::to_string(t.threadId) != tid) continue;
    if (static_cast<uint64_t>(t.stack.memory.rva) + t.stack.memory.dataSize > dump.size()) return {};
    return dump.substr(t.stack.memory.rva, t.stack.memory.dataSize);
  }
  return {};
}

struct LldbView {
  std::string text;       // thread list and backtrace of one dump
  std::string backtrace;  // of the thread lldb stops in
};

// Opens every dump in one lldb run, which costs far less than one run each.
std::vector<LldbView> OpenInLldb(const std::vector<fs::path>& dumps) {
  std::string command = "timeout 300 lldb --batch --no-lldbinit";
  for (const fs::path& d : dumps) {
    command += " -o 'target create --core " + d.string() + "' -o 'thread list' -o 'bt 16'";
  }
  const CommandOutcome r = RunCommand(command + " 2>&1");
  std::vector<LldbView> views;
  for (std::size_t i = 0; i < dumps.size(); ++i) {
    const std::string marker = "(lldb) target create --core " + dumps[i].string();
    const std::size_t from = r.out.find(marker);
    const std::size_t to =
        i + 1 < dumps.size() ? r.out.find("(lldb) target create --core " + dumps[i + 1].string()) : std::string::npos;
    LldbView v;
    if (from != std::string::npos) v.text = r.out.substr(from, to == std::string::npos ? to : to - from);
    const std::size_t bt = v.text.find("(lldb) bt 16");
    if (bt != std::string::npos) v.backtrace = v.text.substr(bt);
    views.push_back(v);
  }
  return views;
}

struct CrashCase {
  const char* mode;
  int signal;
  const char* signalName;  // as lldb names the stop reason
  const char* function;    // must appear in the crashing thread's backtrace
  std::size_t threads;     // threads the child reports: main, two idle, and a crashing worker
};

TEST_F(CrashDumpTest, EveryKindOfCrashLeavesADumpThatLldbOpens) {
  const CrashCase cases[] = {
      {"write", SIGSEGV, "SIGSEGV", "CrashByWrite", 3},       {"abort", SIGABRT, "SIGABRT", "CrashByAbort", 3},
      {"overflow", SIGSEGV, "SIGSEGV", "CrashByOverflow", 3}, {"thread", SIGSEGV, "SIGSEGV", "CrashOnWorkerThread", 4},
      {"throw", SIGABRT, "SIGABRT", "CrashByThrow", 3},       {"trap", SIGILL, "SIGILL", "CrashByTrap", 3},
      {"bus", SIGBUS, "SIGBUS", "CrashByBusError", 3},        {"divide", SIGFPE, "SIGFPE", "CrashByDivision", 3},
  };

  std::vector<fs::path> dumps;
  std::vector<ChildRun> runs;
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.mode);
    // A folder chain that does not exist yet.
    const fs::path folder = m_root / c.mode / "LumarekQz4";
    runs.push_back(Run(QZ4_CRASHTEST, c.mode, folder.string()));
    const ChildRun& run = runs.back();
    // The default action still ends the program, with the original signal.
    EXPECT_EQ(run.termSignal, c.signal) << run.err;
    dumps.push_back(SingleDump(folder, run));
    if (dumps.back().empty()) continue;

    const std::string bytes = ReadFile(dumps.back());
    const auto streams = Streams(bytes);
    for (uint32_t type : {crash::kThreadListStream, crash::kModuleListStream, crash::kMemoryListStream,
                          crash::kExceptionStream, crash::kSystemInfoStream, crash::kLinuxMaps, crash::kLinuxProcStatus,
                          crash::kLinuxCmdLine, crash::kLinuxAuxv}) {
      EXPECT_TRUE(streams.count(type)) << "stream " << std::hex << type;
    }
    // The command line names the program; its arguments stay out.
    if (streams.count(crash::kLinuxCmdLine)) {
      const auto [at, size] = streams.at(crash::kLinuxCmdLine);
      EXPECT_EQ(bytes.substr(at, size), std::string(QZ4_CRASHTEST) + '\0');
    }
    // Writable memory and main's stack are in; the read-only file mapping is not.
    EXPECT_NE(bytes.find("QZ4-WRITABLE-MARKER"), std::string::npos);
    const std::vector<std::string> tids = Tids(run.out);
    if (!tids.empty()) {
      EXPECT_NE(StackBytes(bytes, streams, tids[0]).find("QZ4-MAIN-STACK-MARKER"), std::string::npos);
    }
    EXPECT_EQ(bytes.find("QZ4-READONLY-MARKER"), std::string::npos);
  }

  const std::vector<LldbView> views = OpenInLldb(dumps);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const CrashCase& c = cases[i];
    SCOPED_TRACE(c.mode);
    if (dumps[i].empty()) continue;
    const LldbView& lldb = views[i];
    const std::vector<std::string> tids = Tids(runs[i].out);
    EXPECT_EQ(tids.size(), c.threads) << runs[i].out;
    for (const std::string& tid : tids) {
      EXPECT_NE(lldb.text.find("tid = " + tid + ","), std::string::npos) << "thread " << tid << "\n" << lldb.text;
    }
    EXPECT_NE(lldb.text.find(std::string("stop reason = signal ") + c.signalName), std::string::npos) << lldb.text;
    EXPECT_NE(lldb.backtrace.find(c.function), std::string::npos) << lldb.text;
  }
}

TEST_F(CrashDumpTest, WithoutDataFolderTheDumpGoesBesideTheProgram) {
  const fs::path bin = m_root / "bin";
  fs::create_directories(bin);
  const fs::path program = bin / "qz4-crashtest";
  fs::copy_file(QZ4_CRASHTEST, program);
  const ChildRun run = Run(program.string(), "write", "");
  EXPECT_EQ(run.termSignal, SIGSEGV);
  EXPECT_NE(run.err.find("no data folder; the crash dump goes to " + bin.string()), std::string::npos) << run.err;
  SingleDump(bin, run);
}

TEST_F(CrashDumpTest, WithoutAnyFolderTheDumpGoesToTheTemporaryFolder) {
  const fs::path tmp = m_root / "tmp";
  fs::create_directories(tmp);
  const ChildRun run = Run(QZ4_CRASHTEST, "abort", "-", {{"TMPDIR", tmp.string()}});
  EXPECT_EQ(run.termSignal, SIGABRT);
  SingleDump(tmp, run);
}

TEST_F(CrashDumpTest, FolderTextWithVariablesIsExpanded) {
  const ChildRun run = Run(QZ4_CRASHTEST, "write", "%QZ4_DUMPS%/x", {{"QZ4_DUMPS", m_root.string()}});
  EXPECT_EQ(run.termSignal, SIGSEGV);
  SingleDump(m_root / "x", run);
}

TEST_F(CrashDumpTest, AnUnwritableFolderStillEndsTheProgramByItsSignal) {
  const fs::path file = m_root / "not-a-folder";
  std::ofstream(file) << "x";
  const ChildRun run = Run(QZ4_CRASHTEST, "write", (file / "sub").string());
  EXPECT_EQ(run.termSignal, SIGSEGV);
  EXPECT_NE(run.err.find("crash dump could not be created"), std::string::npos) << run.err;
}

// The names the child's dump may get from now on: one per second, for a minute.
std::vector<fs::path> NamesFromNow(const fs::path& folder) {
  std::vector<fs::path> names;
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now; t < now + 60; ++t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
    names.push_back(folder / ("qz4-crashtest_" + std::string(stamp) + ".dmp"));
  }
  return names;
}

TEST_F(CrashDumpTest, AnEarlierFileOfTheSameSecondIsReplacedAndMadePrivate) {
  const fs::path folder = m_root / "dumps";
  fs::create_directories(folder);
  for (const fs::path& name : NamesFromNow(folder)) {
    std::ofstream(name) << "old";
    chmod(name.c_str(), 0644);
  }
  const ChildRun run = Run(QZ4_CRASHTEST, "write", folder.string());
  EXPECT_EQ(run.termSignal, SIGSEGV);
  int replaced = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string bytes = ReadFile(e.path());
    if (bytes == "old") continue;
    ++replaced;
    EXPECT_EQ(bytes.compare(0, 4, "MDMP"), 0);
    struct stat st {};
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(run.err.find("crash dump written to " + e.path().string()), std::string::npos) << run.err;
  }
  EXPECT_EQ(replaced, 1);
}

TEST_F(CrashDumpTest, ALinkPlantedUnderTheDumpNameIsNotFollowed) {
  const fs::path folder = m_root / "shared";
  const fs::path victim = m_root / "victim.txt";
  fs::create_directories(folder);
  std::ofstream(victim) << "keep me";
  for (const fs::path& name : NamesFromNow(folder)) fs::create_symlink(victim, name);
  const ChildRun run = Run(QZ4_CRASHTEST, "write", folder.string());
  EXPECT_EQ(run.termSignal, SIGSEGV);
  EXPECT_EQ(ReadFile(victim), "keep me");
  EXPECT_NE(run.err.find("crash dump could not be created"), std::string::npos) << run.err;
}

// A token in the environment or on the command line must not reach a file that users
// attach to bug reports: not the strings at the top of the main stack, not the copy a
// sanitizer runtime keeps of the environment.
TEST_F(CrashDumpTest, ArgumentsAndEnvironmentStayOutOfTheDump) {
  const std::string envSecret = "QZ4-ENV-SECRET-" + std::to_string(getpid());
  const std::string argSecret = "QZ4-ARG-SECRET-" + std::to_string(getpid());
  for (const char* mode : {"write", "thread"}) {
    SCOPED_TRACE(mode);
    const fs::path folder = m_root / mode;
    const ChildRun run =
        Run(QZ4_CRASHTEST, mode, folder.string(), {{"QZ4_TEST_TOKEN", envSecret}}, RunExtras{{"--token=" + argSecret}});
    EXPECT_EQ(run.termSignal, SIGSEGV) << run.err;
    const fs::path dump = SingleDump(folder, run);
    if (dump.empty()) continue;
    const std::string bytes = ReadFile(dump);
    EXPECT_EQ(bytes.find(envSecret), std::string::npos);
    EXPECT_EQ(bytes.find(argSecret), std::string::npos);
    // Main's stack is still there, up to the strings.
    const std::vector<std::string> tids = Tids(run.out);
    ASSERT_FALSE(tids.empty()) << run.out;
    EXPECT_NE(StackBytes(bytes, Streams(bytes), tids[0]).find("QZ4-MAIN-STACK-MARKER"), std::string::npos);
  }
}

// A full disk: the helper either gets an error from write (the limit's signal ignored)
// or dies of the signal (unless a sanitizer runtime keeps it blocked), and then the
// handler cleans up. Either way no cut-off file may stay behind to keep the disk full.
TEST_F(CrashDumpTest, ADumpThatCannotBeWrittenWholeIsRemoved) {
  for (const bool ignoreSignal : {true, false}) {
    SCOPED_TRACE(ignoreSignal ? "signal ignored" : "signal by default");
    const fs::path folder = m_root / (ignoreSignal ? "ignored" : "default");
    RunExtras extras;
    extras.fileSizeLimit = 256 * 1024;
    extras.ignoreFileSizeSignal = ignoreSignal;
    const ChildRun run = Run(QZ4_CRASHTEST, "write", folder.string(), {}, extras);
    EXPECT_EQ(run.termSignal, SIGSEGV) << run.err;
    EXPECT_NE(run.err.find("; removed " + folder.string() + "/qz4-crashtest_"), std::string::npos) << run.err;
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

// Over its size limit a dump gives up other memory before stacks, and the faulting
// thread's stack before any other, so that it still shows where the program died.
TEST_F(CrashDumpTest, ADumpStaysWithinItsSizeLimitAndKeepsTheStacks) {
  const struct {
    const char* mode;
    int memoryMiB;   // mapped and filled by the child, one marker a MiB
    uint64_t limit;  // 0: the default
    const char* function;
    bool allMemory, mainStack;
  } cases[] = {
      {"write", 80, 0, "CrashByWrite", false, true},
      // Room for everything (a ThreadSanitizer build's runtime takes over 100 MiB).
      {"write", 24, 256 << 20, "CrashByWrite", true, true},
      {"thread", 24, 4 << 20, "CrashOnWorkerThread", false, true},
      // Less than the overflowed 1 MiB stack: the newest frames stay.
      {"overflow", 24, 512 << 10, "CrashByOverflow", false, false},
  };
  std::vector<fs::path> dumps;
  for (const auto& c : cases) {
    const std::string name = std::string(c.mode) + "-" + std::to_string(c.limit);
    SCOPED_TRACE(name);
    const fs::path folder = m_root / name;
    std::map<std::string, std::string> env{{"QZ4_CRASH_HEAP_MIB", std::to_string(c.memoryMiB)}};
    if (c.limit) env["QZ4_CRASH_LIMIT"] = std::to_string(c.limit);
    const ChildRun run = Run(QZ4_CRASHTEST, c.mode, folder.string(), env);
    dumps.push_back(SingleDump(folder, run));
    if (dumps.back().empty()) continue;
    EXPECT_LE(fs::file_size(dumps.back()), c.limit ? c.limit : kCrashDumpMaxBytes);
    const std::string bytes = ReadFile(dumps.back());
    const std::size_t markers = Count(bytes, "QZ4-HEAP-MARKER");
    EXPECT_EQ(markers == static_cast<std::size_t>(c.memoryMiB), c.allMemory) << markers;
    const std::vector<std::string> tids = Tids(run.out);
    ASSERT_FALSE(tids.empty()) << run.out;
    const auto streams = Streams(bytes);
    EXPECT_EQ(StackBytes(bytes, streams, tids[0]).find("QZ4-MAIN-STACK-MARKER") != std::string::npos, c.mainStack);
    const std::string& faulting = std::string(c.mode) == "thread" ? tids.back() : tids[0];
    EXPECT_FALSE(StackBytes(bytes, streams, faulting).empty());
  }
  const std::vector<LldbView> views = OpenInLldb(dumps);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].mode);
    EXPECT_NE(views[i].backtrace.find(cases[i].function), std::string::npos) << views[i].text;
  }
}

}  // namespace
}  // namespace qz4
