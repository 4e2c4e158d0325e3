#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "effects/CustomEffects.h"
#include "effects/HotkeyTable.h"
#include "shell/settings/AtomicFile.h"

namespace qz4 {

class CProfileFile;

// Defaults of a missing key, and what a first start writes.
inline constexpr int kDefaultVolume = 76;
inline constexpr int kDefaultTopMost = 0;
inline constexpr int kDefaultHotkeysEnabled = 0;     // an existing file without the key
inline constexpr int kFirstStartHotkeysEnabled = 1;  // a new file
inline constexpr int kNoLanguageChoice = -1;         // "Config"/"Language" missing: the locale decides

// "qz4config.ini" in the user's data folder, computed without creating anything; empty
// when there is no home to put it in.
std::string UserSettingsPath();

// What survives a restart: volume, the hotkey switch and table, the custom effects and
// the TopMost option, held in memory and kept in the settings file. The application
// object embeds one. Only the UI thread uses it, except WriteVolume (the volume saver's
// thread), which touches nothing the UI thread changes after LoadSettings; writes of
// the file take turns under one lock.
//
// Every write re-reads the file, changes what it owns, and replaces the file atomically,
// so lines written by someone else (or by the Windows edition) survive, and a crash
// leaves the old file or the new one.
class CSettingsStore {
 public:
  // "qz4config.ini" in the data folder (created if missing); see LoadSettings(path).
  bool LoadSettings();

  // Reads `path`. When it does not exist yet, takes the first-start defaults and writes
  // them (a failed write leaves the defaults in memory, as later writes will fail too).
  // An empty path means there is no data folder: defaults, nothing written. True.
  bool LoadSettings(const std::string& path);

  // Reads an existing file and writes nothing, not even when it is missing.
  ReadResult ReadSettings(const std::string& path);

  // Writes the custom effects, the hotkeys and the "Config" keys. False if the file
  // could not be written.
  bool SaveSettings();

  // Stores the volume (0..100) and writes just "Config"/"Volume".
  bool SaveVolume(int volume);

  // The two halves of SaveVolume for a writer off the UI thread (CVolumeSaver): keep the
  // volume in memory (UI thread), and write a given volume as "Config"/"Volume" (any
  // thread, after LoadSettings).
  void KeepVolume(int volume);
  bool WriteVolume(int volume);

  // The stored half of the hotkey switch: keeps it and writes "Config"/"EnableHotKey".
  // Registering with the system is the caller's part.
  bool SetHotkeysEnabled(bool on);

  // The interface language the user chose (0 Chinese, 1 English), or kNoLanguageChoice.
  // SetLanguage keeps it and writes just "Config"/"Language"; the Windows edition skips
  // keys it does not know, so the file stays shared.
  int Language() const { return m_language; }
  bool SetLanguage(int language);

  // The sound output the user chose by its name; empty for the system default. Written
  // at once as "Config"/"OutputDevice", quoted so that blanks at its ends survive. A name
  // that cannot stand on one line is refused.
  const std::string& OutputDevice() const { return m_outputDevice; }
  bool SetOutputDevice(const std::string& name);
  // No "Config"/"OutputDevice" key at all (a first run, or the Windows edition's file):
  // the output is automatic, the card's own when it is there. SetOutputDevice ends it;
  // SetOutputAutomatic removes the key again.
  bool OutputAutomatic() const { return m_outputAutomatic; }
  bool SetOutputAutomatic();

  // The monitor output by name, empty for none ("Config"/"MonitorDevice", quoted as the
  // output device), and its level 0..100 ("Config"/"MonitorVolume", 100 when missing).
  const std::string& MonitorDevice() const { return m_monitorDevice; }
  bool SetMonitorDevice(const std::string& name);
  int MonitorVolume() const { return m_monitorVolume; }
  bool SetMonitorVolume(int level);

  // Hotkey table operations. SetHotkey (0 removes) and DeleteHotkey save the settings;
  // DeleteHotkey saves only when the effect had a hotkey. False when nothing could be
  // stored or written.
  PackedHotkey GetHotkey(int id) const { return m_hotkeys.GetHotkey(id); }
  bool SetHotkey(int id, PackedHotkey hotkey);
  bool DeleteHotkey(int id);
  bool IsHotkeyInUse(PackedHotkey hotkey, int editingId) const { return m_hotkeys.IsHotkeyInUse(hotkey, editingId); }
  std::u16string FormatHotkeyText(int id) const { return m_hotkeys.FormatHotkeyText(id); }

  // Custom effect operations; each change is saved at once, a rename included.
  // kAdded is returned only once the file holds the new effect; when the write fails
  // the effect stays added in memory and the result says so.
  enum class AddResult { kAdded, kAddedNotSaved, kDuplicate, kListFull, kBadPath };
  AddResult AddCustomEffect(const EffectRecord& record);
  bool RemoveCustomEffect(std::size_t index);
  bool RenameCustomEffect(std::size_t index, std::u16string_view name);
  bool IsCustomEffectPresent(const EffectRecord& record) const { return m_customEffects.IsCustomEffectPresent(record); }

  const std::string& Path() const { return m_path; }
  int Volume() const { return m_volume; }
  int TopMost() const { return m_topMost; }
  bool HotkeysEnabled() const { return m_hotkeysEnabled != 0; }
  const CHotkeyTable& Hotkeys() const { return m_hotkeys; }
  std::span<const EffectRecord> CustomEffects() const { return m_customEffects.Records(); }

  // Tests stop writes part-way through with this. Set it before any write starts.
  void SetWriteFaultHook(WriteFaultHook hook) { m_writeHook = std::move(hook); }

 private:
  void ReadFrom(const CProfileFile& file);
  void ApplyConfig(CProfileFile& file) const;
  void ApplyHotkeys(CProfileFile& file) const;
  // Loads the file as it stands, lets `change` edit it, and writes it back.
  template <typename Change>
  bool Rewrite(Change&& change) const;

  std::string m_path;
  int m_hotkeysEnabled = 0;
  CHotkeyTable m_hotkeys;
  CCustomEffectList m_customEffects;
  int m_volume = 50;
  int m_topMost = 0;
  int m_language = kNoLanguageChoice;
  std::string m_outputDevice;
  bool m_outputAutomatic = true;
  std::string m_monitorDevice;
  int m_monitorVolume = 100;
  WriteFaultHook m_writeHook;
  // One read-change-write of the file at a time, or a volume write could bring back
  // what a full save had just replaced. Held by pointer so the store stays movable.
  std::unique_ptr<std::mutex> m_fileLock = std::make_unique<std::mutex>();
};

// Writes the custom effect list into `file`: both of its sections are replaced.
void SaveCustomEffects(CProfileFile& file, std::span<const EffectRecord> effects);

// The same on the file at `path`, written atomically. False if it could not be read or written.
bool SaveCustomEffects(const std::string& path, std::vector<EffectRecord> effects, const WriteFaultHook& hook = {});

}  // namespace qz4
