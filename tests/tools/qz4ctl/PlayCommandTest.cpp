// Runs the real `qz4ctl play` on SDL's disk driver.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "PlayerTestUtil.h"
#include "RunCommand.h"
#include "base/Text.h"
#include "effects/EffectPlayer.h"
#include "shell/settings/SettingsStore.h"

namespace qz4 {

using namespace playertest;

namespace {

using Outcome = CommandOutcome;

// Plays through SDL's disk driver, which writes the samples to a file instead of a sound card.
// Each test can then read back what was "heard". Settings, runtime folder and sound file all lie
// in the test's own folder.
class PlayCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(QZ4_TEST_BIN_DIR "/qz4ctl")) GTEST_SKIP() << "qz4ctl is not built";
  }
  Outcome Run(const std::string& arguments, const std::string& driver = "disk") {
    return RunCtl("play " + arguments, driver);
  }
  // Error output is joined to standard output, so the tests find messages and normal lines in one
  // string. The driver can be changed per run to see what happens when audio can't be opened.
  Outcome RunCtl(const std::string& arguments, const std::string& driver = "disk") {
    // A runtime folder of its own: a program running on this machine must not take the plays.
    const std::string command = "XDG_DATA_HOME='" + dir.File("data") + "' XDG_RUNTIME_DIR='" + dir.File("run") +
                                "' SDL_AUDIODRIVER=" + driver + " SDL_DISKAUDIOFILE='" + Raw() +
                                "' " QZ4_TEST_BIN_DIR "/qz4ctl " + arguments + " 2>&1";
    return RunCommand(command);
  }
  // The output the program's settings name, as the tray menu stores it.
  void StoreDevice(const std::string& name) {
    // Must be the same folder that RunCtl passes as XDG_DATA_HOME, or the program would not see
    // the stored choice.
    const std::string folder = dir.File("data") + "/LumarekQz4";
    std::filesystem::create_directories(folder);
    CSettingsStore settings;
    settings.LoadSettings(folder + "/qz4config.ini");
    // A failure here leaves only this helper; the calling test is marked as failed but goes on.
    ASSERT_TRUE(settings.SetOutputDevice(name));
  }
  std::string Raw() const { return dir.File("out.raw"); }

  TempDir dir;
};

TEST_F(PlayCommand, PlaysAnMp3FileToItsEnd) {
  const std::string mp3 = dir.File("tone.mp3");
  // 9600 samples at 48000 Hz last 0.2 seconds. Without a working encoder there is nothing to play,
  // so the test is skipped and not failed.
  if (!MakeMp3(dir, MakeWav(Sine(9600, 1, 48000, 440.0)), mp3, "-b 64")) GTEST_SKIP() << "lame failed";
  const Outcome r = Run("--volume 100 '" + mp3 + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("length: "), std::string::npos) << r.out;
  const auto out = ReadFloats(Raw());
  // Silence before the tone is not counted. If nothing sounded at all, the index is not below the
  // size and the next line stops the test.
  const std::size_t first = FirstSound(out);
  ASSERT_LT(first, out.size());
  // It returned only after the whole clip (about 200 ms) had gone out.
  EXPECT_GE(out.size() - first, 2u * 9600u);
}

TEST_F(PlayCommand, FailuresExitWithTheMessage) {
  // The name says MP3 but the content is 2000 equal letters, so the decoder has to refuse it.
  ASSERT_TRUE(WriteFile(dir.File("bad.mp3"), Bytes(2000, 'z')));
  ASSERT_EQ(mkfifo(dir.File("fifo.mp3").c_str(), 0600), 0);
  // The bad file appears with two drivers: even when the audio driver does not exist, the message
  // is about the file. Status 1 stands for a file that can't be played, 2 for a source that is
  // refused.
  const struct {
    std::string arguments;
    std::string driver;
    int status;
    std::u16string_view message;
  } cases[] = {
      {"'" + dir.File("gone.mp3") + "'", "disk", 1, kMsgFileLost},
      {"'" + dir.File("bad.mp3") + "'", "disk", 1, kMsgFileInvalid},
      {"'" + dir.File("bad.mp3") + "'", "qz4-no-such-driver", 1, kMsgFileInvalid},
      {"3624", "disk", 2, u"no effect has the id 3624"},
      {"'" + dir.File("fifo.mp3") + "'", "disk", 2, u"not a regular file"},  // would block its reader
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments + " on " + c.driver);
    const Outcome r = Run(c.arguments, c.driver);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(qz4::ToUtf8(c.message)), std::string::npos) << r.out;
  }
  // Covers no source, volumes just outside 0 to 100, a volume that is not a number, two sources
  // and an unknown option.
  for (const char* bad : {"", "--volume 101 x", "--volume -1 x", "--volume x", "a b", "--loud x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Run(bad).status, 2);
  }
}

