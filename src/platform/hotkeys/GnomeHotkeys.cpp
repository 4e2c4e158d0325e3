/*
 * Keeps hotkeys as entries in GNOME's settings store, through GIO functions looked up at run time.
 * Construction loads GIO, checks the tool path and both schemas and opens the keybinding list; if
 * a step fails m_list stays null, and Register and Unregister then change nothing. The settings
 * path is built from the id alone, so an entry can be found again without storing its path.
 * Register fills the entry and then lists it, Unregister works in the opposite order, and
 * m_registered holds the ids the destructor still has to take out.
 */
#include "platform/hotkeys/GnomeHotkeys.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/LoadedLibrary.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/hotkeys/KeyMap.h"

namespace qz4 {
namespace {

// GIO's settings calls, taken from the library when the GNOME backend is first made: on
// every other desktop the program never loads GIO (nor the libraries it brings).
struct GioApi {
  // Each pointer takes its type from GIO's own declaration, so calls through it are type-checked
  // like direct ones.
  decltype(&::g_settings_schema_source_get_default) SchemaSourceGetDefault = nullptr;
  decltype(&::g_settings_schema_source_lookup) SchemaSourceLookup = nullptr;
  decltype(&::g_settings_schema_has_key) SchemaHasKey = nullptr;
  decltype(&::g_settings_schema_unref) SchemaUnref = nullptr;
  decltype(&::g_settings_new_full) NewFull = nullptr;
  decltype(&::g_settings_get_strv) GetStrv = nullptr;
  decltype(&::g_settings_set_strv) SetStrv = nullptr;
  decltype(&::g_settings_set_string) SetString = nullptr;
  decltype(&::g_settings_reset) Reset = nullptr;
  decltype(&::g_settings_sync) Sync = nullptr;
  decltype(&::g_object_ref) ObjectRef = nullptr;  // GObject's, found through GIO's handle
  decltype(&::g_object_unref) ObjectUnref = nullptr;
};

// All or nothing: one missing function gives null, so whoever gets a table may call through its
// pointers without testing them.
const GioApi* LoadGio() {
  CLoadedLibrary lib("libgio-2.0.so.0", "libgio");
  if (!lib.IsOpen()) return nullptr;
  auto api = std::make_unique<GioApi>();
  const bool complete =
      lib.Take("g_settings_schema_source_get_default", api->SchemaSourceGetDefault) &&
      lib.Take("g_settings_schema_source_lookup", api->SchemaSourceLookup) &&
      lib.Take("g_settings_schema_has_key", api->SchemaHasKey) &&
      lib.Take("g_settings_schema_unref", api->SchemaUnref) && lib.Take("g_settings_new_full", api->NewFull) &&
      lib.Take("g_settings_get_strv", api->GetStrv) && lib.Take("g_settings_set_strv", api->SetStrv) &&
      lib.Take("g_settings_set_string", api->SetString) && lib.Take("g_settings_reset", api->Reset) &&
      lib.Take("g_settings_sync", api->Sync) && lib.Take("g_object_ref", api->ObjectRef) &&
      lib.Take("g_object_unref", api->ObjectUnref);
  if (!complete) return nullptr;
  // The pointers lead into the library, so it has to stay loaded as long as the table is in use.
  lib.Keep();
  return api.release();  // kept for the process, like the library
}

// Null when GIO cannot be loaded; loaded once, from any thread.
const GioApi* Gio() {
  // The language runs this initializer once even when threads race here. A null result is kept
  // too, so a failed load is not tried again.
  static const GioApi* const api = LoadGio();
  return api;
}

constexpr const char* kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kListKey = "custom-keybindings";

// A schema with the keys we write, or null when this machine lacks it.
GSettingsSchema* LookupSchema(const char* id, std::initializer_list<const char*> keys) {
  // Gio() needs no test here: the constructor returns before the first lookup when it is null, and
  // the null m_list then keeps the other methods out.
  GSettingsSchemaSource* source = Gio()->SchemaSourceGetDefault();
  if (source == nullptr) return nullptr;
  // TRUE searches the parent sources as well, so a schema installed in another data directory is
  // found.
  GSettingsSchema* schema = Gio()->SchemaSourceLookup(source, id, TRUE);
  if (schema == nullptr) return nullptr;
  for (const char* key : keys) {
    // GSettings aborts the program on a key its schema lacks, so the keys are checked before a
    // settings object uses them.
    if (!Gio()->SchemaHasKey(schema, key)) {
      Gio()->SchemaUnref(schema);
      return nullptr;
    }
  }
  // The caller owns this reference and must unref it.
  return schema;
}

// The caller owns the settings object. A null path is for a schema with a fixed path; a
// relocatable one, such as the entry schema, needs a path.
GSettings* OpenSettings(const char* schemaId, std::initializer_list<const char*> keys, GSettingsBackend* backend,
                        const char* path) {
  GSettingsSchema* schema = LookupSchema(schemaId, keys);
  if (schema == nullptr) return nullptr;
  GSettings* settings = Gio()->NewFull(schema, backend, path);
  // The settings object holds its own reference to the schema, so the one from the lookup can go.
  Gio()->SchemaUnref(schema);
  return settings;
}

GSettings* OpenEntry(GSettingsBackend* backend, const std::string& path) {
  return OpenSettings(kEntrySchema, {"name", "binding", "command"}, backend, path.c_str());
}

// Copies the strings out before GIO's array is freed, so the result stands on its own.
std::vector<std::string> ReadList(GSettings* list) {
  std::vector<std::string> out;
  gchar** paths = Gio()->GetStrv(list, kListKey);
  for (gchar** p = paths; p != nullptr && *p != nullptr; ++p) out.emplace_back(*p);
  g_strfreev(paths);
  return out;
}

// The array only borrows the characters of `paths` and ends with the null GIO looks for; an empty
// vector therefore writes an empty list.
bool WriteList(GSettings* list, const std::vector<std::string>& paths) {
  std::vector<const gchar*> raw;
  raw.reserve(paths.size() + 1);
  for (const std::string& p : paths) raw.push_back(p.c_str());
  raw.push_back(nullptr);
  return Gio()->SetStrv(list, kListKey, raw.data()) != FALSE;
}

// A backward search from position 0 can match only at the start, which makes this a prefix test.
bool IsOwn(const std::string& path) { return path.rfind(CGnomeHotkeys::kOwnPathPrefix, 0) == 0; }

}  // namespace

// Id 7 gives a path ending in "lumarek-qz4-7/". GSettings requires the closing slash.
std::string CGnomeHotkeys::PathFor(int id) { return kOwnPathPrefix + std::to_string(id) + "/"; }

std::string CGnomeHotkeys::CommandFor(const std::string& qz4ctl, int id) {
  // The desktop splits the command as a shell would (without running one), so the path
  // is quoted the way GLib parses it back: spaces and quotes in it stay part of it.
  gchar* quoted = g_shell_quote(qz4ctl.c_str());
  // With the tool at /opt/my tools/qz4ctl, id 7 gives: '/opt/my tools/qz4ctl' play 7
  std::string command = std::string(quoted) + " play " + std::to_string(id);
  g_free(quoted);
  return command;
}

CGnomeHotkeys::CGnomeHotkeys(std::string qz4ctl, GSettingsBackend* backend) : m_qz4ctl(std::move(qz4ctl)) {
  if (Gio() == nullptr) {
    Unusable("GIO cannot be loaded");
    return;
  }
  m_backend = backend;
  // Paired with the unref in the destructor, which also runs for an unusable object because the
  // constructor returns normally.
  if (m_backend != nullptr) Gio()->ObjectRef(m_backend);
  // Settings strings must be UTF-8, while a Linux file path may hold other bytes.
  if (m_qz4ctl.empty() || !g_utf8_validate(m_qz4ctl.c_str(), static_cast<gssize>(m_qz4ctl.size()), nullptr)) {
    Unusable("the path of qz4ctl is unknown or not UTF-8, so no keybinding can run it");
    return;
  }
  // Only a test, released at once: OpenEntry looks the schema up again for each path. Without it
  // Available would say true while each registration failed.
  GSettingsSchema* entry = LookupSchema(kEntrySchema, {"name", "binding", "command"});
  if (entry == nullptr) {
    Unusable("GNOME's custom keybinding schema is not installed");
    return;
  }
  Gio()->SchemaUnref(entry);
  // Opened after the other checks, so a non-null m_list also means that GIO, the tool path and the
  // entry schema are usable.
  m_list = OpenSettings(kListSchema, {kListKey}, m_backend, nullptr);
  if (m_list == nullptr) {
    Unusable("GNOME's media-keys schema is not installed");
    return;
  }
  RemoveLeftovers();
}

CGnomeHotkeys::~CGnomeHotkeys() {
  // Unregister erases the id before it writes anything, so the loop below ends even when the
  // writes fail.
  if (m_list != nullptr) {
    while (!m_registered.empty()) Unregister(m_registered.begin()->first);
    // Writes to the desktop's store may still be on their way; the process may end next.
    Gio()->Sync();
    Gio()->ObjectUnref(m_list);
  }
  if (m_backend != nullptr) Gio()->ObjectUnref(m_backend);
}

void CGnomeHotkeys::Unusable(const char* why) {
  QZ4_LOG_INFO("hotkeys are unavailable: %s; bind \"qz4ctl play ID\" in the desktop's shortcut settings instead", why);
}

// Splits the list in one pass, which keeps the user's own keybindings in their order. Nothing is
// written when no path of ours is found.
void CGnomeHotkeys::RemoveLeftovers() {
  std::vector<std::string> paths = ReadList(m_list);
  std::vector<std::string> kept;
  std::vector<std::string> gone;
  for (std::string& p : paths) (IsOwn(p) ? gone : kept).push_back(std::move(p));
  if (gone.empty()) return;
  QZ4_LOG_INFO("hotkeys: removing %zu GNOME keybindings left by an earlier run", gone.size());
  if (!WriteList(m_list, kept)) QZ4_LOG("hotkeys: cannot write GNOME's keybinding list");
  for (const std::string& p : gone) ResetEntry(p);
}

// Reads the list anew for each change, since the user may have edited it meanwhile. A path already
// there counts as success, so registering an id again does not list it twice.
bool CGnomeHotkeys::AddToList(const std::string& path) {
  std::vector<std::string> paths = ReadList(m_list);
  if (std::find(paths.begin(), paths.end(), path) != paths.end()) return true;
  paths.push_back(path);
  return WriteList(m_list, paths);
}

// A path that is not listed counts as success and causes no write; if it is listed more than once,
// all copies go.
bool CGnomeHotkeys::RemoveFromList(const std::string& path) {
  std::vector<std::string> paths = ReadList(m_list);
  const auto end = std::remove(paths.begin(), paths.end(), path);
  if (end == paths.end()) return true;
  paths.erase(end, paths.end());
  return WriteList(m_list, paths);
}

// Resetting puts the keys back to their schema defaults, so no values of ours stay in the store.
void CGnomeHotkeys::ResetEntry(const std::string& path) {
  GSettings* entry = OpenEntry(m_backend, path);
  if (entry == nullptr) return;
  Gio()->Reset(entry, "name");
  Gio()->Reset(entry, "binding");
  Gio()->Reset(entry, "command");
  Gio()->ObjectUnref(entry);
}

// Registering an id again overwrites the entry at the same path, so a changed key or description
// needs no Unregister first.
HotkeyResult CGnomeHotkeys::Register(int id, PackedHotkey hotkey, std::u16string_view description) {
  if (m_list == nullptr) return HotkeyResult::kFailed;
  const std::string binding = hotkeys::GnomeAccelerator(hotkey);
  // A hotkey with no GNOME spelling also drops the id's earlier binding, or the old key would go
  // on playing it.
  if (binding.empty()) {
    Unregister(id);
    return HotkeyResult::kFailed;
  }
  const std::string path = PathFor(id);
  GSettings* entry = OpenEntry(m_backend, path);
  if (entry == nullptr) return HotkeyResult::kFailed;
  std::string name = ToUtf8(description);
  if (name.empty()) name = "LUMAREK QZ4 " + std::to_string(id);
  const std::string command = CommandFor(m_qz4ctl, id);
  // The entry is complete before the list names it, so the desktop never sees half of it.
  bool ok = Gio()->SetString(entry, "name", name.c_str()) != FALSE;
  // From the first failed write on, && skips the remaining ones and the listing.
  ok = ok && Gio()->SetString(entry, "command", command.c_str()) != FALSE;
  ok = ok && Gio()->SetString(entry, "binding", binding.c_str()) != FALSE;
  Gio()->ObjectUnref(entry);
  ok = ok && AddToList(path);
  if (!ok) {
    if (!m_loggedFailure) QZ4_LOG("hotkeys: cannot write GNOME's keybinding for %d", id);
    m_loggedFailure = true;
    // Undone step by step rather than through Unregister, which ignores an id that is not yet in
    // m_registered.
    RemoveFromList(path);
    ResetEntry(path);
    m_registered.erase(id);
    return HotkeyResult::kFailed;
  }
  m_registered[id] = hotkey;
  return HotkeyResult::kRegistered;
}

void CGnomeHotkeys::Unregister(int id) {
  // The erase is both test and removal: an unknown id, or a second call for the same one, stops
  // here without touching the settings.
  if (m_list == nullptr || m_registered.erase(id) == 0) return;
  const std::string path = PathFor(id);
  // Out of the list first, so the desktop drops the key before its entry empties.
  if (!RemoveFromList(path)) QZ4_LOG("hotkeys: cannot remove GNOME's keybinding for %d", id);
  ResetEntry(path);
}

}  // namespace qz4
