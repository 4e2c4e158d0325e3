// The application's side of the effect menus and the add button: hotkeys set, changed
// and deleted, custom effects added, renamed and deleted.
#include <QCursor>

#include "base/Log.h"
#include "base/RegularFile.h"
#include "base/Text.h"
#include "kit/MessageBox.h"
#include "shell/MainDlg.h"
#include "shell/MoodApp.h"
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

}  // namespace

int CMoodApp::NameLengthLimit() const {
  if (m_mainWnd) return m_mainWnd->Controller().NameLengthLimit();
  return m_language == 0 ? 5 : 21;
}

void CMoodApp::EditHotkey(int id, SHostWnd& host) {
  if (!IsEffectId(id)) return;
  // While the dialog is open no effect hotkey is registered, so the dialog can take any key.
  const bool enabled = HotkeysEnabled();
  if (enabled) UnregisterAllHotkeys(host);
  const std::optional<std::uint32_t> hotkey = Dialogs().AskHotkey(m_settings.GetHotkey(id));
  if (hotkey) {
    if (m_settings.IsHotkeyInUse(*hotkey, id)) {
      // At the top centre of the effect's button; at the pointer when it has none.
      QPoint at = QCursor::pos();
      if (m_mainWnd)
        if (SWindow* button = m_mainWnd->FindChildByID(id); button && button->IsClass("button"))
          at = button->mapToGlobal(QPoint(button->width() / 2, 0));
      if (m_tips) m_tips->ShowTip(at, QStringLiteral("热键已经被其他特效占用，设置热键失败！"), kConflictTipMs);
    } else {
      if (!m_settings.SetHotkey(id, *hotkey)) QZ4_LOG("the hotkey of %d could not be saved", id);
      if (m_mainWnd) m_mainWnd->Controller().BuildCurrentPage();
    }
  }
  // Only for a window still there: one closed meanwhile has let its hotkeys go for good.
  if (enabled && m_mainWnd) RegisterAllHotkeys(*m_mainWnd);
}

void CMoodApp::DeleteHotkey(int id, SHostWnd& host) {
  if (!IsEffectId(id)) return;
  const bool enabled = HotkeysEnabled();
  if (enabled) UnregisterAllHotkeys(host);
  if (m_settings.GetHotkey(id) != 0 && !m_settings.DeleteHotkey(id)) QZ4_LOG("the hotkey of %d could not be saved", id);
  if (enabled) RegisterAllHotkeys(host);
  if (m_mainWnd) m_mainWnd->Controller().BuildCurrentPage();
}

void CMoodApp::RenameCustomEffect(int id, SHostWnd&) {
  if (!IsCustomId(id)) return;
  const auto index = static_cast<std::size_t>(id - kFirstCustomId);
  if (index >= m_settings.CustomEffects().size()) return;
  const EffectRecord before = m_settings.CustomEffects()[index];
  const std::optional<std::u16string> typed = Dialogs().AskName(FixedView(before.name), NameLengthLimit());
  if (!typed) return;
  const std::u16string_view name = TrimSpaces(*typed);
  if (name.empty()) return;  // the dialog refuses it; a name is never blank
  // Kept in memory even when the file cannot be written, as the list shows it.
  if (!m_settings.RenameCustomEffect(index, name)) QZ4_LOG("the new name of custom effect %d could not be saved", id);
  if (index >= m_settings.CustomEffects().size()) return;
  if (m_mainWnd) {
    CUIEventHandler& panel = m_mainWnd->Controller();
    panel.OnCustomEffectRenamed(before, m_settings.CustomEffects()[index]);
    panel.BuildCustomPage();
  }
}

void CMoodApp::DeleteCustomEffect(int id, SHostWnd& host) {
  if (!IsCustomId(id)) return;
  const auto index = static_cast<std::size_t>(id - kFirstCustomId);
  if (index >= m_settings.CustomEffects().size()) return;
  const EffectRecord record = m_settings.CustomEffects()[index];
  CUIEventHandler* panel = m_mainWnd ? &m_mainWnd->Controller() : nullptr;
  if (panel) {
    const EffectRecord& current = panel->CurrentEffect();
    if (FixedView(current.name) == FixedView(record.name) && FixedView(current.source) == FixedView(record.source)) {
      m_player.StopPlayback();
      panel->ForgetCurrentEffect();
    }
  }
  // The later effects' ids move down and their hotkeys with them: registrations follow.
  const bool enabled = HotkeysEnabled();
  if (enabled) UnregisterAllHotkeys(host);
  if (!m_settings.RemoveCustomEffect(index)) QZ4_LOG("the removal of custom effect %d could not be saved", id);
  if (enabled) RegisterAllHotkeys(host);
  if (panel) panel->BuildCustomPage();
}

void CMoodApp::AddCustomEffect(SHostWnd& host) {
  // Refused before the user picks a file: ids stop at 6999.
  if (m_settings.CustomEffects().size() >= static_cast<std::size_t>(kMaxCustomEffects)) {
    Dialogs().ShowMessage(&host, u"自定义特效已达到1000个，不能再添加！", u"提示", kMbOk);
    return;
  }
  const std::optional<std::string> path = Dialogs().AskMp3File(&host);
  if (path) AddCustomEffectFile(*path);
}

void CMoodApp::AddCustomEffectFiles(const std::vector<std::string>& paths, SHostWnd&) {
  for (const std::string& path : paths)
    if (!AddCustomEffectFile(path)) break;
}

bool CMoodApp::AddCustomEffectFile(const std::string& path) {
  QWidget* owner = m_mainWnd;
  if (m_settings.CustomEffects().size() >= static_cast<std::size_t>(kMaxCustomEffects)) {
    Dialogs().ShowMessage(owner, u"自定义特效已达到1000个，不能再添加！", u"提示", kMbOk);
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
    Dialogs().ShowMessage(owner, u"该文件的路径无法保存，不能添加为自定义特效！", u"提示", kMbOk);
    return true;
  }
  if (m_settings.IsCustomEffectPresent(record)) {
    Dialogs().ShowMessage(owner, u"自定义特效已经存在", u"提示", kMbOk);
    return true;
  }
  const std::optional<std::u16string> typed = Dialogs().AskName(BaseNameForEffect(source), NameLengthLimit());
  if (!typed) return true;
  const std::u16string_view name = TrimSpaces(*typed);
  if (name.empty()) return true;
  CopyToFixed(record.name, CutUtf16(name, kNameUnits));
  switch (m_settings.AddCustomEffect(record)) {
    case CSettingsStore::AddResult::kAdded:
      break;
    case CSettingsStore::AddResult::kAddedNotSaved:
      QZ4_LOG("custom effect %s was added but could not be saved", path.c_str());
      break;
    case CSettingsStore::AddResult::kDuplicate:
      Dialogs().ShowMessage(owner, u"自定义特效已经存在", u"提示", kMbOk);
      return true;
    case CSettingsStore::AddResult::kListFull:
      Dialogs().ShowMessage(owner, u"自定义特效已达到1000个，不能再添加！", u"提示", kMbOk);
      return false;
    case CSettingsStore::AddResult::kBadPath:
      Dialogs().ShowMessage(owner, u"该文件的路径无法保存，不能添加为自定义特效！", u"提示", kMbOk);
      return true;
  }
  if (m_mainWnd) m_mainWnd->Controller().BuildCustomPage();
  return true;
}

}  // namespace qz4
