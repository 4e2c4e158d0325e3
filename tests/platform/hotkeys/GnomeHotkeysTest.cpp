/*
 * Checks the hotkey backend that writes GNOME custom keybindings, by reading back the settings it
 * leaves behind. Most tests give the backend an in-memory store made by the fixture, then open the
 * same store through fresh GSettings objects, so nothing touches the real desktop settings. A
 * binding has two parts that must agree: a path in the shared list and an entry of name, binding
 * and command at that path. The user's own entries share the list and must survive. The last test
 * swaps the memory store for a keyfile and reads it from a second process.
 */
#include "platform/hotkeys/GnomeHotkeys.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RunCommand.h"
#include "base/VirtualKeys.h"

namespace qz4 {
namespace {

constexpr const char* kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
const std::string kForeign = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
const std::string kQz4ctl = "/usr/bin/qz4ctl";

struct Entry {
  std::string name;
  std::string binding;
  std::string command;
};

// A private settings store, read back the way the desktop reads it.
class GnomeHotkeysTest : public ::testing::Test {
 protected:
  // The schema is looked up first because g_settings_new and its variants abort the whole process
  // on an uninstalled schema, where a skip is wanted. The lookup returns a reference, released
  // here. On a skip m_backend stays null, which TearDown allows for.
  void SetUp() override {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kEntrySchema, TRUE) : nullptr;
    if (schema == nullptr) GTEST_SKIP() << "GNOME's keybinding schema is not installed";
    g_settings_schema_unref(schema);
    m_backend = g_memory_settings_backend_new();
  }
  void TearDown() override {
    if (m_backend) g_object_unref(m_backend);
  }

  // The caller owns the returned object and must unref it. The list schema has a fixed path and is
  // opened without one; the entry schema is relocatable, so it needs the path of one binding.
  GSettings* Open(const char* schema, const std::string& path = {}) {
    return path.empty() ? g_settings_new_with_backend(schema, m_backend)
                        : g_settings_new_with_backend_and_path(schema, m_backend, path.c_str());
  }

  std::vector<std::string> List() {
    GSettings* s = Open(kListSchema);
    gchar** paths = g_settings_get_strv(s, "custom-keybindings");
    std::vector<std::string> out;
    for (gchar** p = paths; *p; ++p) out.emplace_back(*p);
    g_strfreev(paths);
    g_object_unref(s);
    return out;
  }

  Entry Read(const std::string& path) {
    GSettings* s = Open(kEntrySchema, path);
    // Copies the string before freeing GLib's buffer. A key that was never set, or was reset,
    // reads as its schema default instead of failing.
    auto get = [s](const char* key) {
      gchar* v = g_settings_get_string(s, key);
      std::string out = v;
      g_free(v);
      return out;
    };
    Entry e{get("name"), get("binding"), get("command")};
    g_object_unref(s);
    return e;
  }

  void AddForeign() {
    GSettings* e = Open(kEntrySchema, kForeign);
    g_settings_set_string(e, "name", "Terminal");
    g_settings_set_string(e, "binding", "<Super>t");
    g_settings_set_string(e, "command", "gnome-terminal");
    g_object_unref(e);
    SetList({kForeign});
  }

  // The array borrows the character data of `paths` and must end in a null pointer, which is how
  // GSettings finds its length. An empty vector therefore writes an empty list.
  void SetList(const std::vector<std::string>& paths) {
    std::vector<const gchar*> raw;
    for (const auto& p : paths) raw.push_back(p.c_str());
    raw.push_back(nullptr);
    GSettings* s = Open(kListSchema);
    g_settings_set_strv(s, "custom-keybindings", raw.data());
    g_object_unref(s);
  }

  static std::string Path(int id) { return CGnomeHotkeys::PathFor(id); }

  GSettingsBackend* m_backend = nullptr;
};

// The command as the desktop splits it before running it.
std::vector<std::string> Argv(const std::string& command) {
  gchar** argv = nullptr;
  std::vector<std::string> out;
  // A command that cannot be split, for instance one with an unclosed quote, gives an empty
  // vector, so a comparison with the expected arguments fails visibly.
  if (!g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr)) return out;
  for (gchar** a = argv; *a; ++a) out.emplace_back(*a);
  g_strfreev(argv);
  return out;
}

