/*
 * Shows modal message boxes laid out from an XML template. SMessageBox first looks for an open box
 * with the same content and otherwise runs a new SMessageBoxWnd. Run builds the window if needed
 * and enters the modal loop; OnInitDialog fills in the title, text, icon and buttons, and OnEvent
 * ends the loop with the id of the pressed button. The list from ButtonsOf ties these together:
 * its length picks the button page, its keys the captions and its ids the results.
 */
#include "kit/MessageBox.h"

#include <QApplication>
#include <QStyle>

#include "kit/App.h"
#include "kit/Controls.h"
#include "kit/TabCtrl.h"

namespace qz4 {

namespace {

// The kit's own template, for a program that registered none.
constexpr const char* kDefaultTemplate = R"(<host title="mesagebox" width="350" height="150" trCtx="messagebox">
  <buttonText><ok>确定</ok><cancel>取消</cancel><abort>中止</abort><retry>重试</retry><yes>是</yes><no>否</no><ignore>忽略</ignore></buttonText>
  <root colorBkgnd="#ffffff" colorBorder="#9fb6d0">
    <caption pos="0,0,-0,30" colorBkgnd="#e8eef6"><text name="msgtitle" pos="11,8">title</text></caption>
    <window pos="5,40,-5,-60">
      <window name="msgicon" pos="8,0,@32,@32" visible="0"/>
      <text name="msgtext" pos="[5,0" size="290,-1" maxWidth="290" multiLines="1"></text>
    </window>
    <tabctrl name="btnSwitch" pos="0,-60,-0,-0" tabHeight="0">
      <page><button name="button1st" pos="-100,10" size="89,32" skin="_skin.sys.btn.normal">button1</button></page>
      <page><button name="button1st" pos="-100,10" size="89,32" skin="_skin.sys.btn.normal">button1</button>
            <button name="button2nd" pos="-200,10" size="89,32" skin="_skin.sys.btn.normal">button2</button></page>
      <page><button name="button1st" pos="-100,10" size="89,32" skin="_skin.sys.btn.normal">button1</button>
            <button name="button2nd" pos="-200,10" size="89,32" skin="_skin.sys.btn.normal">button2</button>
            <button name="button3rd" pos="-300,10" size="89,32" skin="_skin.sys.btn.normal">button3</button></page>
    </tabctrl>
  </root>
</host>)";

// `key` names the <buttonText> child with the caption and serves as the caption when that is
// missing; `id` becomes both the button's id and the box's result.
struct ButtonSpec {
  const char* key;
  int id;
};

// The buttons of each box type, first (rightmost) to last.
int ButtonsOf(unsigned type, ButtonSpec (&out)[3]) {
  // Icon bits are masked off first: kMbYesNo | kMbIconWarning is 0x34, which masks to 0x4 and
  // gives two buttons. An unlisted type such as 0x6 gets a single OK. Only as many entries of
  // `out` are set as the returned count says.
  switch (type & kMbTypeMask) {
    case kMbOkCancel:
      out[0] = {"ok", kIdOk}, out[1] = {"cancel", kIdCancel};
      return 2;
    case kMbAbortRetryIgnore:
      out[0] = {"abort", kIdAbort}, out[1] = {"retry", kIdRetry}, out[2] = {"ignore", kIdIgnore};
      return 3;
    case kMbYesNoCancel:
      out[0] = {"yes", kIdYes}, out[1] = {"no", kIdNo}, out[2] = {"cancel", kIdCancel};
      return 3;
    case kMbYesNo:
      out[0] = {"yes", kIdYes}, out[1] = {"no", kIdNo};
      return 2;
    case kMbRetryCancel:
      out[0] = {"retry", kIdRetry}, out[1] = {"cancel", kIdCancel};
      return 2;
    default:
      out[0] = {"ok", kIdOk};
      return 1;
  }
}

}  // namespace

SMessageBoxWnd::SMessageBoxWnd(SApplication& app, QString text, QString title, unsigned type)
    : SHostWnd(app, "LAYOUT:XML_MSGBOX"), m_text(std::move(text)), m_title(std::move(title)), m_type(type) {}

