/*
 * Keeps a tree of menu items, filled from XML or by insertion, and shows it as a Qt popup. An item
 * with a nested menu owns another SMenu, so loading, look-ups, check marks and Fill all recurse
 * through the same tree. The Qt menu exists only while TrackPopupMenu runs and is built anew for
 * each popup, which is how changed items and check marks come to show. A choice travels from the
 * triggered action through the `choose` callback to TrackPopupMenu, which passes it to the owner.
 */
#include "kit/Menu.h"

#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <QMenu>

#include "base/Log.h"
#include "kit/App.h"
#include "kit/Attr.h"
#include "kit/HostWnd.h"

namespace qz4 {

SMenu::SMenu(SApplication& app) : m_app(&app) {}
SMenu::~SMenu() = default;

bool SMenu::LoadMenu(std::string_view id) {
  std::string type, name;
  SplitResId(id, type, name, "SMENU");
  pugi::xml_document doc;
  if (!m_app->Res().LoadXml(type, name, doc)) return false;
  return LoadMenu(doc.document_element());
}

// A `text` attribute wins even when it is empty. Otherwise only the first text node directly under
// the item counts, and later pieces are ignored.
static QString ItemText(const pugi::xml_node& item) {
  if (auto t = item.attribute("text")) return QString::fromUtf8(t.value()).trimmed();
  for (pugi::xml_node c : item.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) return QString::fromUtf8(c.value()).trimmed();
  return {};
}

bool SMenu::LoadMenu(const pugi::xml_node& menu) {
  if (!menu || std::string_view(menu.name()) != "menu") return false;
  // The old items go only once the node has proved to be a menu, so a refused node leaves the menu
  // as it was.
  m_items.clear();
  if (auto a = menu.attribute("trCtx")) m_trCtx = QString::fromUtf8(a.value());
  // The current value is handed over as the fallback for each number.
  m_itemHeight = ToInt(menu.attribute("itemHeight").value(), m_itemHeight);
  m_minWidth = ToInt(menu.attribute("minWidth").value(), m_minWidth);
  m_maxWidth = ToInt(menu.attribute("maxWidth").value(), m_maxWidth);
  m_iconBar = ToInt(menu.attribute("iconBarWidth").value(), m_iconBar);
  m_textOffset = ToInt(menu.attribute("textOffset").value(), m_textOffset);
  if (auto a = menu.attribute("colorTextHover")) m_hoverText = QString::fromUtf8(a.value());
  for (pugi::xml_node e : menu.children()) {
    const std::string_view tag = e.name();
    if (tag == "sep" || tag == "separator") {
      AppendSeparator();
      continue;
    }
    if (tag != "item") continue;
    Item item;
    item.id = ToInt(e.attribute("id").value(), 0);
    item.text = ItemText(e);
    item.checkable = ParseBool(e.attribute("check").value());
    if (pugi::xml_node sub = e.child("menu")) {
      item.sub = std::make_unique<SMenu>(*m_app);
      // Must precede the nested load, which overwrites the context only if the submenu has its own
      // `trCtx`. Nothing else is inherited: sizes and hover colour start from the defaults.
      item.sub->m_trCtx = m_trCtx;  // a submenu speaks its parent's context unless it says
      item.sub->LoadMenu(sub);
    }
    m_items.push_back(std::move(item));
  }
  return true;
}

bool SMenu::InsertMenu(int position, int id, const QString& text, bool name) {
  const int count = GetItemCount();
  if (position == -1) position = count;
  // The count itself is allowed because inserting at the end is valid: with 3 items, positions 0
  // to 3 pass and 4 is refused.
  if (position < 0 || position > count) return false;
  Item item;
  item.id = id;
  item.text = text;
  item.name = name;
  m_items.insert(m_items.begin() + position, std::move(item));
  return true;
}

bool SMenu::AppendSeparator() {
  Item item;
  item.separator = true;
  m_items.push_back(std::move(item));
  return true;
}

int SMenu::GetItemId(int position) const {
  if (position < 0 || position >= GetItemCount()) return 0;
  return m_items[position].id;
}

QString SMenu::GetItemText(int position) const {
  if (position < 0 || position >= GetItemCount()) return {};
  return m_items[position].text;
}

SMenu* SMenu::GetSubMenu(int position) const {
  if (position < 0 || position >= GetItemCount()) return nullptr;
  return m_items[position].sub.get();
}

bool SMenu::IsSeparator(int position) const {
  return position >= 0 && position < GetItemCount() && m_items[position].separator;
}

// Searches depth first and stops at the first match, so with duplicate ids only one item changes.
// An item that opens a submenu is never matched by its own id; its children are searched instead.
bool SMenu::CheckMenuItem(int id, bool checked) {
  for (Item& item : m_items) {
    if (!item.separator && item.id == id && !item.sub) {
      item.checkable = true;
      item.checked = checked;
      return true;
    }
    if (item.sub && item.sub->CheckMenuItem(id, checked)) return true;
  }
  return false;
}

// False covers both an unchecked item and a missing one. A submenu's false cannot tell these
// apart, so the search goes on with the next item.
bool SMenu::IsItemChecked(int id) const {
  for (const Item& item : m_items) {
    if (!item.separator && item.id == id && !item.sub) return item.checked;
    if (item.sub && item.sub->IsItemChecked(id)) return true;
  }
  return false;
}

// Unlike the check mark methods, this also matches the id of an item that opens a submenu, and
// returns the menu containing that item. The result stays owned by this tree.
SMenu* SMenu::FindMenuHolding(int id) {
  for (Item& item : m_items) {
    if (!item.separator && item.id == id) return this;
    if (item.sub)
      if (SMenu* found = item.sub->FindMenuHolding(id)) return found;
  }
  return nullptr;
}

QString SMenu::StyleSheet() const {
  // Each arg() fills every occurrence of the lowest marker left, so the order of the calls
  // matters. With the defaults, %1 is 26 for both heights and %2 is 24 + 5 = 29.
  return QStringLiteral(
             "QMenu { background: #ffffff; border: 1px solid #c9ced6; border-radius: 5px; padding: 5px; }"
             "QMenu::item { min-height: %1px; max-height: %1px; padding: 0px 18px 0px %2px; color: #2b2f36;"
             " border-radius: 3px; }"
             "QMenu::item:selected { background: #2f6fd0; color: %3; }"
             "QMenu::item:pressed { background: #2459ab; color: %3; }"
             "QMenu::separator { height: 1px; background: #dde1e6; margin: 3px 6px; }")
      .arg(m_itemHeight)
      .arg(m_iconBar + m_textOffset)
      .arg(m_hoverText);
}

void SMenu::Fill(QMenu& menu, const std::function<void(int)>& choose) const {
  menu.setStyleSheet(StyleSheet());
  menu.setMinimumWidth(m_minWidth);
  // A name wider than a third of the screen is cut in the middle and shows whole as a tip.
  const QScreen* screen = QGuiApplication::primaryScreen();
  // On a screen with 1920 usable pixels the limit is 640; without a screen it is 400.
  const int nameLimit = screen ? screen->availableGeometry().width() / 3 : 400;
  const QFontMetrics metrics(menu.font());
  for (const Item& item : m_items) {
    if (item.separator) {
      menu.addSeparator();
      continue;
    }
    // A name may hold '&', which Qt would take for a shortcut mark.
    QString text = item.name ? item.text : m_app->Tr(m_trCtx, item.text);
    QString tip;
    if (item.name && metrics.horizontalAdvance(text) > nameLimit) {
      tip = text;
      text = metrics.elidedText(text, Qt::ElideMiddle, nameLimit);
    }
    // Doubling comes after measuring and cutting, so the added marks neither count in the width
    // nor get split. "R&D" becomes "R&&D", which Qt shows as "R&D".
    if (item.name) text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // An item with a submenu only opens it, so it gets no id, check mark or callback.
    if (item.sub) {
      QMenu* sub = menu.addMenu(text);  // owned by `menu`
      item.sub->Fill(*sub, choose);
      continue;
    }
    QAction* action = menu.addAction(text);
    action->setData(item.id);
    if (!tip.isEmpty()) {
      action->setToolTip(tip);
      menu.setToolTipsVisible(true);
    }
    if (item.checkable) {
      action->setCheckable(true);
      action->setChecked(item.checked);
    }
    const int id = item.id;
    // The callback and the id are captured by value, so the action depends neither on the
    // reference passed in nor on the Item.
    QObject::connect(action, &QAction::triggered, action, [choose, id] { choose(id); });
  }
  // The menu keeps its width limit where its texts fit and widens where one does not: a cut
  // label (and a submenu without its arrow) is wrong.
  menu.ensurePolished();
  // Polishing first applies the style sheet, so the size hint includes its padding. With a limit
  // of 180, a menu that needs 230 gets 230.
  menu.setMaximumWidth(std::max(m_maxWidth, menu.sizeHint().width()));
}

int SMenu::TrackPopupMenu(const QPoint& screenPt, SHostWnd* owner) {
  // The menu takes the pointer: no button under it keeps its hover look meanwhile.
  for (SHostWnd* host : m_app->Hosts()) host->ClearHover();
  QMenu menu(owner);
  int id = 0;
  // The choice is taken from the item itself, wherever in the submenus it sits, and closes
  // the whole menu.
  Fill(menu, [&menu, &id](int chosen) {
    id = chosen;
    menu.close();
  });
  menu.exec(screenPt);
  // The command goes out after exec() has returned, when the popup is closed. 0 stands for a
  // dismissed menu, so an item needs a nonzero id to be delivered.
  if (owner && id != 0) owner->SendCommand(id);
  return id;
}

}  // namespace qz4
