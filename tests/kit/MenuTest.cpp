/*
 * Exercises pop-up menus loaded by resource name: inserting items by position, submenu lookup,
 * delivery of the chosen id to an owner window, and the cutting of overlong names. TrackPopupMenu
 * does not return while the menu is open, so the tests that show one first arm a 50 ms single-shot
 * timer. Its callback runs inside the menu's own event loop, finds the popup through QApplication,
 * walks it recursively and then triggers an item or closes it. What the callback records goes into
 * locals of the test, which outlive the tracking call and are checked after it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <functional>

#include "KitTestUtil.h"
#include "kit/HostWnd.h"
#include "kit/Menu.h"

namespace qz4 {
namespace {

// Lists the ids of one level: a submenu's items are not included, which is why 100 to 102 below
// are read from the submenu itself.
std::vector<int> Ids(const SMenu& m) {
  std::vector<int> ids;
  for (int i = 0; i < m.GetItemCount(); ++i) ids.push_back(m.GetItemId(i));
  return ids;
}

TEST(Menu, CustomEffectItemsGoInByPosition) {
  auto app = test::MakeShippedApp("cn");
  struct Case {
    const char* menu;
    // Equals the item count after loading, so the first insert goes right behind the last item and
    // the second one place further: with {5243, 5222} the positions are 2 and 3.
    int renameAt;
    std::vector<int> before;
    std::vector<int> after;
  };
  const Case cases[] = {
      {"smenu:menu_mood_hotkey", 2, {5243, 5222}, {5243, 5222, 5230, 5231}},
      {"SMENU:MENU_MOOD_HOTKEY2", 3, {5243, 5222, 5223}, {5243, 5222, 5223, 5230, 5231}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu);
    SMenu menu(*app);
    ASSERT_TRUE(menu.LoadMenu(c.menu));
    EXPECT_EQ(Ids(menu), c.before);
    EXPECT_EQ(menu.TrContext(), QStringLiteral("dlg_main"));
    ASSERT_TRUE(menu.InsertMenu(c.renameAt, 5230, QStringLiteral("重命名")));
    ASSERT_TRUE(menu.InsertMenu(c.renameAt + 1, 5231, QStringLiteral("删除文件")));
    EXPECT_EQ(Ids(menu), c.after);
    // The count itself is a valid position, as the inserts above show, but one more is refused:
    // with four items, 5 fails.
    EXPECT_FALSE(menu.InsertMenu(menu.GetItemCount() + 1, 1, QStringLiteral("x")));
    // Negative positions are refused too, apart from -1, which a later test uses for its inserts.
    EXPECT_FALSE(menu.InsertMenu(-2, 1, QStringLiteral("x")));
    // The device-key submenu hangs off the first item.
    SMenu* sub = menu.GetSubMenu(0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(Ids(*sub), (std::vector<int>{100, 101, 102}));
    EXPECT_EQ(sub->GetItemText(0), QStringLiteral("按键A"));
    // An item without a submenu gives null, not an empty menu.
    EXPECT_EQ(menu.GetSubMenu(1), nullptr);
  }
  SMenu missing(*app);
  EXPECT_FALSE(missing.LoadMenu("smenu:no_such_menu"));
}

struct Owner : SHostWnd {
  using SHostWnd::SHostWnd;
  std::vector<int> commands;
  void OnCommand(int id) override { commands.push_back(id); }
};

// Picks the item with `id` from the open popup (descending into submenus) once it shows,
// and records the texts it shows.
void ChooseWhenShown(int id, QStringList& texts) {
  // The id is copied, but the list is captured by reference, so the caller must keep it alive
  // until the timer has fired.
  QTimer::singleShot(50, [id, &texts] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;  // the test fails on the missing choice
    QAction* target = nullptr;
    // A std::function, because the lambda calls itself by name for the submenus.
    std::function<void(QMenu*)> walk = [&](QMenu* m) {
      for (QAction* a : m->actions()) {
        texts << a->text();
        // An item that opens a submenu is descended into and its own id is not compared, so only
        // leaf items can be chosen.
        if (a->menu())
          walk(a->menu());
        else if (a->data().toInt() == id)
          target = a;
      }
    };
    walk(menu);
    // If no item matches, closing the menu lets the waiting TrackPopupMenu return, and the test
    // fails on its result instead of hanging.
    if (target)
      target->trigger();
    else
      menu->close();
  });
}

TEST(Menu, TrackDeliversTheChosenIdToTheOwnerBeforeReturning) {
  auto app = test::MakeShippedApp("en");
  Owner owner(*app, "LAYOUT:XML_MAINWND_ENGLISH");
  ASSERT_TRUE(owner.Create());
  SMenu menu(*app);
  ASSERT_TRUE(menu.LoadMenu("smenu:menu_mood_hotkey2"));
  QStringList texts;
  // Must come before TrackPopupMenu, which blocks until the menu is gone.
  ChooseWhenShown(101, texts);
  const int chosen = menu.TrackPopupMenu(QPoint(100, 100), &owner);
  EXPECT_EQ(chosen, 101);
  // Checked with no event processing in between, so a command that was merely posted for later
  // would be missing here; a second delivery would fail as well.
  EXPECT_EQ(owner.commands, std::vector<int>{101});
  // Shown through the translator, in the menus' context.
  EXPECT_TRUE(texts.contains(QStringLiteral("Save to device")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Button B")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Delete hotkey")));
}

TEST(Menu, EveryMenuIsWideEnoughForItsTextsAndLongNamesAreCutInTheMiddle) {
  auto app = test::MakeShippedApp("en");
  Owner owner(*app, "LAYOUT:XML_MAINWND_ENGLISH");
  ASSERT_TRUE(owner.Create());
  SMenu menu(*app);
  ASSERT_TRUE(menu.LoadMenu("smenu:menu_tray"));
  SMenu* devices = menu.GetSubMenu(3);
  ASSERT_NE(devices, nullptr);
  // 335 characters in all: 29 in front, 300 times x and 6 behind. The distinct ends let the checks
  // below tell a cut in the middle from one at either end.
  const QString longName =
      QStringLiteral("Built-in Audio Analog Stereo ") + QString(300, QLatin1Char('x')) + QStringLiteral(" (USB)");
  ASSERT_TRUE(devices->InsertMenu(-1, 61, QStringLiteral("HDA Intel PCH"), true));
  ASSERT_TRUE(devices->InsertMenu(-1, 62, longName, true));
  struct Seen {
    QString title;
    int width = 0, widest = 0, limit = 0;
  };
  std::vector<Seen> seen;
  QString longText, longTip;  // read while the menu is shown: its actions go with it
  QTimer::singleShot(50, [&] {
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!shown) return;
    std::function<void(QMenu*)> walk = [&](QMenu* m) {
      // Every text of the menu, as wide as the menu draws it.
      Seen s{m->title(), m->width(), 0, m->maximumWidth()};
      for (QAction* a : m->actions()) {
        if (a->isSeparator()) continue;
        s.widest = std::max(s.widest, m->actionGeometry(a).width());
        if (a->data().toInt() == 62) longText = a->text(), longTip = a->toolTip();
        if (a->menu()) walk(a->menu());
      }
      // The submenus are not open while this runs, so their current width need not reflect their
      // contents; the size hint gives the width they ask for.
      s.width = std::max(s.width, m->sizeHint().width());
      // A submenu is recorded before its parent, as the recursion comes first. The checks below
      // treat all entries alike and do not depend on that order.
      seen.push_back(s);
    };
    walk(shown);
    shown->close();
  });
  menu.TrackPopupMenu(QPoint(10, 10), &owner);
  // The menu, its language, device, monitor output and monitor level submenus.
  ASSERT_EQ(seen.size(), 5u);
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.title.toStdString());
    EXPECT_GE(s.limit, s.width) << "the width limit cuts a text";
    EXPECT_GE(s.limit, 180) << "the limit never narrows below the layout's";
  }
  // The tooltip keeps the full name, so the cut text loses nothing for the user.
  EXPECT_EQ(longTip, longName);
  EXPECT_TRUE(longText.contains(QChar(0x2026))) << "a long name is cut in the middle";
  EXPECT_TRUE(longText.startsWith(QStringLiteral("Built-in")));
  EXPECT_TRUE(longText.endsWith(QStringLiteral("(USB)")));
}

}  // namespace
}  // namespace qz4