bool SMessageBoxWnd::Create(QWidget* owner) {
  if (pugi::xml_node tpl = App().MessageBoxTemplate()) return CreateFromNode(tpl, owner);
  return CreateFromXml(kDefaultTemplate, owner);
}

int SMessageBoxWnd::Run(QWidget* owner) {
  // A box that was already created is not built again; -1 reports that building failed.
  if (!Root() && !Create(owner)) return -1;
  return DoModal(owner);
}

void SMessageBoxWnd::OnInitDialog() {
  SetTitle(m_title);
  if (SWindow* title = FindChildByName("msgtitle")) title->SetWindowText(m_title);
  SWindow* text = FindChildByName("msgtext");
  if (text) text->SetWindowText(m_text);

  // The built-in template starts the icon hidden, so a type without icon bits leaves it that way.
  if (SWindow* icon = FindChildByName("msgicon"); icon && (m_type & kMbIconMask)) {
    // Also serves kMbIconInformation and icon values not listed below, such as 0x50.
    QStyle::StandardPixmap which = QStyle::SP_MessageBoxInformation;
    switch (m_type & kMbIconMask) {
      case kMbIconError:
        which = QStyle::SP_MessageBoxCritical;
        break;
      case kMbIconQuestion:
        which = QStyle::SP_MessageBoxQuestion;
        break;
      case kMbIconWarning:
        which = QStyle::SP_MessageBoxWarning;
        break;
      default:
        break;
    }
    if (auto* img = dynamic_cast<SImageWnd*>(icon->CreateChildren("<img/>")))
      img->SetIcon(QApplication::style()->standardIcon(which));
    icon->show();
  }

  ButtonSpec buttons[3];
  const int count = ButtonsOf(m_type, buttons);
  const pugi::xml_node captions = LayoutNode().child("buttonText");
  if (auto* tabs = FindChildByName2<STabCtrl>("btnSwitch")) {
    // Pages are ordered by button count: two buttons select page 1.
    tabs->SetCurSel(count - 1);
    static constexpr const char* kNames[3] = {"button1st", "button2nd", "button3rd"};
    if (STabPage* page = tabs->GetItem(count - 1)) {
      for (int i = 0; i < count; ++i) {
        // The search starts at the page because the template reuses the button names on each page.
        SWindow* button = page->FindChildByName(kNames[i]);
        if (!button) continue;
        button->SetID(buttons[i].id);
        // pugixml returns "" rather than null for a missing child, so the first character can be
        // tested directly.
        const char* caption = captions.child(buttons[i].key).text().get();
        button->SetWindowText(*caption ? QString::fromUtf8(caption) : QString::fromUtf8(buttons[i].key));
      }
    }
  }

  // A longer text makes the box taller rather than being cut.
  if (text) {
    const int need = text->MeasureContent(-1).height();
    const int room = text->parentWidget() ? text->parentWidget()->height() : need;
    if (need > room) {
      // Grows the box by just what is lacking: with a need of 80 and a room of 50, a height of 150
      // becomes 180. The root is then laid out again to use the new height.
      setFixedSize(width(), height() + need - room);
      LayoutRoot();
    }
  }
  // Comes last, once the title, text and captions have been set.
  Retranslate();
}

bool SMessageBoxWnd::OnEvent(EventArgs& e) {
  if (e.GetID() != EventCmd::kEventId) return false;
  // The test relies on the ids from ButtonsOf lying between kIdOk and kIdNo; a button with an id
  // outside that range would not close the box.
  if (e.idFrom >= kIdOk && e.idFrom <= kIdNo) {
    EndDialog(e.idFrom);
    return true;
  }
  return false;
}

int SMessageBox(SApplication& app, QWidget* owner, const QString& text, const QString& title, unsigned type) {
  for (SHostWnd* host : app.Hosts()) {
    auto* open = dynamic_cast<SMessageBoxWnd*>(host);
    // The type is compared whole, so the same text with another icon opens a second box.
    if (!open || !open->IsModal() || open->IsDestroyed() || !open->Shows(text, title, type)) continue;
    open->raise();
    open->activateWindow();
    return 0;
  }
  SMessageBoxWnd box(app, text, title, type);
  return box.Run(owner);
}

}  // namespace qz4
