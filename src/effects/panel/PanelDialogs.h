#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace qz4 {

class SApplication;

// The panel's own messages, as the resources and translators carry them.
inline constexpr std::u16string_view kMsgCustomListFull = u"自定义特效已达到1000个，不能再添加！";
inline constexpr std::u16string_view kMsgCustomExists = u"自定义特效已经存在";
inline constexpr std::u16string_view kMsgPathNotStorable = u"该文件的路径无法保存，不能添加为自定义特效！";
inline constexpr std::u16string_view kMsgSettingsNotSaved = u"设置保存失败，请检查磁盘空间和权限！";

// What the hotkey and custom-effect flows ask of the user. The program's own runs the
// kit's modal dialogs and the system's file dialog; tests answer in place, so no flow
// blocks without a display. UI thread only.
class IPanelDialogs {
 public:
  virtual ~IPanelDialogs() = default;

  // The hotkey dialog, showing `current`: the packed hotkey on OK (0 when cleared),
  // nothing on cancel.
  virtual std::optional<std::uint32_t> AskHotkey(std::uint32_t current) = 0;
  // The naming dialog: the accepted, trimmed name on OK, nothing on cancel.
  virtual std::optional<std::u16string> AskName(std::u16string_view initial, int maxLength) = 0;
  // One existing MP3 file, as the file system spells its path; nothing on cancel.
  virtual std::optional<std::string> AskMp3File(QWidget* owner) = 0;
  // A message box with an OK button; `text` and `caption` are translated for display.
  virtual void ShowMessage(QWidget* owner, std::u16string_view text, std::u16string_view caption, unsigned type) = 0;
};

// The kit's dialogs ("LAYOUT:XML_HOTKEYDLG", "LAYOUT:XML_INPUTDLG", the message box
// template) and Qt's open-file dialog.
std::unique_ptr<IPanelDialogs> CreateKitDialogs(SApplication& kit);

// The name a file is offered under: its last path component without the last "." and
// what follows it.
std::u16string BaseNameForEffect(std::u16string_view path);

}  // namespace qz4
