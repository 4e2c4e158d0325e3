// Runs the real `qz4ctl config show` and checks what scripts rely on.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>

#include "RunCommand.h"
#include "TestFiles.h"
#include "shell/settings/ProfileFile.h"
#include "shell/settings/SettingsStore.h"

namespace qz4 {

namespace {

using Outcome = CommandOutcome;

// Both strings are pasted into a command line as they stand, so the caller quotes paths and `env`
// holds NAME='value' words that go before the program. Error output is dropped, which leaves only
// standard output to compare.
Outcome Qz4ctl(const std::string& arguments, const std::string& env = {}) {
  return RunCommand(env + " " + QZ4_TEST_BIN_DIR "/qz4ctl " + arguments + " 2>/dev/null");
}

// Packs a name as a 54-byte record: UTF-16 units, low byte first, from offset 4, so U+638C becomes
// 8C 63 at offsets 4 and 5. At most 25 units fit, as the last one fills bytes 52 and 53; a longer
// name would write past the end.
std::string DiyItem(const std::u16string& name) {
  std::vector<std::uint8_t> b(54, 0);
  b[0] = 1;
  for (std::size_t i = 0; i < name.size(); ++i) {
    b[4 + 2 * i] = static_cast<std::uint8_t>(name[i] & 0xFF);
    b[5 + 2 * i] = static_cast<std::uint8_t>(name[i] >> 8);
  }
  return qz4::ToUtf8(qz4::EncodeProfileStruct(b));
}

}  // namespace

class ConfigShow : public TempFolderTest {
 protected:
  void SetUp() override {
    // The base class has to run first, since the tests build their paths in its folder. A skip
    // here also keeps the test body from running.
    TempFolderTest::SetUp();
    if (!std::filesystem::exists(QZ4_TEST_BIN_DIR "/qz4ctl")) GTEST_SKIP() << "qz4ctl is not built";
  }
};

TEST_F(ConfigShow, JsonHasTheAgreedShape) {
  // The quotes in this file name and the backslash in the effect's name make the JSON output prove
  // its escaping.
  const std::string clip = PathOf("my \"clip\".mp3");
  WriteText(clip, "ID3");
  const std::string ini = PathOf("qz4config.ini");
  WriteBytes(ini, WindowsFile("[Config]\nVolume=40\nTopMost=0\nEnableHotKey=1\n"
                              "[HotKey]\ncount=2\n0=120E0000740006009A\n1=100E0000610000007F\n"
                              "[DIY]\ncount=1\n0=" +
                              DiyItem(u"掌声\\1") + "\n[DIYPath]\n0=" + clip + "\n"));
  // Kept to prove further down that showing a configuration leaves the file's bytes alone.
  const auto before = ReadBytes(ini);
  const Outcome r = Qz4ctl("config show --json '" + ini + "'");
  ASSERT_EQ(r.status, 0);
  // Compares the whole line, so key order, spacing and the final newline are all fixed. Hotkeys
  // come in order of id and the combined key value is decimal: 393332 is the 0x00060074 of the
  // plain listing.
  EXPECT_EQ(r.out,
            "{\"volume\": 40, \"topMost\": 0, \"hotkeysEnabled\": 1, \"hotkeys\": ["
            "{\"id\": 3600, \"hotkey\": 97, \"text\": \"Num 1\"}, "
            "{\"id\": 3602, \"hotkey\": 393332, \"text\": \"Ctrl+Shift+F5\"}], "
            "\"customEffects\": [{\"id\": 6000, \"name\": \"掌声\\\\1\", \"path\": \"" +
                m_dir.string() + "/my \\\"clip\\\".mp3\"}], \"language\": null, \"outputDevice\": \"\"}\n");
  EXPECT_EQ(ReadBytes(ini), before);

  // The plain form is only searched for single lines, so other lines may be added. Names and paths
  // appear there without escapes.
  const Outcome text = Qz4ctl("config show '" + ini + "'");
  ASSERT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("volume: 40\n"), std::string::npos);
  EXPECT_NE(text.out.find("  3602  0x00060074  Ctrl+Shift+F5\n"), std::string::npos);
  EXPECT_NE(text.out.find("  6000  掌声\\1  " + clip + "\n"), std::string::npos);
}

