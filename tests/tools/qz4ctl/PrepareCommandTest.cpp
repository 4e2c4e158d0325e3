#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>

#include "AudioTestUtil.h"
#include "RunCommand.h"

namespace qz4 {

namespace {

using namespace audiotest;

struct CtlRun {
  int exitCode = -1;
  std::string output;  // stdout and stderr
};

CtlRun Qz4ctl(const std::string& args) {
  const CommandOutcome r = RunCommand(std::string(QZ4_TEST_BIN_DIR) + "/qz4ctl " + args + " 2>&1 </dev/null");
  return {r.status, r.out};
}

class PrepareCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TMPDIR", tmp.Path().c_str(), 1); }
  void TearDown() override { unsetenv("TMPDIR"); }
  TempDir dir, tmp;
};

TEST_F(PrepareCommandTest, LongMp3IsCutTo15SecondsWithANotice) {
  const std::string mp3 = MakeMp3(dir, "long", 44100, 2, 20);
  ASSERT_FALSE(mp3.empty());
  const std::string out = dir.File("out.wav");
  const CtlRun r = Qz4ctl("prepare --key B '" + mp3 + "' '" + out + "'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("只保留了前15秒钟的内容"), std::string::npos) << r.output;
  const Bytes wav = ReadAll(out);
  ASSERT_GE(wav.size(), 44u);
  EXPECT_NEAR(static_cast<double>(wav.size()), 1440044.0, 4.0);
  EXPECT_EQ(Get16(wav, 22), 1);
  EXPECT_EQ(Get32(wav, 24), 48000u);
  EXPECT_EQ(Get32(wav, 40) + 44, wav.size());
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));  // no temporary file left
}

TEST_F(PrepareCommandTest, FailuresAndUsage) {
  const std::string text = dir.File("text.mp3");
  ASSERT_TRUE(WriteAll(text, Bytes(3000, 'a')));
  const std::string mp3 = MakeMp3(dir, "short", 48000, 1, 1);
  ASSERT_FALSE(mp3.empty());
  // Nobody writes to it: a blocking open would wait for ever.
  const std::string fifo = dir.File("fifo.mp3");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string args;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"prepare '" + text + "' '" + dir.File("a.wav") + "'", 1, "特效解码失败 (Decoding failed)"},
      {"prepare '" + dir.File("missing.mp3") + "' '" + dir.File("b.wav") + "'", 1, "Decoding failed"},
      {"prepare '" + fifo + "' '" + dir.File("f.wav") + "'", 1, "is a FIFO, not a regular file"},
      {"prepare '" + mp3 + "' '" + dir.File("no/such/dir.wav") + "'", 1, "cannot write"},
      {"prepare --key D '" + mp3 + "' x.wav", 2, "A, B or C"},
      {"prepare '" + mp3 + "'", 2, "usage"},
      {"prepare a b c", 2, "usage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const CtlRun r = Qz4ctl(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  const CtlRun ok = Qz4ctl("prepare --key c '" + mp3 + "' '" + dir.File("c.wav") + "'");
  EXPECT_EQ(ok.exitCode, 0) << ok.output;
  EXPECT_EQ(ok.output.find("只保留"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
}

}  // namespace

}  // namespace qz4
