#include "shell/settings/SettingsStore.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "base/Endian.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/Text.h"
#include "shell/settings/ProfileFile.h"

namespace qz4 {
namespace {

constexpr std::u16string_view kConfig = u"Config";
constexpr std::u16string_view kHotKey = u"HotKey";
constexpr std::u16string_view kDiy = u"DIY";
constexpr std::u16string_view kDiyPath = u"DIYPath";
constexpr std::u16string_view kLanguageKey = u"Language";
constexpr std::u16string_view kOutputDeviceKey = u"OutputDevice";
constexpr std::u16string_view kMonitorDeviceKey = u"MonitorDevice";
constexpr std::u16string_view kMonitorVolumeKey = u"MonitorVolume";
constexpr int kDefaultMonitorVolume = 100;

// A device name as it is stored: on one line, in quotes so that blanks at its ends
// survive (the reader takes one pair off). Empty when it cannot be stored.
std::optional<std::u16string> QuotedDeviceName(const std::string& name) {
  const std::u16string text = ToUtf16(name);
  if (text.find_first_of(u"\r\n", 0) != std::u16string::npos || text.find(u'\0') != std::u16string::npos)
    return std::nullopt;
  return u"\"" + text + u"\"";
}

constexpr std::size_t kNameUnits = sizeof(EffectRecord::name) / sizeof(char16_t);      // 25
constexpr std::size_t kSourceUnits = sizeof(EffectRecord::source) / sizeof(char16_t);  // 260
constexpr std::size_t kDiyStructSize = 4 + 2 * kNameUnits;                             // 54
constexpr std::size_t kHotkeyStructSize = 8;

std::u16string IndexKey(std::size_t i) {
  const std::string digits = std::to_string(i);
  return std::u16string(digits.begin(), digits.end());
}

// Items are keyed "0", "1", …; only those exact spellings below `count` are items. Walking
// the section's keys instead of asking for every index keeps a hostile count (say
// 2000000000) from costing anything.
template <typename Visit>
void ForEachItem(const CProfileFile& file, std::u16string_view section, int count, Visit&& visit) {
  if (count <= 0) return;
  std::vector<std::pair<long long, std::u16string_view>> items;
  file.ForEachKey(section, [&](std::u16string_view key, std::u16string_view value) {
    if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == u'0')) return;
    long long index = 0;
    for (const char16_t c : key) {
      if (c < u'0' || c > u'9') return;
      index = index * 10 + (c - u'0');
    }
    if (index < count) items.emplace_back(index, value);
  });
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [index, value] : items) visit(static_cast<std::size_t>(index), value);
}

// Why a custom effect's stored path cannot be listed; null when it can. A path is never
// cut: a cut one could name another file, which the next save would then keep. A file
// that is not there now is kept: a drive may be mounted later, and dropping the entry
// would move the ids, and so the hotkeys, of every effect after it. Playing it says the
// file is lost; the player refuses what is not a regular file.
const char* RefusePath(std::u16string_view path) {
  if (path.empty()) return "is empty";
  if (path.size() > kSourceUnits - 1) return "is too long";
  // A line break or NUL would not survive the next save and would shift the list.
  if (!IsStorableProfileText(path)) return "holds a line break or cannot be stored";
  return nullptr;
}

}  // namespace

std::string UserSettingsPath() {
  const std::string folder = DataFolderPath();
  return folder.empty() ? folder : folder + "/qz4config.ini";
}

void SaveCustomEffects(CProfileFile& file, std::span<const EffectRecord> effects) {
  file.DeleteSection(kDiy);
  file.DeleteSection(kDiyPath);
  file.SetInt(kDiy, u"count", static_cast<int>(effects.size()));
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const EffectRecord& r = effects[i];
    std::uint8_t bytes[kDiyStructSize] = {};
    WriteLe32(bytes, static_cast<std::uint32_t>(r.kind));
    const std::u16string_view name = FixedView(r.name);
    for (std::size_t k = 0; k < name.size(); ++k) {
      bytes[4 + 2 * k] = static_cast<std::uint8_t>(name[k] & 0xFF);
      bytes[5 + 2 * k] = static_cast<std::uint8_t>(name[k] >> 8);
    }
    const std::u16string key = IndexKey(i);
    file.SetStruct(kDiy, key, bytes);
    if (!file.SetString(kDiyPath, key, FixedView(r.source)))
      QZ4_LOG("custom effect %zu has a path that cannot be stored", i);
  }
}

