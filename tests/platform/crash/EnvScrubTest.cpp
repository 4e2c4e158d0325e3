// The parts of leaving secrets out of a dump that need no crash: finding the argument and
// environment strings, and blanking copies of environment entries in memory read in pieces.

#include "platform/crash/EnvScrub.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/crash/ProcessReader.h"

extern char** environ;

namespace qz4::crash {
namespace {

TEST(ArgEnvArea, ComesFromTheStatLine) {
  // Fields 3 to 47 as placeholders, then arg_start, arg_end, env_start, env_end, exit code.
  std::string fields;
  for (int f = 3; f <= 47; ++f) fields += (f == 3 ? "S" : std::to_string(f)) + " ";
  const std::string tail = fields + "1000 1100 1100 1500 0\n";
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"123 (qz4) " + tail, true},
      {"123 (a) b ) c) " + tail, true},                // the name may hold ") "
      {"123 (qz4) " + fields + "1000 1100\n", false},  // an older kernel's shorter line
      {"123 (qz4) " + fields + "0 0 0 0 0\n", false},  // no access: zeros
      {"123 qz4 " + tail, false},                      // no name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ArgEnvArea area;
    ASSERT_EQ(ParseArgEnvArea(c.text.c_str(), area), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(area.argStart, 1000u);
    EXPECT_EQ(area.argEnd, 1100u);
    EXPECT_EQ(area.envStart, 1100u);
    EXPECT_EQ(area.envEnd, 1500u);
  }

  // This process's own area holds its first environment string (set before main).
  char text[4096];
  char path[64];
  ProcPath(getpid(), "stat", path, sizeof path);
  ASSERT_GT(ReadWholeFile(path, text, sizeof text), 0);
  ArgEnvArea self;
  ASSERT_TRUE(ParseArgEnvArea(text, self));
  ASSERT_NE(environ[0], nullptr);
  const auto first = reinterpret_cast<uint64_t>(environ[0]);
  EXPECT_GE(first, self.envStart);
  EXPECT_LT(first, self.envEnd);
}

// Memory of this very process, scrubbed in pieces of `piece` bytes as the writer reads
// it; the scrubber reads past a piece's end through the same process.
std::string ScrubInPieces(EnvironmentScrubber& scrubber, const std::string& memory, std::size_t piece) {
  std::string out;
  std::vector<uint8_t> chunk(piece);
  for (std::size_t at = 0; at < memory.size(); at += piece) {
    const std::size_t n = memory.size() - at < piece ? memory.size() - at : piece;
    std::memcpy(chunk.data(), memory.data() + at, n);
    scrubber.Scrub(getpid(), reinterpret_cast<uint64_t>(memory.data() + at), chunk.data(), n);
    out.append(reinterpret_cast<const char*>(chunk.data()), n);
  }
  return out;
}

TEST(EnvironmentScrubber, BlanksEveryCopyOfAnEntryAndNothingElse) {
  const std::string block =
      std::string("TOKEN=s3cr3t-value") + '\0' + "LANG=C" + '\0' + "HOME=/home/u" + '\0' + "PATH=/usr/bin:/bin" + '\0';
  // Large buffers: on the heap, not the test's stack.
  auto scrubber = std::make_unique<EnvironmentScrubber>();
  scrubber->Load(block.data(), block.size());
  EXPECT_EQ(scrubber->EntryCount(), 3u);  // LANG=C is too short to blank safely

  const std::string copy = "xxTOKEN=s3cr3t-valueyy";
  const struct {
    const char* name;
    std::string memory;
    std::string expected;
    std::size_t piece;
  } cases[] = {
      {"copy inside one piece", copy, "xx" + std::string(18, '\0') + "yy", 64},
      {"copy across pieces", copy, "xx" + std::string(18, '\0') + "yy", 12},
      {"key across pieces", copy, "xx" + std::string(18, '\0') + "yy", 4},
      {"every copy", copy + copy, "xx" + std::string(18, '\0') + "yyxx" + std::string(18, '\0') + "yy", 7},
      {"the whole block", "<" + block + ">",
       "<" + std::string(18 + 1, '\0') + "LANG=C" + std::string(1 + 12 + 1 + 18 + 1, '\0') + ">", 4096},
      {"another value", "TOKEN=s3cr3t-valuE", "TOKEN=s3cr3t-valuE", 64},
      {"the value alone", "s3cr3t-value", "s3cr3t-value", 64},
      {"a short entry", "LANG=C", "LANG=C", 64},
      {"cut short at the end", "TOKEN=s3cr3t-val", "TOKEN=s3cr3t-val", 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scrubber->Load(block.data(), block.size());
    EXPECT_EQ(ScrubInPieces(*scrubber, c.memory, c.piece), c.expected);
  }
}

TEST(EnvironmentScrubber, LoadsTheEnvironmentOfAProcess) {
  char path[64];
  ProcPath(getpid(), "environ", path, sizeof path);
  std::string block(1 << 20, '\0');
  const long n = ReadWholeFile(path, block.data(), block.size());
  ASSERT_GT(n, 0);
  std::string entry;
  for (std::size_t at = 0; at < static_cast<std::size_t>(n) && entry.empty();
       at += std::strlen(block.c_str() + at) + 1) {
    if (std::strlen(block.c_str() + at) >= EnvironmentScrubber::kMinEntry) entry = block.c_str() + at;
  }
  ASSERT_FALSE(entry.empty());
  auto scrubber = std::make_unique<EnvironmentScrubber>();
  ASSERT_TRUE(scrubber->LoadFromProcess(getpid()));
  EXPECT_EQ(ScrubInPieces(*scrubber, "<" + entry + ">", 4096), "<" + std::string(entry.size(), '\0') + ">");
}

}  // namespace
}  // namespace qz4::crash
