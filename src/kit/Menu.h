#pragma once

#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

class QMenu;

namespace qz4 {

class SApplication;
class SHostWnd;

// A popup menu from an SMENU resource: items with ids and texts, separators, submenus
// (an item holding a <menu>), check marks (check="1"). Texts pass through the translator
// in the menu's `trCtx` when the menu shows, except those inserted as names.
class SMenu {
 public:
  explicit SMenu(SApplication& app);
  ~SMenu();
  SMenu(const SMenu&) = delete;
  SMenu& operator=(const SMenu&) = delete;

  // "SMENU:menu_tray" (or "menu_tray"). False when missing or not a menu.
  bool LoadMenu(std::string_view id);
  bool LoadMenu(const pugi::xml_node& menu);

  // Inserts an item before `position` (0-based); -1 or the item count appends. False for
  // any other position.
  // A `name` (a device's, say) is shown as it is, never translated.
  bool InsertMenu(int position, int id, const QString& text, bool name = false);
  bool AppendSeparator();

  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  int GetItemId(int position) const;        // 0 for separators and bad positions
  QString GetItemText(int position) const;  // the source text
  SMenu* GetSubMenu(int position) const;    // null when the item has none
  bool IsSeparator(int position) const;

  // The item with `id`, here or in a submenu: its check mark (shown from now on). False
  // when there is no such item.
  bool CheckMenuItem(int id, bool checked);
  bool IsItemChecked(int id) const;
  // The menu (this one or a submenu) that holds the item with `id`; null when none does.
  SMenu* FindMenuHolding(int id);
  const QString& TrContext() const { return m_trCtx; }

  // Shows the menu at a screen point and waits for the choice. The chosen id is delivered
  // to `owner` as a command before this returns; returns the id, or 0 when dismissed.
  int TrackPopupMenu(const QPoint& screenPt, SHostWnd* owner);

 private:
  struct Item {
    int id = 0;
    QString text;
    bool separator = false;
    bool name = false;  // shown untranslated
    bool checkable = false;
    bool checked = false;
    std::unique_ptr<SMenu> sub;
  };
  // Builds the Qt menu; a chosen item calls `choose` with its id.
  void Fill(QMenu& menu, const std::function<void(int)>& choose) const;
  QString StyleSheet() const;

  SApplication* m_app;
  std::vector<Item> m_items;
  QString m_trCtx;
  int m_itemHeight = 26;
  int m_minWidth = 100;
  int m_maxWidth = 180;
  int m_iconBar = 24;
  int m_textOffset = 5;
  QString m_hoverText = QStringLiteral("#ffffff");
};

}  // namespace qz4