TEST_F(ConfigShow, LanguageAndOutputDeviceAreShown) {
  // The last two rows differ only in the plain text: a missing output key and an empty one both
  // give "" in JSON, so only the plain form can tell automatic from system default.
  const struct {
    const char* config;  // lines of [Config]
    const char* json;    // the end of the JSON line
    const char* language;
    const char* device;
  } cases[] = {
      // Blanks at the ends of a name are part of it.
      {"Language=1\nOutputDevice=\"  USB Audio \"\n", "\"language\": 1, \"outputDevice\": \"  USB Audio \"}\n",
       "Language: 1 (English)\n", "OutputDevice: \"  USB Audio \"\n"},
      {"Language=0\nOutputDevice=Front \"A\"\n", "\"language\": 0, \"outputDevice\": \"Front \\\"A\\\"\"}\n",
       "Language: 0 (Chinese)\n", "OutputDevice: \"Front \"A\"\"\n"},
      // A language the program does not know is no choice at all; no output key is the
      // automatic output, an empty one the default as a user picked it.
      {"Language=7\n", "\"language\": null, \"outputDevice\": \"\"}\n", "Language: none (the locale decides)\n",
       "OutputDevice: automatic (the card first)\n"},
      {"", "\"language\": null, \"outputDevice\": \"\"}\n", "Language: none (the locale decides)\n",
       "OutputDevice: automatic (the card first)\n"},
      {"OutputDevice=\n", "\"language\": null, \"outputDevice\": \"\"}\n", "Language: none (the locale decides)\n",
       "OutputDevice: system default\n"},
  };
  const std::string ini = PathOf("qz4config.ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    // The file is written anew for each case, so no key is left over from the case before.
    WriteBytes(ini, WindowsFile(std::string("[Config]\nVolume=40\n") + c.config));
    const Outcome json = Qz4ctl("config show --json '" + ini + "'");
    ASSERT_EQ(json.status, 0);
    // Starting at the bracket that closes the effects list proves that language and output device
    // are the last two keys, with nothing between or after them.
    EXPECT_TRUE(json.out.ends_with(std::string("], ") + c.json)) << json.out;
    const Outcome text = Qz4ctl("config show '" + ini + "'");
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.out.find(c.language), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(c.device), std::string::npos) << text.out;
  }

  // What the program itself stores comes back as it was set.
  std::filesystem::remove(ini);
  qz4::CSettingsStore s;
  // The file was just removed, so loading must also succeed when there is none. The name set below
  // has blanks at both ends and quotes inside, which must survive the trip through the file.
  ASSERT_TRUE(s.LoadSettings(ini));
  ASSERT_TRUE(s.SetLanguage(1));
  ASSERT_TRUE(s.SetOutputDevice(" Headset \"B\" "));
  const Outcome json = Qz4ctl("config show --json '" + ini + "'");
  ASSERT_EQ(json.status, 0);
  EXPECT_TRUE(json.out.ends_with("\"language\": 1, \"outputDevice\": \" Headset \\\"B\\\" \"}\n")) << json.out;
}

TEST_F(ConfigShow, FileNamesThatAreNotUtf8StayValidJson) {
  const std::string clip = PathOf("caf\xE9.mp3");  // a Latin-1 name
  WriteText(clip, "ID3");
  const std::string ini = PathOf("qz4config.ini");
  WriteBytes(ini, WindowsFile("[DIY]\ncount=1\n0=" + DiyItem(u"caf\xDCE9") + "\n[DIYPath]\n0=" + clip + "\n"));
  const Outcome r = Qz4ctl("config show --json '" + ini + "'");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\"name\": \"caf\\udce9\", \"path\": \"" + m_dir.string() + "/caf\\udce9.mp3\""),
            std::string::npos)
      << r.out;
  // Plain text gives the name's own bytes, as a terminal or a script expects.
  EXPECT_NE(Qz4ctl("config show '" + ini + "'").out.find(clip), std::string::npos);
}

TEST_F(ConfigShow, UsersOwnFileIsReadAndNothingIsCreated) {
  // With no file argument the command looks below XDG_DATA_HOME, so this keeps the test away from
  // the real user's settings.
  const std::string env = "XDG_DATA_HOME='" + m_dir.string() + "'";
  EXPECT_EQ(Qz4ctl("config show --json", env).status, 1);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "LumarekQz4"));  // not even the folder

  qz4::CSettingsStore s;
  std::filesystem::create_directories(m_dir / "LumarekQz4");
  // Loading from the new folder is what leaves a file with default values there; without it the
  // next run would end with status 1 like the first.
  ASSERT_TRUE(s.LoadSettings((m_dir / "LumarekQz4/qz4config.ini").string()));
  const Outcome r = Qz4ctl("config show --json", env);
  ASSERT_EQ(r.status, 0);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(r.out.rfind("{\"volume\": 76, \"topMost\": 0, \"hotkeysEnabled\": 1, \"hotkeys\": [{\"id\": 3600, ", 0),
            0u);
  EXPECT_TRUE(r.out.ends_with("\"customEffects\": [], \"language\": null, \"outputDevice\": \"\"}\n")) << r.out;
}

TEST_F(ConfigShow, BadArgumentsAreRefused) {
  // A missing subcommand, an unknown one, an unknown option and a second file all give 2, apart
  // from the 1 for a settings file that is not there.
  for (const char* args : {"config", "config list", "config show --yaml", "config show a b"})
    EXPECT_EQ(Qz4ctl(args).status, 2) << args;
}

}  // namespace qz4
