/*
 * Tests the settings store against real files in a temporary folder. A test typically puts a file
 * at `m_path` or lets the first load write one, drives the store through its setters, then checks
 * three places: the store's memory, the bytes on disk, and a second store that reads the file
 * afresh. Helpers build custom effects and their stored form, so that a test can write valid items
 * and spoil one thing at a time. Custom effects take the ids from 6000 up by their place in the
 * list, and this ties their order to the hotkeys. Later tests cover interrupted writes, unreadable
 * files and paths that cannot be stored.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <functional>

#include "LogLines.h"
#include "TestFiles.h"
#include "shell/settings/ProfileFile.h"
#include "shell/settings/SettingsStore.h"

namespace qz4 {

using qz4::CSettingsStore;
using qz4::ReadResult;
using qz4::WriteStep;

namespace {

EffectRecord Custom(const std::string& name, const std::string& path) {
  EffectRecord r;
  r.kind = kEffectCustom;
  // Names and paths pass through the same UTF-16 conversion that `Name` and `Source` undo, so a
  // test can compare plain strings on both sides.
  qz4::CopyToFixed(r.name, qz4::ToUtf16(name));
  qz4::CopyToFixed(r.source, qz4::ToUtf16(path));
  return r;
}

std::string Name(const EffectRecord& r) { return qz4::ToUtf8(qz4::FixedView(r.name)); }
std::string Source(const EffectRecord& r) { return qz4::ToUtf8(qz4::FixedView(r.source)); }

// The DIY structure of a custom effect named `name` (ASCII), with its checksum.
std::string DiyItem(std::string_view name) {
  // The name starts at byte 4 as UTF-16, low byte first; the high bytes stay 0, which is why only
  // ASCII works here. With 54 bytes there is room for 25 characters: the last, i = 24, lands on
  // byte 52. A longer name would write past the vector.
  std::vector<std::uint8_t> b(54, 0);
  b[0] = 1;
  for (std::size_t i = 0; i < name.size(); ++i) b[4 + 2 * i] = static_cast<std::uint8_t>(name[i]);
  return qz4::ToUtf8(qz4::EncodeProfileStruct(b));
}

// A hotkey item is the id, the packed hotkey and a checksum, low bytes first. In item 0, 10 0E 00
// 00 is 0x0E10 = 3600, 61 00 00 00 is key 0x61, and the last byte is the sum of the others: 0x10 +
// 0x0E + 0x61 = 0x7F. Change a digit and the checksum has to follow.
const char kFirstStartFile[] =
    "[DIY]\n"
    "count=0\n"
    "[HotKey]\n"
    "count=8\n"
    "0=100E0000610000007F\n"
    "1=110E00006200000081\n"
    "2=120E00006300000083\n"
    "3=130E00006400000085\n"
    "4=140E00006500000087\n"
    "5=150E00006600000089\n"
    "6=160E0000670000008B\n"
    "7=170E0000680000008D\n"
    "[Config]\n"
    "Volume=76\n"
    "TopMost=0\n"
    "EnableHotKey=1\n";

class SettingsStore : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Only the name is set here; no file is made. A test that does not write one first therefore
    // exercises the first start.
    m_path = PathOf("qz4config.ini");
  }
  // A file that exists, for custom effects to point at.
  std::string Clip(const std::string& name) {
    const std::string p = PathOf(name);
    WriteText(p, "ID3");
    return p;
  }
  // Reads the file into a new store, so that what a test checks comes from the disk and not from
  // the memory of the store that wrote it. A failed read marks the test as failed but still
  // returns the store, because EXPECT does not stop it.
  CSettingsStore Reloaded() const {
    CSettingsStore s;
    EXPECT_EQ(s.ReadSettings(m_path), ReadResult::kRead);
    return s;
  }
  std::string m_path;
};

}  // namespace

TEST_F(SettingsStore, FirstStartWritesTheDefaultFile) {
  CSettingsStore s;
  // The value before loading differs from the default of 76, so the check after loading shows that
  // the load itself set the volume.
  EXPECT_EQ(s.Volume(), 50);  // before loading
  ASSERT_TRUE(s.LoadSettings(m_path));
  // Compares every byte, so the order of sections and keys, their spelling and the line ends are
  // all fixed by this test.
  EXPECT_EQ(ReadBytes(m_path), WindowsFile(kFirstStartFile));
  EXPECT_EQ(s.Volume(), 76);
  EXPECT_TRUE(s.HotkeysEnabled());
  EXPECT_EQ(s.TopMost(), 0);
  EXPECT_EQ(s.Hotkeys().Size(), 8u);
  // 0x61 to 0x68 are the Windows virtual-key codes of the number pad's 1 to 8, hence the texts for
  // the first and last default.
  EXPECT_EQ(qz4::ToUtf8(s.FormatHotkeyText(3600)), "Num 1");
  EXPECT_EQ(qz4::ToUtf8(s.FormatHotkeyText(3607)), "Num 8");
  EXPECT_TRUE(s.CustomEffects().empty());
}

TEST_F(SettingsStore, DefaultPathIsInTheDataFolderMadeWithItsParents) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied before the variable changes: the pointer from getenv may no longer hold the old text
  // once setenv has run.
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", PathOf("fresh/share").c_str(), 1);
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings());
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(s.Path(), PathOf("fresh/share/LumarekQz4/qz4config.ini"));
  EXPECT_EQ(ReadBytes(s.Path()), WindowsFile(kFirstStartFile));
}

TEST_F(SettingsStore, NoDataFolderKeepsDefaultsInMemoryAndWritesNothing) {
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(std::string()));
  EXPECT_EQ(s.Volume(), 76);
  EXPECT_EQ(s.Hotkeys().Size(), 8u);
  // Loading succeeds without a place to save, but each save reports failure. The volume still
  // changes in memory, so the caller gets false and the new value together.
  EXPECT_FALSE(s.SaveSettings());
  EXPECT_FALSE(s.SaveVolume(10));
  EXPECT_EQ(s.Volume(), 10);
}

TEST_F(SettingsStore, EveryFieldSurvivesARoundTrip) {
  const std::string a = Clip("Applause.mp3");
  const std::string b = Clip("掌声 two.mp3");
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  ASSERT_TRUE(s.SetHotkey(3600, 0));  // remove a default
  ASSERT_TRUE(s.SetHotkey(4210, MakeHotkey(kModControl | kModShift, 0x74)));
  // Set before any custom effect exists: the store takes a hotkey for 6001 without asking whether
  // a second custom effect is there.
  ASSERT_TRUE(s.SetHotkey(6001, MakeHotkey(kModAlt, 'Q')));
  ASSERT_EQ(s.AddCustomEffect(Custom("掌声", a)), CSettingsStore::AddResult::kAdded);
  ASSERT_EQ(s.AddCustomEffect(Custom("Two", b)), CSettingsStore::AddResult::kAdded);
  ASSERT_TRUE(s.SaveVolume(33));
  ASSERT_TRUE(s.SetHotkeysEnabled(false));

  // Nothing above calls `SaveSettings`, so this passes only if the setters and adds write to the
  // file themselves.
  const CSettingsStore r = Reloaded();
  EXPECT_EQ(r.Volume(), 33);
  EXPECT_FALSE(r.HotkeysEnabled());
  // Compares the whole table, so the seven remaining defaults must come back along with the two
  // new entries.
  EXPECT_EQ(r.Hotkeys().Entries(), s.Hotkeys().Entries());
  EXPECT_EQ(r.GetHotkey(3600), 0u);
  EXPECT_EQ(qz4::ToUtf8(r.FormatHotkeyText(4210)), "Ctrl+Shift+F5");
  ASSERT_EQ(r.CustomEffects().size(), 2u);
  EXPECT_EQ(r.CustomEffects()[0].kind, kEffectCustom);
  EXPECT_EQ(Name(r.CustomEffects()[0]), "掌声");
  EXPECT_EQ(Source(r.CustomEffects()[0]), a);
  EXPECT_EQ(Name(r.CustomEffects()[1]), "Two");
  EXPECT_EQ(Source(r.CustomEffects()[1]), b);
}

TEST_F(SettingsStore, TopMostAndForeignLinesAreWrittenBack) {
  WriteBytes(m_path, WindowsFile("; written by hand\n[Config]\nTopMost=3\nTheme=dark\n[Mine]\nk=v\n"));
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  EXPECT_EQ(s.TopMost(), 3);
  ASSERT_TRUE(s.SaveSettings());
  qz4::CProfileFile f;
  ASSERT_EQ(f.Load(m_path), ReadResult::kRead);
  EXPECT_EQ(f.GetInt(u"Config", u"TopMost", 0), 3);
  EXPECT_EQ(qz4::ToUtf8(f.GetString(u"Config", u"Theme")), "dark");
  EXPECT_EQ(qz4::ToUtf8(f.GetString(u"Mine", u"k")), "v");
  const auto bytes = ReadBytes(m_path);
  // Only the start of the file is compared, enough to show that the comment is still in first
  // place; the rest may have grown by the sections that the save adds.
  const auto comment = WindowsFile("; written by hand\n");
  EXPECT_TRUE(std::equal(comment.begin(), comment.end(), bytes.begin()));
}

TEST_F(SettingsStore, ReadsAFileMadeOnWindowsByHand) {
  const std::string clip = Clip("clip.mp3");
  WriteBytes(m_path, WindowsFile("\n"
                                 "[config]\n"
                                 "  volume =  20 \n"
                                 "volume=90\n"
                                 "EnableHotkey = 1\n"
                                 "\n"
                                 "; custom effects\n"
                                 "[diy]\n"
                                 "COUNT=1\n"
                                 "0=" +
                                 DiyItem("Mine") +
                                 "\n"
                                 "[DiyPath]\n"
                                 "0 = " +
                                 clip +
                                 "  \n"
                                 "[hotkey]\n"
                                 "count = 2\n"
                                 "0=110e00006200000081\n"  // lower-case digits
                                 "1=220E00004100060077\n"));
  // The file mixes what hand editing produces: other letter case in section and key names, blanks
  // around keys and values, blank lines and a repeated key. Of the two volume lines the first
  // counts, so 20 loads and not 90.
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  EXPECT_EQ(s.Volume(), 20);
  EXPECT_TRUE(s.HotkeysEnabled());
  ASSERT_EQ(s.CustomEffects().size(), 1u);
  EXPECT_EQ(Name(s.CustomEffects()[0]), "Mine");
  EXPECT_EQ(Source(s.CustomEffects()[0]), clip);
  EXPECT_EQ(s.Hotkeys().Size(), 2u);
  EXPECT_EQ(s.GetHotkey(3601), 0x62u);
  // Item 1 decodes as 22 0E = 0x0E22 = 3618, then key 0x41 ("A") with the modifiers 06 in the
  // upper half of the packed hotkey. The checksum fits: 0x22 + 0x0E + 0x41 + 0x06 = 0x77.
  EXPECT_EQ(qz4::ToUtf8(s.FormatHotkeyText(3618)), "Ctrl+Shift+A");
}

TEST_F(SettingsStore, MalformedItemsAreSkippedOneByOne) {
  const std::string good = Clip("good.mp3");
  const std::string gone = PathOf("gone.mp3");
  // Each bad item breaks one rule, with the rest of it kept valid so that no other check can
  // reject it first. "4" has two digits that are not hex, "5" lacks its first byte, and "07" is
  // not the key "7", so index 7 has a path but no effect. A count of 8 covers 0 to 7, which leaves
  // item 8 unread.
  WriteBytes(m_path, WindowsFile("[DIY]\n"
                                 "count=8\n"
                                 "0=" +
                                 DiyItem("Good") +
                                 "\n"
                                 "1=" +
                                 DiyItem("Gone") +
                                 "\n"  // file missing
                                 "2=" +
                                 DiyItem("NoPath") +
                                 "\n"  // no path item
                                 "3=" +
                                 DiyItem("Empty") +
                                 "\n"  // empty path
                                 "4=XX" +
                                 DiyItem("BadHex").substr(2) +
                                 "\n"
                                 "5=" +
                                 DiyItem("Short").substr(2) +
                                 "\n"
                                 "6=" +
                                 DiyItem("Good2") +
                                 "\n"
                                 "07=" +
                                 DiyItem("NotAnIndex") +
                                 "\n"
                                 "8=" +
                                 DiyItem("BeyondCount") +
                                 "\n"
                                 "[DIYPath]\n"
                                 "0=" +
                                 good + "\n1=" + gone + "\n3=\n4=" + good + "\n5=" + good + "\n6=" + good +
                                 "\n7=" + good + "\n8=" + good +
                                 "\n"
                                 "[HotKey]\n"
                                 "count=6\n"
                                 "0=100E0000610000007F\n"
                                 "1=100E0000610000007E\n"   // checksum
                                 "2=110E00000000000001F\n"  // one digit too many
                                 "3=110E0000000000001F\n"   // hotkey 0
                                 "4=0F0E0000620000007F\n"   // id 3599
                                 "5=100E0000620000007F\n"   // checksum of a changed hotkey
                                 "[Config]\n"
                                 "Volume=loud\n"));
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  // A file that is not there keeps its entry (and the ids after it); the malformed go.
  ASSERT_EQ(s.CustomEffects().size(), 3u);
  EXPECT_EQ(Name(s.CustomEffects()[0]), "Good");
  EXPECT_EQ(Name(s.CustomEffects()[1]), "Gone");
  EXPECT_EQ(Name(s.CustomEffects()[2]), "Good2");
  // Only item 0 gets through. Items 3 and 4 carry correct checksums (0x11 + 0x0E = 0x1F and 0x0F +
  // 0x0E + 0x62 = 0x7F), so they must fail on the empty hotkey and on the id below 3600. Item 5
  // would need 0x80; if it were accepted, it would replace 0x61 with 0x62.
  EXPECT_EQ(s.Hotkeys().Entries(), (CHotkeyTable::Map{{3600, 0x61}}));
  EXPECT_EQ(s.Volume(), 0);  // text without digits reads as 0, as on Windows
}

TEST_F(SettingsStore, LaterHotkeyItemForTheSameIdWins) {
  // Both items have id 3600 and valid checksums (0x7F and 0x80), so only their order decides. This
  // is the opposite of a repeated key in a section, where the first line counts.
  WriteBytes(m_path, WindowsFile("[HotKey]\ncount=2\n0=100E0000610000007F\n1=100E00006200000080\n"));
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  EXPECT_EQ(s.Hotkeys().Entries(), (CHotkeyTable::Map{{3600, 0x62}}));
}

TEST_F(SettingsStore, HostileCountsCostNothing) {
  // The first count is the largest 32-bit int with a single item behind it, so a load that did
  // work in proportion to the count would be noticed. The negative count must yield no effects
  // although item 0 is valid.
  WriteBytes(m_path, WindowsFile("[HotKey]\ncount=2147483647\n0=100E0000610000007F\n"
                                 "[DIY]\ncount=-4\n0=" +
                                 DiyItem("x") + "\n"));
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  // One valid hotkey is enough to keep the eight defaults from being added.
  EXPECT_EQ(s.Hotkeys().Size(), 1u);
  EXPECT_TRUE(s.CustomEffects().empty());
}

TEST_F(SettingsStore, EmptyHotkeyTableGetsDefaultsBackInMemoryOnly) {
  WriteBytes(m_path, WindowsFile("[HotKey]\ncount=0\n[Config]\nVolume=5\n"));
  const auto before = ReadBytes(m_path);
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  EXPECT_EQ(s.Hotkeys().Size(), 8u);
  EXPECT_FALSE(s.HotkeysEnabled());  // no EnableHotKey in an existing file: off
  EXPECT_EQ(s.Volume(), 5);
  EXPECT_EQ(ReadBytes(m_path), before);  // reading writes nothing
}

TEST_F(SettingsStore, RemovingEveryHotkeySavesAnEmptyTable) {
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  for (int id = 3600; id < 3608; ++id) ASSERT_TRUE(s.DeleteHotkey(id));
  EXPECT_TRUE(s.DeleteHotkey(3600));  // nothing to delete
  qz4::CProfileFile f;
  f.Load(m_path);
  // The fallback of -1 tells a missing key or an unread file apart from a stored count of 0.
  EXPECT_EQ(f.GetInt(u"HotKey", u"count", -1), 0);
  // An empty table in the file reads back as the eight defaults, so removing every hotkey does not
  // last beyond the next load.
  EXPECT_EQ(Reloaded().Hotkeys().Size(), 8u);
}

// A drive not mounted yet, a folder renamed: the entry stays with its name, path and
// place, so the effects after it keep their ids and the hotkeys stored for them.
TEST_F(SettingsStore, CustomEffectWhoseFileIsGoneKeepsItsPlace) {
  const std::string keep = Clip("keep.mp3");
  const std::string lose = Clip("lose.mp3");
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  ASSERT_EQ(s.AddCustomEffect(Custom("Lose", lose)), CSettingsStore::AddResult::kAdded);
  ASSERT_EQ(s.AddCustomEffect(Custom("Keep", keep)), CSettingsStore::AddResult::kAdded);
  ASSERT_TRUE(s.SetHotkey(6001, 0x78));  // F9 plays "Keep"
  std::filesystem::remove(lose);

  // The second round loads what the first one saved, so an entry that is lost or moved by saving
  // would show up there.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    CSettingsStore next;
    ASSERT_TRUE(next.LoadSettings(m_path));
    ASSERT_EQ(next.CustomEffects().size(), 2u);
    EXPECT_EQ(Name(next.CustomEffects()[0]), "Lose");
    EXPECT_EQ(Source(next.CustomEffects()[0]), lose);
    EXPECT_EQ(Name(next.CustomEffects()[1]), "Keep");
    EXPECT_EQ(next.GetHotkey(6001), 0x78u);
    ASSERT_TRUE(next.SaveSettings());  // and a save keeps it as it was
  }
}

TEST_F(SettingsStore, RenameIsSavedAtOnce) {
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  ASSERT_EQ(s.AddCustomEffect(Custom("Old", Clip("a.mp3"))), CSettingsStore::AddResult::kAdded);
  ASSERT_TRUE(s.RenameCustomEffect(0, u"New name"));
  // The list holds one effect, so index 1 is just past its end.
  EXPECT_FALSE(s.RenameCustomEffect(1, u"nothing there"));
  EXPECT_EQ(Name(Reloaded().CustomEffects()[0]), "New name");
}

TEST_F(SettingsStore, RemoveShiftsLaterEffectsWithTheirHotkeys) {
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  // The effects get ids 6000 to 6003 in this order. Removing "two" moves K from 6002 to 6001 and L
  // from 6003 to 6002. Removing "one" drops J and moves them again, to 6000 and 6001. The ids left
  // at the end must be empty, or a key would point at an effect that is gone.
  for (const char* n : {"one", "two", "three", "four"}) s.AddCustomEffect(Custom(n, Clip(std::string(n) + ".mp3")));
  ASSERT_TRUE(s.SetHotkey(6000, 'J'));
  ASSERT_TRUE(s.SetHotkey(6002, 'K'));
  ASSERT_TRUE(s.SetHotkey(6003, 'L'));
  ASSERT_TRUE(s.RemoveCustomEffect(1));  // "two", which has no hotkey
  ASSERT_TRUE(s.RemoveCustomEffect(0));  // "one" and its J
  EXPECT_FALSE(s.RemoveCustomEffect(5));
  const CSettingsStore r = Reloaded();
  // Checks the store in memory and the one read from disk alike. The cast gives both pointers the
  // same const type, without which the braced list has no single element type.
  for (const CSettingsStore* store : {static_cast<const CSettingsStore*>(&s), &r}) {
    ASSERT_EQ(store->CustomEffects().size(), 2u);
    EXPECT_EQ(Name(store->CustomEffects()[0]), "three");
    EXPECT_EQ(Name(store->CustomEffects()[1]), "four");
    // Each key still plays what it played before.
    EXPECT_EQ(store->GetHotkey(6000), static_cast<PackedHotkey>('K'));
    EXPECT_EQ(store->GetHotkey(6001), static_cast<PackedHotkey>('L'));
    EXPECT_EQ(store->GetHotkey(6002), 0u);
    EXPECT_EQ(store->GetHotkey(6003), 0u);
    EXPECT_EQ(store->GetHotkey(3600), 0x61u) << "built-in hotkeys stay";
  }
}

TEST_F(SettingsStore, AddRefusesWhatCanNeverWork) {
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  const std::string clip = Clip("c.mp3");
  ASSERT_EQ(s.AddCustomEffect(Custom("c", clip)), CSettingsStore::AddResult::kAdded);
  // The path makes it a duplicate; the different name does not help.
  EXPECT_EQ(s.AddCustomEffect(Custom("again", clip)), CSettingsStore::AddResult::kDuplicate);
  // The file keeps one item to a line, so a path with a line feed could not be read back.
  EXPECT_EQ(s.AddCustomEffect(Custom("nl", PathOf("a\nb.mp3"))), CSettingsStore::AddResult::kBadPath);

  // A file holding 1001 items: only 1000 have ids, and no more can be added.
  std::string items, paths;
  // Runs to 1000 inclusive, which makes 1001 items. They all name the same clip, and 1000 of them
  // load: duplicates are refused when adding, not when reading.
  for (int i = 0; i <= 1000; ++i) {
    items += std::to_string(i) + "=" + DiyItem("n") + "\n";
    paths += std::to_string(i) + "=" + clip + "\n";
  }
  WriteBytes(m_path, WindowsFile("[DIY]\ncount=1001\n" + items + "[DIYPath]\n" + paths));
  CSettingsStore full;
  ASSERT_TRUE(full.LoadSettings(m_path));
  EXPECT_EQ(full.CustomEffects().size(), 1000u);
  const auto before = ReadBytes(m_path);
  EXPECT_EQ(full.AddCustomEffect(Custom("more", Clip("more.mp3"))), CSettingsStore::AddResult::kListFull);
  // A refused add must leave the file alone, down to the byte.
  EXPECT_EQ(ReadBytes(m_path), before);
}

TEST_F(SettingsStore, VolumeWriteTouchesOnlyItsLine) {
  WriteBytes(m_path, WindowsFile(";x\n[Config]\nVolume=10\nOther = 1 \n"));
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  ASSERT_TRUE(s.SaveVolume(64));
  // The blanks in "Other = 1 " must survive, which shows that the line was left as it stood and
  // not parsed and written anew.
  EXPECT_EQ(ReadBytes(m_path), WindowsFile(";x\n[Config]\nVolume=64\nOther = 1 \n"));
  ASSERT_TRUE(s.SetHotkeysEnabled(true));
  // A key that the file does not have yet goes at the end of its section.
  EXPECT_EQ(ReadBytes(m_path), WindowsFile(";x\n[Config]\nVolume=64\nOther = 1 \nEnableHotKey=1\n"));
}

// The language and output choices are keys of "Config" that the Windows edition skips:
// each write touches only its own line, and they survive a full save and a reload.
TEST_F(SettingsStore, LanguageAndOutputDeviceKeepTheFileShared) {
  WriteBytes(m_path, WindowsFile(";x\n[Config]\nVolume=10\n"));
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  EXPECT_EQ(s.Language(), kNoLanguageChoice);
  EXPECT_EQ(s.OutputDevice(), "");
  ASSERT_TRUE(s.SetLanguage(1));
  // The blanks at both ends would be lost on reading, since values are trimmed. The store
  // therefore puts one pair of quotes around the name, and reading takes off just that pair: the
  // inner quotes and the equals sign come back unchanged.
  ASSERT_TRUE(s.SetOutputDevice(" USB Headset \"Pro\" = 7.1 "));
  EXPECT_EQ(ReadBytes(m_path),
            WindowsFile(";x\n[Config]\nVolume=10\nLanguage=1\nOutputDevice=\" USB Headset \"Pro\" = 7.1 \"\n"));
  ASSERT_TRUE(s.SaveSettings());
  CSettingsStore r = Reloaded();
  EXPECT_EQ(r.Language(), 1);
  EXPECT_EQ(r.OutputDevice(), " USB Headset \"Pro\" = 7.1 ");
  EXPECT_EQ(r.Volume(), 10);

  // Back to the default device; a name that cannot stand on one line is refused whole.
  ASSERT_TRUE(s.SetOutputDevice(""));
  EXPECT_FALSE(s.SetOutputDevice("two\nlines"));
  // Only 0 and 1 are languages. The refused value must not reach the file, so the reload below
  // still finds 1.
  EXPECT_FALSE(s.SetLanguage(2));
  EXPECT_EQ(Reloaded().OutputDevice(), "");
  EXPECT_EQ(Reloaded().Language(), 1);
}

// No "OutputDevice" key is the automatic output; an empty value is the system default as
// the user chose it. Going back to automatic takes the key out and leaves every other line.
TEST_F(SettingsStore, MissingOutputDeviceIsAutomaticAndTheMonitorKeysRoundTrip) {
  WriteBytes(m_path, WindowsFile("[Config]\nVolume=10\n"));
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  EXPECT_TRUE(s.OutputAutomatic());
  EXPECT_EQ(s.MonitorDevice(), "");
  EXPECT_EQ(s.MonitorVolume(), 100);
  // Choosing the empty name writes the key with an empty value. The device name reads as empty
  // before and after; only `OutputAutomatic` tells the two states apart.
  ASSERT_TRUE(s.SetOutputDevice(""));
  EXPECT_FALSE(s.OutputAutomatic());
  EXPECT_FALSE(Reloaded().OutputAutomatic());
  EXPECT_EQ(Reloaded().OutputDevice(), "");

  ASSERT_TRUE(s.SetMonitorDevice(" Headphones "));
  ASSERT_TRUE(s.SetMonitorVolume(250));  // kept within 0..100
  ASSERT_TRUE(s.SetOutputAutomatic());
  EXPECT_TRUE(s.OutputAutomatic());
  // The `OutputDevice` line is gone, although the monitor keys were written after it; these keep
  // their order. The volume of 250 was stored as 100.
  EXPECT_EQ(ReadBytes(m_path), WindowsFile("[Config]\nVolume=10\nMonitorDevice=\" Headphones \"\nMonitorVolume=100\n"));
  CSettingsStore r = Reloaded();
  EXPECT_TRUE(r.OutputAutomatic());
  EXPECT_EQ(r.MonitorDevice(), " Headphones ");
  EXPECT_EQ(r.MonitorVolume(), 100);
  EXPECT_FALSE(s.SetMonitorDevice("two\nlines"));
  ASSERT_TRUE(s.SetMonitorDevice(""));  // off
  ASSERT_TRUE(s.SetMonitorVolume(-3));
  EXPECT_EQ(Reloaded().MonitorDevice(), "");
  EXPECT_EQ(Reloaded().MonitorVolume(), 0);
}

TEST_F(SettingsStore, LanguageOtherThanTheTwoKnownIsNoChoice) {
  for (const char* value : {"0", "1", "2", "-1", "x", ""}) {
    SCOPED_TRACE(value);
    WriteBytes(m_path, WindowsFile(std::string("[Config]\nLanguage=") + value + "\n"));
    // "x" and the empty value matter most: read as a plain number, text without digits gives 0, as
    // `Volume=loud` does, and that would pass for the first language.
    const int expected = std::string(value) == "0" ? 0 : std::string(value) == "1" ? 1 : kNoLanguageChoice;
    EXPECT_EQ(Reloaded().Language(), expected);
  }
}

TEST_F(SettingsStore, UnreadableFileIsNeverReplaced) {
  std::filesystem::create_directory(m_path);  // something that exists but cannot be read as a file
  CSettingsStore s;
  // Loading still returns true and supplies defaults, so the program can start. The store must
  // remember that something unread is at the path, or the next save would put those defaults over
  // the user's settings.
  ASSERT_TRUE(s.LoadSettings(m_path));
  EXPECT_EQ(s.Volume(), 76);
  EXPECT_FALSE(s.SaveSettings());
  EXPECT_TRUE(std::filesystem::is_directory(m_path));
}

TEST_F(SettingsStore, CrashDuringSaveLeavesOldOrNewSettings) {
  const std::string clip = Clip("c.mp3");
  for (const WriteStep step : {WriteStep::kTempCreated, WriteStep::kHalfWritten, WriteStep::kAllWritten,
                               WriteStep::kFlushed, WriteStep::kClosed, WriteStep::kRenamed}) {
    // Without the file, the load below is a first start again, so each step begins from the same
    // default file and not from what the last step left.
    std::filesystem::remove(m_path);
    CSettingsStore s;
    ASSERT_TRUE(s.LoadSettings(m_path));
    const auto oldBytes = ReadBytes(m_path);
    // Set after loading, so it cuts only the save made by the add. Returning false at the chosen
    // step makes the write stop there, as a crash would.
    s.SetWriteFaultHook([step](WriteStep at) { return at != step; });
    EXPECT_EQ(s.AddCustomEffect(Custom("c", clip)), CSettingsStore::AddResult::kAddedNotSaved);

    const auto now = ReadBytes(m_path);
    const CSettingsStore after = Reloaded();
    // After the rename the new file is already in place, so the effect is on disk even though the
    // add reported it as not saved. At the earlier steps the old bytes must be untouched.
    if (step == WriteStep::kRenamed) {
      EXPECT_NE(now, oldBytes);
      EXPECT_EQ(after.CustomEffects().size(), 1u);
    } else {
      EXPECT_EQ(now, oldBytes) << "step " << static_cast<int>(step);
      EXPECT_TRUE(after.CustomEffects().empty());
    }
    EXPECT_EQ(after.Hotkeys().Size(), 8u);
  }
}

TEST_F(SettingsStore, FileNamesThatAreNotUtf8SurviveSaveAndLoad) {
  // A Linux file name may hold any bytes except the slash and zero, so a name that is not UTF-8
  // must still lead back to the same file.
  const std::string clip = Clip("caf\xE9 \xFF.mp3");  // Latin-1 bytes, not UTF-8
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  ASSERT_EQ(s.AddCustomEffect(Custom("caf\xE9", clip)), CSettingsStore::AddResult::kAdded);

  CSettingsStore next;
  ASSERT_TRUE(next.LoadSettings(m_path));
  ASSERT_EQ(next.CustomEffects().size(), 1u);
  EXPECT_EQ(Source(next.CustomEffects()[0]), clip);
  EXPECT_EQ(Name(next.CustomEffects()[0]), "caf\xE9");
  // In the file the byte E9 is the UTF-16 unit DCE9 (bytes E9 DC).
  const auto bytes = ReadBytes(m_path);
  const std::uint8_t unit[] = {0xE9, 0xDC};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin(unit), std::end(unit)), bytes.end());
}

TEST_F(SettingsStore, StoredPathsAreTakenWholeOrNotAtAll) {
  // Under 260 units in all, with the first 259 units naming a file of their own: a cut
  // path would load the wrong file.
  const std::string folder = PathOf(std::string(100, 'd'));
  std::filesystem::create_directory(folder);
  // Always 264 characters: the folder, a slash, as many f as bring folder and f together to 259,
  // and ".mp3". The folder itself must not be longer than 259, or the subtraction wraps around.
  const std::string longPath = folder + "/" + std::string(259 - folder.size(), 'f') + ".mp3";
  ASSERT_GT(ToUtf16(longPath).size(), 259u);
  WriteText(longPath, "ID3");
  // A file with the cut name really exists, so a store that cut the path would list a playable
  // file and only the comparison of paths would notice.
  WriteText(longPath.substr(0, 259), "ID3");
  const std::string fifo = PathOf("fifo.mp3");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(PathOf("folder.mp3"));

  const struct {
    std::string name, path;
    const char* log;  // null: listed
  } cases[] = {
      {"Good", Clip("good.mp3"), nullptr},
      {"CR", Clip("a\rb.mp3"), "holds a line break or cannot be stored"},
      {"Long", longPath, "is too long"},
      // Kept as stored: the file may come back (a drive mounted later); playing them says
      // what is wrong, and dropping them would give the effects after them new ids.
      {"Fifo", fifo, nullptr},
      {"Folder", PathOf("folder.mp3"), nullptr},
      {"Gone", PathOf("gone.mp3"), nullptr},
      {"Good2", Clip("good2.mp3"), nullptr},
  };
  std::string items = "[DIY]\ncount=" + std::to_string(std::size(cases)) + "\n", paths = "[DIYPath]\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    items += std::to_string(i) + "=" + DiyItem(cases[i].name) + "\n";
    paths += std::to_string(i) + "=" + cases[i].path + "\n";
  }
  WriteBytes(m_path, WindowsFile(items + paths));

  // Made before the load, so that the messages about dropped entries are caught.
  const test::LogLines log(PathOf("log.txt"));
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  std::vector<std::pair<std::string, std::string>> listed;  // name, path
  for (const auto& c : cases) {
    if (c.log == nullptr) {
      listed.emplace_back(c.name, c.path);
      continue;
    }
    SCOPED_TRACE(c.name);
    // The message must give both the reason and the full path, so that the user can tell which
    // entry was dropped.
    EXPECT_TRUE(log.Has(c.log + std::string(": ") + c.path)) << log.Text();
  }
  const auto listOf = [](const CSettingsStore& store) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const EffectRecord& r : store.CustomEffects()) out.emplace_back(Name(r), Source(r));
    return out;
  };
  // Compares names and paths as pairs and in order. A dropped entry that shifted the paths against
  // the names would fail here even with the right count.
  EXPECT_EQ(listOf(s), listed);
  // What was dropped leaves the file at the next save; the rest stays, names with their paths.
  ASSERT_TRUE(s.SaveSettings());
  EXPECT_EQ(listOf(Reloaded()), listed);
}

TEST_F(SettingsStore, HostileSettingsFilesGiveDefaultsAndStayAsTheyAre) {
  // Builds the file from raw units, with the byte order mark and then each unit low byte first,
  // because text in a string could not carry a lone surrogate.
  const auto utf16 = [](std::initializer_list<char16_t> units) {
    std::vector<std::uint8_t> b{0xFF, 0xFE};
    for (const char16_t u : units)
      b.insert(b.end(), {static_cast<std::uint8_t>(u & 0xFF), static_cast<std::uint8_t>(u >> 8)});
    return b;
  };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* log;
    int volume;     // what loads: 76 is the default
    bool readable;  // otherwise nothing may replace it
  } const cases[] = {
      {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "is a folder, not a regular file",
       76, false},
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is a FIFO, not a regular file",
       76, false},
      {"symlink loop",
       [](const std::string& p) {
         // Two links that point at each other, so that resolving either one never ends.
         std::filesystem::create_symlink(p + ".b", p);
         std::filesystem::create_symlink(p, p + ".b");
       },
       "Too many levels of symbolic links", 76, false},
      {"50 MB",
       [](const std::string& p) {
         // The file starts with valid settings and is then stretched to 52428800 bytes. The
         // expected volume is still 76, so a store that read the beginning and ignored the size
         // would be caught by its 33.
         WriteBytes(p, WindowsFile("[Config]\nVolume=33\n"));
         std::filesystem::resize_file(p, 50u << 20);
       },
       "more than the 16777216 a settings file may have", 76, false},
      {"lone surrogates",
       [&](const std::string& p) {
         // The "y" between D800 and DFFF keeps them from forming a surrogate pair, so they count
         // as two lone ones. The volume before them must load all the same.
         WriteBytes(p, utf16({'[', 'C', 'o', 'n', 'f', 'i',  'g',  ']', '\r', '\n',   'V', 'o',    'l',  'u',
                              'm', 'e', '=', '3', '3', '\r', '\n', 'x', '=',  0xD800, 'y', 0xDFFF, '\r', '\n'}));
       },
       "2 lone surrogate(s)", 33, true},
      {"odd byte count",
       [](const std::string& p) {
         // One byte more than whole UTF-16 units. It is worth a log message, but not a reason to
         // give up the volume.
         auto b = WindowsFile("[Config]\nVolume=33\n");
         b.push_back('!');
         WriteBytes(p, b);
       },
       "an odd byte count", 33, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case may have left a folder, a FIFO or links at the path, so the whole folder is
    // emptied and made again.
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    c.make(m_path);
    struct stat before {};
    // Uses lstat because it looks at the link itself; stat would follow the loop and fail.
    ASSERT_EQ(::lstat(m_path.c_str(), &before), 0);

    const test::LogLines log(PathOf("log.txt"));
    CSettingsStore s;
    ASSERT_TRUE(s.LoadSettings(m_path));  // and did not block on the FIFO
    EXPECT_TRUE(log.Has(c.log)) << log.Text();
    EXPECT_EQ(s.Volume(), c.volume);
    EXPECT_EQ(s.Hotkeys().Size(), 8u);
    EXPECT_TRUE(s.CustomEffects().empty());

    // Every kind of write, after which the user's file must be as it was when it
    // could not be read.
    const bool saved = s.SaveSettings();
    EXPECT_EQ(s.SaveVolume(20), c.readable);
    EXPECT_EQ(s.SetHotkeysEnabled(true), c.readable);
    EXPECT_EQ(s.AddCustomEffect(Custom("c", Clip("c.mp3"))),
              c.readable ? CSettingsStore::AddResult::kAdded : CSettingsStore::AddResult::kAddedNotSaved);
    EXPECT_EQ(saved, c.readable);
    if (c.readable) {
      EXPECT_EQ(Reloaded().Volume(), 20);
      continue;
    }
    struct stat after {};
    // Replacing the file by a rename would change its inode, and writing into it would change its
    // size or time, so together these show whether anything touched it.
    ASSERT_EQ(::lstat(m_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }
}

TEST_F(SettingsStore, LoadRemovesLeftoversAndADanglingLinkIsWrittenThrough) {
  WriteBytes(m_path, WindowsFile("[Config]\nVolume=9\n"));
  // Has the form of the temporary file that an interrupted save leaves beside the settings file.
  const std::string stale = m_path + ".tmp-Ab12Cd";
  WriteBytes(stale, Bytes("half a file"));
  CSettingsStore s;
  ASSERT_TRUE(s.LoadSettings(m_path));
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_EQ(s.Volume(), 9);

  std::filesystem::remove(m_path);
  std::filesystem::create_symlink("elsewhere.ini", m_path);  // the link's file does not exist yet
  CSettingsStore first;
  // A link without its file counts as a first start. The defaults must go to the link's target,
  // taken relative to the link's folder; a rename onto `m_path` itself would replace the link with
  // a plain file.
  ASSERT_TRUE(first.LoadSettings(m_path));
  EXPECT_TRUE(std::filesystem::is_symlink(m_path));
  EXPECT_EQ(ReadBytes(PathOf("elsewhere.ini")), WindowsFile(kFirstStartFile));
}

}  // namespace qz4
