/*
 * Runs `qz4ctl prepare` on real files and checks the WAV it writes, the messages it prints and its
 * exit status. Each test makes its inputs in one folder and points TMPDIR at a second one, so
 * temporary files left behind by the program can be seen. Commands go through one helper that
 * joins both output streams. The tests cover the cut at 15 seconds, the memory needed for a huge
 * input, and refused input or arguments.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AudioTestUtil.h"
#include "RunCommand.h"

namespace qz4 {

namespace {

using namespace audiotest;

struct CtlRun {
  int exitCode = -1;
  std::string output;  // stdout and stderr
};

// Standard input is empty, so a program that tried to read from it would get the end of file and
// not hang the test.
CtlRun Qz4ctl(const std::string& args) {
  const CommandOutcome r = RunCommand(std::string(QZ4_TEST_BIN_DIR) + "/qz4ctl " + args + " 2>&1 </dev/null");
  return {r.status, r.out};
}

class PrepareCommandTest : public ::testing::Test {
 protected:
  // Set in the test process itself, from which the started programs inherit it.
  void SetUp() override { setenv("TMPDIR", tmp.Path().c_str(), 1); }
  void TearDown() override { unsetenv("TMPDIR"); }
  // Two separate folders: inputs and results in `dir` must not disturb the check that `tmp` is
  // empty.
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
  // 15 s × 48000 samples × 2 bytes + 44 header bytes = 1,440,044. The tolerance of 4 bytes allows
  // for two samples of rounding.
  EXPECT_NEAR(static_cast<double>(wav.size()), 1440044.0, 4.0);
  // In the 44-byte header, offset 22 holds the channel count, 24 the rate and 40 the length of the
  // data.
  EXPECT_EQ(Get16(wav, 22), 1);
  EXPECT_EQ(Get32(wav, 24), 48000u);
  EXPECT_EQ(Get32(wav, 40) + 44, wav.size());
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));  // no temporary file left
}

// A 2 GiB file that starts with a 20-second MP3 (the rest a hole): the same sample as the
// MP3 alone, made without reading or holding the file's size in memory.
TEST_F(PrepareCommandTest, AHugeFileTakesTheMemoryOfItsFirstFifteenSeconds) {
  const std::string mp3 = MakeMp3(dir, "long", 44100, 2, 20);
  ASSERT_FALSE(mp3.empty());
  const std::string huge = dir.File("huge.mp3");
  std::filesystem::copy_file(mp3, huge);
  // Growing the file this way adds zeros that take up no disk space on file systems with sparse
  // files.
  ASSERT_EQ(truncate(huge.c_str(), std::int64_t{2} << 30), 0);
  // This result is the reference: the zeros after the MP3 must not change one byte of the output.
  const CtlRun small = Qz4ctl("prepare --key B '" + mp3 + "' '" + dir.File("small.wav") + "'");
  ASSERT_EQ(small.exitCode, 0) << small.output;
  const CtlRun big = Qz4ctl("prepare --key B '" + huge + "' '" + dir.File("huge.wav") + "'");
  ASSERT_EQ(big.exitCode, 0) << big.output;
  EXPECT_EQ(ReadAll(dir.File("huge.wav")), ReadAll(dir.File("small.wav")));
  // The largest of this suite's children so far, qz4ctl on the huge file among them.
  rusage children{};
  // Counts only children that have ended and been waited for, so it has to come after both runs.
  // On Linux the peak is in KiB, so the limit of 512 << 10 is 512 MiB, a quarter of the file's
  // size.
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LT(children.ru_maxrss, 512L << 10) << "KiB at the peak";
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
  // Input that can't be read and output that can't be written give 1; a wrong key or number of
  // names gives 2.
  const Case cases[] = {
      {"prepare '" + text + "' '" + dir.File("a.wav") + "'", 1, "特效解码失败 (Decoding failed)"},
      // Gone, as playing it would say.
      {"prepare '" + dir.File("missing.mp3") + "' '" + dir.File("b.wav") + "'", 1,
       "播放的文件已经丢失 (The file is gone)"},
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
  // A lower-case key letter is accepted, and a one-second sound must not bring up the notice about
  // cutting.
  const CtlRun ok = Qz4ctl("prepare --key c '" + mp3 + "' '" + dir.File("c.wav") + "'");
  EXPECT_EQ(ok.exitCode, 0) << ok.output;
  EXPECT_EQ(ok.output.find("只保留"), std::string::npos);
  // Checked last, so it covers the failed runs above as well as the good one.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
}

}  // namespace

}  // namespace qz4
