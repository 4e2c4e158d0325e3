// qz4ctl devices and qz4ctl load, run as the user runs them, against a virtual card.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "StackFixture.h"

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace qz4 {

namespace {

// The status stays -1 if the program could not be started or was ended by a signal, so it can't be
// mistaken for a real exit code.
struct CtlRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads in binary mode so that sample data comes back unchanged. A file that can't be opened gives
// an empty string, not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Simulated cards are started in m_cards, and Ctl hands that same folder to the program through
// its environment, so the two meet there and nowhere else. Each test has a temporary folder of its
// own for cards, sounds and captured output.
class QzCtlTest : public ::testing::Test {
 protected:
  // Starts the program without a shell, so arguments need no quoting, and waits for it to end. The
  // arguments are taken by value because argv needs writable strings that live until the start.
  CtlRun Ctl(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(QZ4_TEST_BIN_DIR) + "/qz4ctl");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    // Drops an inherited setting, whose name and equals sign are 18 characters long. Otherwise the
    // child would get the variable twice and might use the wrong one.
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string_view(*e).substr(0, 18) != "QZ4_VIRTUAL_CARDS=") env.emplace_back(*e);
    env.push_back("QZ4_VIRTUAL_CARDS=" + m_cards);
    // Pointers are taken only once `env` is complete, because a later push_back could move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string out = m_tmp.Path() + "/out.txt";
    const std::string err = m_tmp.Path() + "/err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncation matters because a test may call Ctl several times with the same two files; the
    // rest of a longer earlier output would otherwise remain.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    CtlRun run;
    pid_t pid = -1;
    // The call returns an error number, 0 for success. It does not search PATH, so argv[0] has to
    // be the full path.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      // Waiting comes before the files are read, as only then is the output complete.
      waitpid(pid, &status, 0);
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
  }

  // A WAV image: 44-byte header and `samples` 16-bit samples.
  std::string Wav(std::uint32_t rate, std::uint16_t channels, std::uint32_t samples) {
    // The count is per channel: 1000 mono samples give 44 + 2000 = 2044 bytes, and stereo would
    // give 4044.
    std::vector<std::uint8_t> w(44 + samples * 2u * channels);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
      // Writes byte by byte, lowest first, so the header is right whatever the byte order of the
      // machine.
      for (int i = 0; i < 4; ++i) w[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](std::size_t at, std::uint16_t v) {
      w[at] = static_cast<std::uint8_t>(v);
      w[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    std::memcpy(w.data(), "RIFF", 4);
    // The RIFF size leaves out the 8 bytes of the tag and of the size itself: 2036 for a file of
    // 2044 bytes.
    put32(4, static_cast<std::uint32_t>(w.size() - 8));
    std::memcpy(w.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, channels);
    put32(24, rate);
    // Bytes per second, which is 96000 for 48000 Hz mono.
    put32(28, rate * 2u * channels);
    put16(32, static_cast<std::uint16_t>(2 * channels));
    put16(34, 16);
    std::memcpy(w.data() + 36, "data", 4);
    put32(40, samples * 2u * channels);
    // A changing pattern, so that lost or shifted data shows up in a comparison, as silence would
    // not.
    for (std::size_t i = 44; i < w.size(); ++i) w[i] = static_cast<std::uint8_t>(i * 13);
    // The name holds rate and channels but not the length, so a second call with the same two
    // replaces the first file.
    const std::string path = m_tmp.Path() + "/s" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size()));
    return path;
  }

  // Has to be declared before m_cards, whose initializer uses it.
  TempFolder m_tmp;
  std::string m_cards = m_tmp.Sub("cards");
};

