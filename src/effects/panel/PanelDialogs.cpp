/*
 * Runs the panel's questions as modal dialogs of the kit and Qt, and turns their results into
 * plain standard types. The panel's flows see only the interface, and a cancelled question comes
 * back as an empty optional. It also derives the name a new custom effect is offered under.
 */
#include "effects/panel/PanelDialogs.h"

#include <QFile>
#include <QFileDialog>

#include "base/Text.h"
#include "kit/App.h"
#include "kit/HostWnd.h"
#include "kit/MessageBox.h"
#include "ui/InputDlg.h"
#include "ui/TipWnd.h"

namespace qz4 {

namespace {

// Without an installed translator the source text itself is shown.
QString Translated(const SApplication& kit, std::u16string_view text) {
  const QString source = QString::fromStdU16String(std::u16string(text));
  return kit.Translator() ? kit.Translator()->Tr(QString(), source) : source;
}

class CKitDialogs final : public IPanelDialogs {
 public:
  explicit CKitDialogs(SApplication& kit) : m_kit(kit) {}

  std::optional<std::uint32_t> AskHotkey(std::uint32_t current) override {
    SInputHotKeyDlg dlg(m_kit, current);
    if (dlg.DoModal() != kIdOk) return std::nullopt;
    return dlg.GetHotkey();
  }

  std::optional<std::u16string> AskName(std::u16string_view initial, int maxLength) override {
    // The dialog's refusal tips live as long as the dialog.
    CTipHolder tips(m_kit);
    SDlgInput dlg(m_kit, tips, QString::fromStdU16String(std::u16string(initial)), maxLength);
    if (dlg.DoModal() != kIdOk) return std::nullopt;
    return dlg.GetText().toStdU16String();
  }

  std::optional<std::string> AskMp3File(QWidget* owner) override {
    // Owned by a shown window, so it stands in front of it; Qt's own texts follow the
    // language the kit's translator installed.
    const QString path =
        QFileDialog::getOpenFileName(FindVisibleOwner(m_kit, owner), Translated(m_kit, u"请选择一个mp3文件"), QString(),
                                     Translated(m_kit, u"mp3文件(*.mp3)"));
    // Qt returns an empty path on cancel.
    if (path.isEmpty()) return std::nullopt;
    // Encoded the way Qt names files on disk, so the bytes can go straight to file calls.
    return QFile::encodeName(path).toStdString();
  }

  void ShowMessage(QWidget* owner, std::u16string_view text, std::u16string_view caption, unsigned type) override {
    SMessageBox(m_kit, owner, QString::fromStdU16String(std::u16string(text)),
                QString::fromStdU16String(std::u16string(caption)), type);
  }

 private:
  // Borrowed: the kit must outlive the dialogs object.
  SApplication& m_kit;
};

}  // namespace

std::unique_ptr<IPanelDialogs> CreateKitDialogs(SApplication& kit) { return std::make_unique<CKitDialogs>(kit); }

// "/a/b.c.mp3" gives "b.c" and a name without a dot is kept whole. A name whose only dot comes
// first, such as ".mp3", gives an empty string.
std::u16string BaseNameForEffect(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u'/');
  std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string_view::npos) name = name.substr(0, dot);
  return std::u16string(name);
}

}  // namespace qz4