bool SaveCustomEffects(const std::string& path, std::vector<EffectRecord> effects, const WriteFaultHook& hook) {
  CProfileFile file;
  if (path.empty() || file.Load(path) == ReadResult::kFailed) return false;
  SaveCustomEffects(file, effects);
  return file.Save(path, hook);
}

bool CSettingsStore::LoadSettings() {
  const std::string folder = DataFolder();  // made here, with its parents, if missing
  return LoadSettings(folder.empty() ? std::string() : folder + "/qz4config.ini");
}

bool CSettingsStore::LoadSettings(const std::string& path) {
  m_path = path;
  CProfileFile file;
  // A load is where the leftovers of a write that a crash cut short go.
  if (!path.empty()) RemoveStaleTemporaries(path);
  const ReadResult result = path.empty() ? ReadResult::kMissing : file.Load(path);
  if (result != ReadResult::kMissing) {
    // An unreadable file reads as an empty one; the writes that follow will refuse to
    // replace it.
    ReadFrom(file);
    return true;
  }
  m_customEffects.Clear();
  m_hotkeys.Clear();
  m_hotkeys.SetDefaults();
  m_topMost = kDefaultTopMost;
  m_volume = kDefaultVolume;
  m_hotkeysEnabled = kFirstStartHotkeysEnabled;
  m_language = kNoLanguageChoice;
  m_outputDevice.clear();
  if (!path.empty() && !SaveSettings()) QZ4_LOG("cannot create the settings file %s", path.c_str());
  return true;
}

ReadResult CSettingsStore::ReadSettings(const std::string& path) {
  m_path = path;
  CProfileFile file;
  const ReadResult result = file.Load(path);
  if (result == ReadResult::kRead) ReadFrom(file);
  return result;
}

void CSettingsStore::ReadFrom(const CProfileFile& file) {
  m_customEffects.Clear();
  bool full = false;
  const int count = file.GetInt(kDiy, u"count", 0);
  if (count > 0) m_customEffects.Reserve(static_cast<std::size_t>(count));
  ForEachItem(file, kDiy, count, [&](std::size_t i, std::u16string_view value) {
    std::uint8_t bytes[kDiyStructSize];
    if (!DecodeProfileStruct(value, bytes)) return;
    EffectRecord r;
    r.kind = static_cast<std::int32_t>(ReadLe32(bytes));
    std::u16string name;
    for (std::size_t k = 0; k < kNameUnits; ++k) {
      const auto unit = static_cast<char16_t>(bytes[4 + 2 * k] | (bytes[5 + 2 * k] << 8));
      if (unit == 0) break;
      name += unit;
    }
    CopyToFixed(r.name, CutUtf16(name, kNameUnits - 1));
    const std::u16string path = file.GetString(kDiyPath, IndexKey(i));
    if (const char* why = RefusePath(path)) {
      QZ4_LOG_LEVEL(log::Level::Info, "custom effect %zu is dropped: its path %s: %s", i, why, ToUtf8(path).c_str());
      return;
    }
    CopyToFixed(r.source, path);
    if (!m_customEffects.Append(r)) full = true;
  });
  if (full) QZ4_LOG("more custom effects than ids for them; the rest are dropped");

  m_hotkeys.Clear();
  ForEachItem(file, kHotKey, file.GetInt(kHotKey, u"count", 0), [&](std::size_t, std::u16string_view value) {
    std::uint8_t bytes[kHotkeyStructSize];
    if (!DecodeProfileStruct(value, bytes)) return;
    const auto id = static_cast<std::int32_t>(ReadLe32(bytes));
    const PackedHotkey hotkey = ReadLe32(bytes + 4);
    if (hotkey != 0 && id >= kFirstEffectId) m_hotkeys.Put(id, hotkey);
  });
  if (m_hotkeys.Empty()) m_hotkeys.SetDefaults();

  m_volume = std::clamp(file.GetInt(kConfig, u"Volume", kDefaultVolume), 0, 100);
  m_topMost = file.GetInt(kConfig, u"TopMost", kDefaultTopMost);
  m_hotkeysEnabled = file.GetInt(kConfig, u"EnableHotKey", kDefaultHotkeysEnabled) != 0 ? 1 : 0;
  // Anything but a known language is no choice at all: the locale decides again.
  const std::u16string language = file.GetString(kConfig, kLanguageKey);
  m_language = language == u"0" ? 0 : language == u"1" ? 1 : kNoLanguageChoice;
  std::u16string_view stored;
  m_outputAutomatic = !file.FindValue(kConfig, kOutputDeviceKey, stored);
  m_outputDevice = ToUtf8(file.GetString(kConfig, kOutputDeviceKey));
  m_monitorDevice = ToUtf8(file.GetString(kConfig, kMonitorDeviceKey));
  m_monitorVolume = std::clamp(file.GetInt(kConfig, kMonitorVolumeKey, kDefaultMonitorVolume), 0, 100);
}