// Follows eight hotkeys through adding, changing, removing one and removing all. Ids 3600 to 3607
// take keys 0x61 to 0x68, so the first binding reads KP_1 and the last KP_8.
TEST_F(GnomeHotkeysTest, KeepsOneBindingPerHotkeyBesideTheUsersOwn) {
  AddForeign();
  CGnomeHotkeys hotkeys(kQz4ctl, m_backend);
  ASSERT_TRUE(hotkeys.Available());
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(hotkeys.Register(3600 + i, 0x61 + static_cast<std::uint32_t>(i), u"掌声"), HotkeyResult::kRegistered);
  const std::vector<std::string> list = List();
  // The user's entry plus eight of ours; new paths are appended behind it in the order of
  // registration.
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[0], kForeign);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(list[1 + static_cast<std::size_t>(i)], Path(3600 + i));
  const Entry first = Read(Path(3600));
  EXPECT_EQ(first.name, "掌声");
  EXPECT_EQ(first.binding, "KP_1");
  EXPECT_EQ(Argv(first.command), (std::vector<std::string>{kQz4ctl, "play", "3600"}));
  EXPECT_EQ(Read(Path(3607)).binding, "KP_8");
  EXPECT_TRUE(hotkeys.IsRegistered(3607));

  // A changed combination and a renamed effect rewrite the entry in place.
  EXPECT_EQ(hotkeys.Register(3600, (kModControl << 16) | (vk::kF1 + 4), u"Ctrl F5"), HotkeyResult::kRegistered);
  EXPECT_EQ(Read(Path(3600)).binding, "<Control>F5");
  EXPECT_EQ(Read(Path(3600)).name, "Ctrl F5");
  EXPECT_EQ(List().size(), 9u);

  // A deleted hotkey leaves the list and its entry.
  hotkeys.Unregister(3601);
  EXPECT_FALSE(hotkeys.IsRegistered(3601));
  EXPECT_EQ(List().size(), 8u);
  // An empty command shows that the entry's keys were cleared too, not just its path dropped from
  // the list.
  EXPECT_EQ(Read(Path(3601)).command, "");

  // The switch off: everything of ours goes, the user's binding stays whole.
  for (int i = 0; i < 8; ++i) hotkeys.Unregister(3600 + i);
  // The loop unregisters 3601 a second time, so removing an id that is already gone must leave the
  // list alone.
  EXPECT_EQ(List(), std::vector<std::string>{kForeign});
  const Entry foreign = Read(kForeign);
  EXPECT_EQ(foreign.binding, "<Super>t");
  EXPECT_EQ(foreign.command, "gnome-terminal");
}

TEST_F(GnomeHotkeysTest, ExitRemovesOursAndAStartRemovesACrashedRunsLeftovers) {
  AddForeign();
  {
    // The inner scope runs the destructor before the list is read again; that is what removes both
    // entries without any Unregister call.
    CGnomeHotkeys hotkeys(kQz4ctl, m_backend);
    hotkeys.Register(3600, 0x61, u"a");
    hotkeys.Register(6000, (kModShift << 16) | 'Q', u"mine");
    EXPECT_EQ(Read(Path(6000)).binding, "<Shift>q");
  }
  EXPECT_EQ(List(), std::vector<std::string>{kForeign});

  // As a crash leaves them: ours between the user's.
  const std::string later = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom1/";
  SetList({kForeign, Path(3600), later, Path(3700)});
  // Construction alone does the cleaning. It recognises our paths by their form, since this object
  // registered neither 3600 nor 3700, and keeps the other two in their order. The removed ids are
  // not taken over as registered.
  CGnomeHotkeys hotkeys(kQz4ctl, m_backend);
  EXPECT_EQ(List(), (std::vector<std::string>{kForeign, later}));
  EXPECT_FALSE(hotkeys.IsRegistered(3600));
}

