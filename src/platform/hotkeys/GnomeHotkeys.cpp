#include "platform/hotkeys/GnomeHotkeys.h"

#include <gio/gio.h>

#include <algorithm>
#include <vector>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/hotkeys/KeyMap.h"

namespace qz4 {
namespace {

constexpr const char* kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kListKey = "custom-keybindings";

// A schema with the keys we write, or null when this machine lacks it.
GSettingsSchema* LookupSchema(const char* id, std::initializer_list<const char*> keys) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (schema == nullptr) return nullptr;
  for (const char* key : keys) {
    if (!g_settings_schema_has_key(schema, key)) {
      g_settings_schema_unref(schema);
      return nullptr;
    }
  }
  return schema;
}

GSettings* OpenSettings(const char* schemaId, std::initializer_list<const char*> keys, GSettingsBackend* backend,
                        const char* path) {
  GSettingsSchema* schema = LookupSchema(schemaId, keys);
  if (schema == nullptr) return nullptr;
  GSettings* settings = g_settings_new_full(schema, backend, path);
  g_settings_schema_unref(schema);
  return settings;
}

GSettings* OpenEntry(GSettingsBackend* backend, const std::string& path) {
  return OpenSettings(kEntrySchema, {"name", "binding", "command"}, backend, path.c_str());
}

std::vector<std::string> ReadList(GSettings* list) {
  std::vector<std::string> out;
  gchar** paths = g_settings_get_strv(list, kListKey);
  for (gchar** p = paths; p != nullptr && *p != nullptr; ++p) out.emplace_back(*p);
  g_strfreev(paths);
  return out;
}

bool WriteList(GSettings* list, const std::vector<std::string>& paths) {
  std::vector<const gchar*> raw;
  raw.reserve(paths.size() + 1);
  for (const std::string& p : paths) raw.push_back(p.c_str());
  raw.push_back(nullptr);
  return g_settings_set_strv(list, kListKey, raw.data()) != FALSE;
}

bool IsOwn(const std::string& path) { return path.rfind(CGnomeHotkeys::kOwnPathPrefix, 0) == 0; }

}  // namespace

std::string CGnomeHotkeys::PathFor(int id) { return kOwnPathPrefix + std::to_string(id) + "/"; }

std::string CGnomeHotkeys::CommandFor(const std::string& qz4ctl, int id) {
  // The desktop splits the command as a shell would (without running one), so the path
  // is quoted the way GLib parses it back: spaces and quotes in it stay part of it.
  gchar* quoted = g_shell_quote(qz4ctl.c_str());
  std::string command = std::string(quoted) + " play " + std::to_string(id);
  g_free(quoted);
  return command;
}

CGnomeHotkeys::CGnomeHotkeys(std::string qz4ctl, GSettingsBackend* backend)
    : m_qz4ctl(std::move(qz4ctl)), m_backend(backend) {
  if (m_backend != nullptr) g_object_ref(m_backend);
  if (m_qz4ctl.empty() || !g_utf8_validate(m_qz4ctl.c_str(), static_cast<gssize>(m_qz4ctl.size()), nullptr)) {
    Unusable("the path of qz4ctl is unknown or not UTF-8, so no keybinding can run it");
    return;
  }
  GSettingsSchema* entry = LookupSchema(kEntrySchema, {"name", "binding", "command"});
  if (entry == nullptr) {
    Unusable("GNOME's custom keybinding schema is not installed");
    return;
  }
  g_settings_schema_unref(entry);
  m_list = OpenSettings(kListSchema, {kListKey}, m_backend, nullptr);
  if (m_list == nullptr) {
    Unusable("GNOME's media-keys schema is not installed");
    return;
  }
  RemoveLeftovers();
}

CGnomeHotkeys::~CGnomeHotkeys() {
  if (m_list != nullptr) {
    while (!m_registered.empty()) Unregister(m_registered.begin()->first);
    // Writes to the desktop's store may still be on their way; the process may end next.
    g_settings_sync();
    g_object_unref(m_list);
  }
  if (m_backend != nullptr) g_object_unref(m_backend);
}

void CGnomeHotkeys::Unusable(const char* why) {
  QZ4_LOG_INFO("hotkeys are unavailable: %s; bind \"qz4ctl play ID\" in the desktop's shortcut settings instead", why);
}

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

bool CGnomeHotkeys::AddToList(const std::string& path) {
  std::vector<std::string> paths = ReadList(m_list);
  if (std::find(paths.begin(), paths.end(), path) != paths.end()) return true;
  paths.push_back(path);
  return WriteList(m_list, paths);
}

bool CGnomeHotkeys::RemoveFromList(const std::string& path) {
  std::vector<std::string> paths = ReadList(m_list);
  const auto end = std::remove(paths.begin(), paths.end(), path);
  if (end == paths.end()) return true;
  paths.erase(end, paths.end());
  return WriteList(m_list, paths);
}

void CGnomeHotkeys::ResetEntry(const std::string& path) {
  GSettings* entry = OpenEntry(m_backend, path);
  if (entry == nullptr) return;
  g_settings_reset(entry, "name");
  g_settings_reset(entry, "binding");
  g_settings_reset(entry, "command");
  g_object_unref(entry);
}

HotkeyResult CGnomeHotkeys::Register(int id, PackedHotkey hotkey, std::u16string_view description) {
  if (m_list == nullptr) return HotkeyResult::kFailed;
  const std::string binding = hotkeys::GnomeAccelerator(hotkey);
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
  bool ok = g_settings_set_string(entry, "name", name.c_str()) != FALSE;
  ok = ok && g_settings_set_string(entry, "command", command.c_str()) != FALSE;
  ok = ok && g_settings_set_string(entry, "binding", binding.c_str()) != FALSE;
  g_object_unref(entry);
  ok = ok && AddToList(path);
  if (!ok) {
    if (!m_loggedFailure) QZ4_LOG("hotkeys: cannot write GNOME's keybinding for %d", id);
    m_loggedFailure = true;
    RemoveFromList(path);
    ResetEntry(path);
    m_registered.erase(id);
    return HotkeyResult::kFailed;
  }
  m_registered[id] = hotkey;
  return HotkeyResult::kRegistered;
}

void CGnomeHotkeys::Unregister(int id) {
  if (m_list == nullptr || m_registered.erase(id) == 0) return;
  const std::string path = PathFor(id);
  // Out of the list first, so the desktop drops the key before its entry empties.
  if (!RemoveFromList(path)) QZ4_LOG("hotkeys: cannot remove GNOME's keybinding for %d", id);
  ResetEntry(path);
}

}  // namespace qz4