template <typename Change>
bool CSettingsStore::Rewrite(Change&& change) const {
  if (m_path.empty()) return false;
  std::lock_guard lock(*m_fileLock);
  CProfileFile file;
  if (file.Load(m_path) == ReadResult::kFailed) return false;  // never replace what could not be read
  change(file);
  return file.Save(m_path, m_writeHook);
}

void CSettingsStore::ApplyHotkeys(CProfileFile& file) const {
  file.DeleteSection(kHotKey);
  file.SetInt(kHotKey, u"count", static_cast<int>(m_hotkeys.Size()));
  std::size_t i = 0;
  for (const auto& [id, hotkey] : m_hotkeys.Entries()) {
    std::uint8_t bytes[kHotkeyStructSize];
    WriteLe32(bytes, static_cast<std::uint32_t>(id));
    WriteLe32(bytes + 4, hotkey);
    file.SetStruct(kHotKey, IndexKey(i++), bytes);
  }
}

void CSettingsStore::ApplyConfig(CProfileFile& file) const {
  file.SetInt(kConfig, u"Volume", m_volume);
  file.SetInt(kConfig, u"TopMost", m_topMost);
  file.SetInt(kConfig, u"EnableHotKey", m_hotkeysEnabled);
}

bool CSettingsStore::SaveSettings() {
  return Rewrite([this](CProfileFile& file) {
    SaveCustomEffects(file, m_customEffects.Records());
    ApplyHotkeys(file);
    ApplyConfig(file);
  });
}

bool CSettingsStore::SaveVolume(int volume) {
  KeepVolume(volume);
  return WriteVolume(m_volume);
}

void CSettingsStore::KeepVolume(int volume) { m_volume = std::clamp(volume, 0, 100); }

bool CSettingsStore::WriteVolume(int volume) {
  const int level = std::clamp(volume, 0, 100);
  return Rewrite([level](CProfileFile& file) { file.SetInt(kConfig, u"Volume", level); });
}

bool CSettingsStore::SetHotkeysEnabled(bool on) {
  m_hotkeysEnabled = on ? 1 : 0;
  return Rewrite([this](CProfileFile& file) { file.SetInt(kConfig, u"EnableHotKey", m_hotkeysEnabled); });
}

bool CSettingsStore::SetLanguage(int language) {
  if (language != 0 && language != 1) return false;
  m_language = language;
  return Rewrite([language](CProfileFile& file) { file.SetInt(kConfig, kLanguageKey, language); });
}