// Spaces, both kinds of quote, command substitution, a tab and non-ASCII letters must all come
// back as one argument. Splitting the stored command has to give exactly three: the path, "play"
// and the id.
TEST_F(GnomeHotkeysTest, CommandKeepsAnyToolPathWhole) {
  const char* paths[] = {
      "/opt/my apps/bin/qz4ctl",     "/home/o'neil/qz4/qz4ctl", "/tmp/a\"b/qz4ctl",
      "/tmp/$(touch x)/`id`;qz4ctl", "/tmp/tab\there/qz4ctl",   "/home/用户/qz4ctl",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    CGnomeHotkeys hotkeys(path, m_backend);
    ASSERT_EQ(hotkeys.Register(3650, 0x61, u"x"), HotkeyResult::kRegistered);
    EXPECT_EQ(Argv(Read(Path(3650)).command), (std::vector<std::string>{path, "play", "3650"}));
  }
}

TEST_F(GnomeHotkeysTest, WhatCannotBeBoundIsRefused) {
  {
    CGnomeHotkeys noTool("", m_backend);
    EXPECT_FALSE(noTool.Available());
    EXPECT_EQ(noTool.Register(3600, 0x61, u"a"), HotkeyResult::kFailed);
    // The byte 0xFF cannot occur in UTF-8, and GSettings strings must be valid UTF-8, so such a
    // path makes the backend unavailable, as an empty one does.
    CGnomeHotkeys notUtf8("/tmp/\xff/qz4ctl", m_backend);
    EXPECT_FALSE(notUtf8.Available());
  }
  CGnomeHotkeys hotkeys(kQz4ctl, m_backend);
  ASSERT_EQ(hotkeys.Register(3600, 0x61, u"a"), HotkeyResult::kRegistered);
  // A key without a keysym replaces the old combination with none.
  EXPECT_EQ(hotkeys.Register(3600, 0xFF, u"a"), HotkeyResult::kFailed);
  EXPECT_FALSE(hotkeys.IsRegistered(3600));
  EXPECT_TRUE(List().empty());
}

// The desktop reads the store from another process: the keyfile store, read back with
// the gsettings tool.
TEST_F(GnomeHotkeysTest, AnotherProcessSeesTheBindings) {
  gchar* tool = g_find_program_in_path("gsettings");
  if (tool == nullptr) GTEST_SKIP() << "gsettings is not installed";
  g_free(tool);
  gchar* made = g_dir_make_tmp("qz4-gnome-XXXXXX", nullptr);
  ASSERT_NE(made, nullptr);
  const std::string dir = made;
  g_free(made);
  // This is where GLib's keyfile backend looks below XDG_CONFIG_HOME, so the tool started with
  // `env` opens the same file that this process writes.
  const std::string file = dir + "/glib-2.0/settings/keyfile";
  GSettingsBackend* keyfile = g_keyfile_settings_backend_new(file.c_str(), "/", nullptr);
  const std::string env = "env GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME='" + dir + "' gsettings get ";
  {
    CGnomeHotkeys hotkeys("/opt/q z/qz4ctl", keyfile);
    hotkeys.Register(3603, (kModControl << 16) | (kModAlt << 16) | 'Z', u"z");
    g_settings_sync();
    const CommandOutcome list = RunCommand(env + kListSchema + " custom-keybindings");
    EXPECT_EQ(list.out, "['" + Path(3603) + "']\n");
    // The tool addresses a relocatable schema as "schema:path"; the trailing space separates it
    // from the key name.
    const std::string entry = std::string(kEntrySchema) + ":" + Path(3603) + " ";
    EXPECT_EQ(RunCommand(env + entry + "binding").out, "'<Control><Alt>z'\n");
    // The tool prints values in GVariant text form, which switches to double quotes when the
    // string holds single ones. Those inner quotes are the shell quoting needed for the space in
    // "/opt/q z".
    EXPECT_EQ(RunCommand(env + entry + "command").out, "\"'/opt/q z/qz4ctl' play 3603\"\n");
  }
  g_settings_sync();
  // An empty array carries its type in GVariant text, hence "@as []" rather than "[]".
  EXPECT_EQ(RunCommand(env + kListSchema + " custom-keybindings").out, "@as []\n");
  g_object_unref(keyfile);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qz4