// --device names the output; without it the program's stored choice holds. One that is
// not there plays on the system default, with one line saying so.
TEST_F(PlayCommand, DeviceOptionOrTheStoredChoiceWithTheDefaultWhenGone) {
  const std::string mp3 = dir.File("tone.mp3");
  if (!MakeMp3(dir, MakeWav(Sine(4800, 1, 48000, 440.0)), mp3, "-b 64")) GTEST_SKIP() << "lame failed";
  // Shows the order of choice: the option wins over the stored name, and an empty option means the
  // system default even with a device stored. Both spellings, with a blank and with an equals
  // sign, are used.
  const struct {
    const char* name;
    std::string stored;
    std::string option;
    bool fallsBack;
  } cases[] = {
      {"listed device", "", "--device 'System audio output device'", false},
      {"device not there", "", "--device 'Gone sink'", true},
      {"stored device not there", "Gone sink", "", true},
      {"the default over a stored device", "Gone sink", "--device ''", false},
      {"the option over the stored device", "Gone sink", "--device='System audio output device'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored for each case, the empty name too, so that the choice of the case before does not
    // stay in force.
    StoreDevice(c.stored);
    // Removes the last case's sound; otherwise the check for sound below could pass on old data.
    std::filesystem::remove(Raw());
    const Outcome r = Run(c.option + " '" + mp3 + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::size_t at = r.out.find("has gone away; playing on the system default");
    EXPECT_EQ(at != std::string::npos, c.fallsBack) << r.out;
    if (at != std::string::npos) {
      EXPECT_EQ(r.out.find("has gone away", at + 1), std::string::npos) << "one line only";
      EXPECT_NE(r.out.find("Gone sink"), std::string::npos) << r.out;
    }
    const auto out = ReadFloats(Raw());
    EXPECT_LT(FirstSound(out), out.size()) << "it sounded on the default device";
  }
  // The option at the end has no value to take, which is a usage error.
  EXPECT_EQ(Run("--device").status, 2);
}

TEST_F(PlayCommand, DevicesAudioListsTheDefaultFirstAndMarksTheChoice) {
  // The count leaves out the default and a device that has gone, so it is 1 in all three cases.
  // When the stored device is missing, the star moves to the default, where sound would really go,
  // and an extra line keeps the stored name visible.
  const struct {
    const char* name;
    std::string stored;
    std::string listing;
  } cases[] = {
      {"the default", "",
       "1 audio output(s) besides the system default (* the program's choice)\n"
       "* (system default)\n"
       "  System audio output device\n"},
      {"a listed device", "System audio output device",
       "1 audio output(s) besides the system default (* the program's choice)\n"
       "  (system default)\n"
       "* System audio output device\n"},
      {"a device that has gone", "Gone sink",
       "1 audio output(s) besides the system default (* the program's choice)\n"
       "* (system default)\n"
       "  System audio output device\n"
       "  chosen but not there now: Gone sink\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreDevice(c.stored);
    const Outcome r = RunCtl("devices --audio");
    EXPECT_EQ(r.status, 0);
    // An exact comparison of both output streams, so a stray warning would fail it as well.
    EXPECT_EQ(r.out, c.listing);
  }
}

}  // namespace

}  // namespace qz4