bool CSettingsStore::SetOutputDevice(const std::string& name) {
  const std::optional<std::u16string> quoted = QuotedDeviceName(name);
  if (!quoted) return false;
  m_outputDevice = name;
  m_outputAutomatic = false;
  return Rewrite([&quoted](CProfileFile& file) { file.SetString(kConfig, kOutputDeviceKey, *quoted); });
}

bool CSettingsStore::SetOutputAutomatic() {
  m_outputDevice.clear();
  m_outputAutomatic = true;
  return Rewrite([](CProfileFile& file) {
    std::u16string_view stored;
    if (!file.FindValue(kConfig, kOutputDeviceKey, stored)) return;
    // The file has no way to drop one key: the section is written again without it,
    // every other key with its text as it stood.
    std::vector<std::pair<std::u16string, std::u16string>> keep;
    file.ForEachKey(kConfig, [&keep](std::u16string_view key, std::u16string_view value) {
      if (!EqualsNoCase(key, kOutputDeviceKey)) keep.emplace_back(key, value);
    });
    file.DeleteSection(kConfig);
    for (const auto& [key, value] : keep) file.SetString(kConfig, key, value);
  });
}

bool CSettingsStore::SetMonitorDevice(const std::string& name) {
  const std::optional<std::u16string> quoted = QuotedDeviceName(name);
  if (!quoted) return false;
  m_monitorDevice = name;
  return Rewrite([&quoted](CProfileFile& file) { file.SetString(kConfig, kMonitorDeviceKey, *quoted); });
}

bool CSettingsStore::SetMonitorVolume(int level) {
  m_monitorVolume = std::clamp(level, 0, 100);
  return Rewrite([this](CProfileFile& file) { file.SetInt(kConfig, kMonitorVolumeKey, m_monitorVolume); });
}

bool CSettingsStore::SetHotkey(int id, PackedHotkey hotkey) {
  if (!m_hotkeys.SetHotkey(id, hotkey)) return false;
  return SaveSettings();
}

bool CSettingsStore::DeleteHotkey(int id) {
  if (!m_hotkeys.RemoveHotkey(id)) return true;
  return SaveSettings();
}

CSettingsStore::AddResult CSettingsStore::AddCustomEffect(const EffectRecord& record) {
  switch (m_customEffects.AddCustomEffect(record)) {
    case CustomAddResult::kAdded:
      return SaveSettings() ? AddResult::kAdded : AddResult::kAddedNotSaved;
    case CustomAddResult::kDuplicate:
      return AddResult::kDuplicate;
    case CustomAddResult::kListFull:
      return AddResult::kListFull;
    case CustomAddResult::kBadPath:
      break;
  }
  return AddResult::kBadPath;
}

bool CSettingsStore::RemoveCustomEffect(std::size_t index) {
  if (!m_customEffects.RemoveCustomEffect(index)) return false;
  // A hotkey belongs to its effect, not to its id: the removed effect's goes, and the
  // later effects take theirs along as their ids move down. One write for both.
  const int removed = kFirstCustomId + static_cast<int>(index);
  std::vector<std::pair<int, PackedHotkey>> later;
  for (const auto& [id, hotkey] : m_hotkeys.Entries())
    if (id > removed && id <= kLastEffectId) later.emplace_back(id, hotkey);
  m_hotkeys.RemoveHotkey(removed);
  for (const auto& [id, hotkey] : later) {
    m_hotkeys.RemoveHotkey(id);
    m_hotkeys.Put(id - 1, hotkey);
  }
  return SaveSettings();
}

bool CSettingsStore::RenameCustomEffect(std::size_t index, std::u16string_view name) {
  if (!m_customEffects.RenameCustomEffect(index, name)) return false;
  // Saved at once: a rename followed by closing the program must not be lost.
  return Rewrite([this](CProfileFile& file) { SaveCustomEffects(file, m_customEffects.Records()); });
}

}  // namespace qz4
