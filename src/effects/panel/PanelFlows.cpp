// The flows of the effect menus, the add button and the hotkey switch: hotkeys set,
// changed and deleted, custom effects added, renamed and deleted. Each one refreshes the
// panel's pages itself.
#include <QCursor>

#include "base/Log.h"
#include "base/RegularFile.h"
#include "base/Text.h"
#include "effects/EffectPlayer.h"
#include "effects/panel/MoodPanelHost.h"
#include "effects/panel/PanelDialogs.h"
#include "effects/panel/UIEventHandler.h"
#include "kit/HostWnd.h"
#include "kit/MessageBox.h"
#include "kit/Window.h"
#include "shell/settings/SettingsStore.h"
#include "ui/TipWnd.h"

namespace qz4 {

namespace {

constexpr int kConflictTipMs = 3000;
constexpr std::size_t kNameUnits = 24;  // what a record's name holds

bool IsCustomId(int id) { return id >= kFirstCustomId && id <= kLastEffectId; }

std::u16string_view TrimSpaces(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

bool SameRecord(const EffectRecord& a, const EffectRecord& b) {
  return FixedView(a.name) == FixedView(b.name) && FixedView(a.source) == FixedView(b.source);
}

}  // namespace

void CUIEventHandler::TellNotSaved(const std::string& what) {
  // The change shows now but would be gone at the next start: the user must know.
  QZ4_LOG("%s could not be saved", what.c_str());
  ShowMessage(kMsgSettingsNotSaved, kCaptionPrompt, kMbOk);
}

void CUIEventHandler::SetHotkeysEnabled(bool on) {
  if (!m_app.Settings().SetHotkeysEnabled(on)) TellNotSaved("the hotkey switch");
  if (on)
    m_app.RegisterAllHotkeys();
  else
    m_app.UnregisterAllHotkeys();
}

void CUIEventHandler::EditHotkey(int id) {
  if (!IsEffectId(id)) return;
  CSettingsStore& settings = m_app.Settings();
  // While the dialog is open no effect hotkey is registered, so the dialog can take any key.
  const bool enabled = settings.HotkeysEnabled();
  if (enabled) m_app.UnregisterAllHotkeys();
  // The window may be closed while the dialog is open; then only the settings change.
  const QPointer<SHostWnd> host(m_host);
  const std::optional<std::uint32_t> hotkey = m_app.Dialogs().AskHotkey(settings.GetHotkey(id));
  if (hotkey) {
    if (settings.IsHotkeyInUse(*hotkey, id)) {
      // At the top centre of the effect's button; at the pointer when it has none.
      QPoint at = QCursor::pos();
      if (host)
        if (SWindow* button = host->FindChildByID(id); button && button->IsClass("button"))
          at = button->mapToGlobal(QPoint(button->width() / 2, 0));
      if (CTipHolder* tips = m_app.Tips())
        tips->ShowTip(at, QStringLiteral("热键已经被其他特效占用，设置热键失败！"), kConflictTipMs);
    } else {
      if (!settings.SetHotkey(id, *hotkey)) TellNotSaved("the hotkey of " + std::to_string(id));
      if (host) RefreshCaption(id);
    }
  }
  // Only for a window still there: one closed meanwhile has let its hotkeys go for good.
  if (enabled && host) m_app.RegisterAllHotkeys();
}

void CUIEventHandler::DeleteHotkey(int id) {
  if (!IsEffectId(id)) return;
  CSettingsStore& settings = m_app.Settings();
  const bool enabled = settings.HotkeysEnabled();
  if (enabled) m_app.UnregisterAllHotkeys();
  if (settings.GetHotkey(id) != 0 && !settings.DeleteHotkey(id)) TellNotSaved("the hotkey of " + std::to_string(id));
  if (enabled) m_app.RegisterAllHotkeys();
  RefreshCaption(id);
}

void CUIEventHandler::RenameCustomEffect(int id) {
  if (!IsCustomId(id)) return;
  CSettingsStore& settings = m_app.Settings();
  const auto index = static_cast<std::size_t>(id - kFirstCustomId);
  if (index >= settings.CustomEffects().size()) return;
  const EffectRecord before = settings.CustomEffects()[index];
  const QPointer<SHostWnd> host(m_host);
  const std::optional<std::u16string> typed = m_app.Dialogs().AskName(FixedView(before.name), m_nameLengthLimit);
  if (!typed) return;
  const std::u16string_view name = TrimSpaces(*typed);
  if (name.empty()) return;  // the dialog refuses it; a name is never blank
  if (index >= settings.CustomEffects().size()) return;
  // Kept in memory even when the file cannot be written, as the list shows it.
  if (!settings.RenameCustomEffect(index, name)) TellNotSaved("the new name of custom effect " + std::to_string(id));
  if (index >= settings.CustomEffects().size() || !host) return;
  OnCustomEffectRenamed(before, settings.CustomEffects()[index]);
  OnCustomEffectRenamedAt(index);
}

void CUIEventHandler::DeleteCustomEffect(int id) {
  if (!IsCustomId(id)) return;
  CSettingsStore& settings = m_app.Settings();
  const auto index = static_cast<std::size_t>(id - kFirstCustomId);
  if (index >= settings.CustomEffects().size()) return;
  const EffectRecord record = settings.CustomEffects()[index];
  if (SameRecord(m_current, record)) {
    m_app.Player().StopPlayback();
    ForgetCurrentEffect();
  }
  // The later effects' ids move down and their hotkeys with them: registrations follow.
  const bool enabled = settings.HotkeysEnabled();
  if (enabled) m_app.UnregisterAllHotkeys();
  if (!settings.RemoveCustomEffect(index)) TellNotSaved("the removal of custom effect " + std::to_string(id));
  if (enabled) m_app.RegisterAllHotkeys();
  OnCustomEffectRemoved(index);
}

void CUIEventHandler::AddCustomEffect() {
  // Refused before the user picks a file: ids stop at 6999.
  if (m_app.Settings().CustomEffects().size() >= static_cast<std::size_t>(kMaxCustomEffects)) {
    ShowMessage(kMsgCustomListFull, kCaptionPrompt, kMbOk);
    return;
  }
  const std::optional<std::string> path = m_app.Dialogs().AskMp3File(m_host);
  if (path) AddCustomEffectFile(*path);
}

void CUIEventHandler::AddCustomEffectFiles(const std::vector<std::string>& paths) {
  // A Cancel ends the whole batch, and so does the window's end.
  for (const std::string& path : paths)
    if ((m_host && m_host->IsDestroyed()) || !AddCustomEffectFile(path)) break;
}

bool CUIEventHandler::AddCustomEffectFile(const std::string& path) {
  CSettingsStore& settings = m_app.Settings();
  if (settings.CustomEffects().size() >= static_cast<std::size_t>(kMaxCustomEffects)) {
    ShowMessage(kMsgCustomListFull, kCaptionPrompt, kMbOk);
    return false;
  }
  if (!IsRegularFile(path)) {
    QZ4_LOG_INFO("%s is not a file: not added", path.c_str());
    return true;
  }
  EffectRecord record;
  record.kind = kEffectCustom;
  const std::u16string source = ToUtf16(path);
  // Never cut: a shortened path names another file, or none.
  if (!CopyToFixed(record.source, source) || !IsStorableProfileText(source)) {
    ShowMessage(kMsgPathNotStorable, kCaptionPrompt, kMbOk);
    return true;
  }
  if (settings.IsCustomEffectPresent(record)) {
    ShowMessage(kMsgCustomExists, kCaptionPrompt, kMbOk);
    return true;
  }
  const std::optional<std::u16string> typed = m_app.Dialogs().AskName(BaseNameForEffect(source), m_nameLengthLimit);
  if (!typed) return false;
  const std::u16string_view name = TrimSpaces(*typed);
  if (name.empty()) return true;
  CopyToFixed(record.name, CutUtf16(name, kNameUnits));
  switch (settings.AddCustomEffect(record)) {
    case CSettingsStore::AddResult::kAdded:
      break;
    case CSettingsStore::AddResult::kAddedNotSaved:
      TellNotSaved("the new custom effect " + path);
      break;
    case CSettingsStore::AddResult::kDuplicate:
      ShowMessage(kMsgCustomExists, kCaptionPrompt, kMbOk);
      return true;
    case CSettingsStore::AddResult::kListFull:
      ShowMessage(kMsgCustomListFull, kCaptionPrompt, kMbOk);
      return false;
    case CSettingsStore::AddResult::kBadPath:
      ShowMessage(kMsgPathNotStorable, kCaptionPrompt, kMbOk);
      return true;
  }
  OnCustomEffectAdded();
  return true;
}

}  // namespace qz4