TEST_F(QzCtlTest, DevicesListsTheMatchingCards) {
  CardSimOptions other;
  other.vid = 0x1234;
  other.name = "other";
  auto a = StartCard(m_cards);
  // Both cards share the folder, so only the vendor id can keep this one out of the default
  // listing.
  auto b = StartCard(m_cards, other);
  CtlRun run = Ctl({"devices"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("1 card(s)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(a->SocketPath()), std::string::npos) << run.out;
  // The option replaces the default id and so brings up the other card.
  run = Ctl({"devices", "--vid", "0x1234"});
  EXPECT_NE(run.out.find(b->SocketPath()), std::string::npos) << run.out;
  EXPECT_EQ(Ctl({"devices", "--vid", "xyz"}).status, 2);
}

TEST_F(QzCtlTest, LoadSendsAWavFileAsItIs) {
  auto card = StartCard(m_cards);
  const std::string wav = Wav(48000, 1, 1000);
  const CtlRun run = Ctl({"load", "--key", "C", wav});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("loaded 2044 bytes into key C"), std::string::npos) << run.out;
  const std::string bytes = ReadAll(wav);
  // The card must hold the whole file, header included: 44 + 2000 bytes, the 2044 that the message
  // reports.
  EXPECT_EQ(card->KeyData(kKeyC), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST_F(QzCtlTest, LoadSendsABuiltInClipAsStored) {
  if (access((std::string(QZ4_TEST_BIN_DIR) + "/qz4-clips.pak").c_str(), R_OK) != 0)
    GTEST_SKIP() << "no clip pack in this build";
  auto card = StartCard(m_cards);
  const CtlRun run = Ctl({"load", "--key", "A", "zcr_ccyx"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto stored = card->KeyData(kKeyA);
  ASSERT_GT(stored.size(), 44u);
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "RIFF");
}

TEST_F(QzCtlTest, LoadPreparesAnMp3AsTheProgramDoes) {
  const std::string mp3 = m_tmp.Path() + "/in.mp3";
  // The input is 44100 frames at 44100 Hz, one second of stereo, so both the mixing to mono and
  // the resampling have work to do.
  const std::string cmd = "lame --quiet '" + Wav(44100, 2, 44100) + "' '" + mp3 + "' </dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "lame is needed for this test";
  auto card = StartCard(m_cards);
  const CtlRun run = Ctl({"load", "--key", "B", mp3});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto stored = card->KeyData(kKeyB);
  ASSERT_GT(stored.size(), 44u);
  auto le32 = [&](std::size_t at) {
    // The top byte is widened before its shift because a plain int would reach the sign bit at 24
    // places.
    return stored[at] | (stored[at + 1] << 8) | (stored[at + 2] << 16) | (std::uint32_t{stored[at + 3]} << 24);
  };
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "RIFF");
  EXPECT_EQ(stored[22], 1);     // mono
  EXPECT_EQ(le32(24), 48000u);  // resampled to the card's rate
  // The length in the header must match the data that arrived, which is everything after the 44
  // header bytes.
  EXPECT_EQ(le32(40), stored.size() - 44);
  // Looks for the bare digits of the 15-second notice, so no other output of this run may contain
  // them either.
  EXPECT_EQ(run.out.find("15"), std::string::npos) << "a one-second sound is not cut";
}

// A WAV that the key cannot hold whole goes out as the card takes it (the first
// 1,400,000 bytes, header as stored), and the user is told; key letters in either case.
TEST_F(QzCtlTest, LoadSaysWhenAWavIsLongerThanTheKeyHolds) {
  const struct {
    std::uint32_t samples;
    const char* key;
    std::uint16_t keyNumber;
    bool notice;
    std::size_t sent;
  } cases[] = {
      {700000, "b", kKeyB, true, 1400000},  // 1,400,044 bytes: 44 over
      {1000, "c", kKeyC, false, 2044},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    // Every case gets its own card, which goes away at the end of the round, so nothing stored
    // earlier can satisfy the check.
    auto card = StartCard(m_cards);
    const std::string wav = Wav(48000, 1, c.samples);
    const CtlRun run = Ctl({"load", "--key", c.key, wav});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("只保留了前15秒钟的内容") != std::string::npos, c.notice) << run.out;
    // Clearing bit 0x20 makes an ASCII letter upper case: 'b' (0x62) becomes 'B' (0x42). The
    // message names the key in capitals however it was typed.
    const std::string said = "loaded " + std::to_string(c.sent) + " bytes into key " + char(c.key[0] & ~0x20);
    EXPECT_NE(run.out.find(said), std::string::npos) << run.out;
    const std::string bytes = ReadAll(wav);
    // Only the first `sent` bytes are expected. In the short case that is the whole file.
    EXPECT_EQ(card->KeyData(c.keyNumber), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + c.sent));
  }
}

// The status tells scripts the kind of failure: 2 for arguments or a source that can't be used, 1
// for sound that can't be decoded, 3 for no card and 4 for a load that broke off.
TEST_F(QzCtlTest, LoadFailuresCarryTheProgramsOwnMessages) {
  struct Case {
    const char* what;
    bool card;
    CardSimOptions options;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  CardSimOptions pulled;  // unplugged after the first chunk
  pulled.vanishAfter = 0;
  // The other WAV files in the table differ in rate or channels and so in name; a further 48000 Hz
  // mono one would overwrite this file.
  const std::string good = Wav(48000, 1, 100);
  const Case cases[] = {
      {"no card", false, {}, {"load", "--key", "A", good}, 3, "未连接设备"},
      {"card pulled out during the load", true, pulled, {"load", "--key", "A", good}, 4, "下载特效失败"},
      {"44100 Hz", true, {}, {"load", "--key", "A", Wav(44100, 1, 100)}, 2, "48000 Hz mono 16-bit"},
      {"stereo", true, {}, {"load", "--key", "A", Wav(48000, 2, 100)}, 2, "48000 Hz mono 16-bit"},
      {"no such source", true, {}, {"load", "--key", "B", "/nonexistent/x.wav"}, 2, "neither an effect"},
      {"neither WAV nor MP3", true, {}, {"load", "--key", "B", QZ4_SOURCE_DIR "/README.md"}, 1, "特效解码失败"},
      {"an id without an effect", true, {}, {"load", "--key", "B", "3624"}, 2, "no effect has the id 3624"},
      {"a folder", true, {}, {"load", "--key", "B", m_cards}, 2, "not a regular file"},
      {"bad key", true, {}, {"load", "--key", "D", good}, 2, "usage"},
      {"no key", true, {}, {"load", good}, 2, "usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<CCardSim> card;
    // Without this the folder stays empty of cards, which is the "no card" case.
    if (c.card) card = StartCard(m_cards, c.options);
    const CtlRun run = Ctl(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // The message is looked for in the error output alone, so one printed to standard output would
    // fail the test.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace

}  // namespace qz4
