#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTimer>

#include "KitTestUtil.h"
#include "kit/HostWnd.h"
#include "kit/Menu.h"

namespace qz4 {
namespace {

std::vector<int> Ids(const SMenu& m) {
  std::vector<int> ids;
  for (int i = 0; i < m.GetItemCount(); ++i) ids.push_back(m.GetItemId(i));
  return ids;
}

TEST(Menu, CustomEffectItemsGoInByPosition) {
  auto app = test::MakeShippedApp("cn");
  struct Case {
    const char* menu;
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
    EXPECT_FALSE(menu.InsertMenu(menu.GetItemCount() + 1, 1, QStringLiteral("x")));
    EXPECT_FALSE(menu.InsertMenu(-2, 1, QStringLiteral("x")));
    // The device-key submenu hangs off the first item.
    SMenu* sub = menu.GetSubMenu(0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(Ids(*sub), (std::vector<int>{100, 101, 102}));
    EXPECT_EQ(sub->GetItemText(0), QStringLiteral("按键A"));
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
  QTimer::singleShot(50, [id, &texts] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;  // the test fails on the missing choice
    QAction* target = nullptr;
    std::function<void(QMenu*)> walk = [&](QMenu* m) {
      for (QAction* a : m->actions()) {
        texts << a->text();
        if (a->menu())
          walk(a->menu());
        else if (a->data().toInt() == id)
          target = a;
      }
    };
    walk(menu);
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
  ChooseWhenShown(101, texts);
  const int chosen = menu.TrackPopupMenu(QPoint(100, 100), &owner);
  EXPECT_EQ(chosen, 101);
  EXPECT_EQ(owner.commands, std::vector<int>{101});
  // Shown through the translator, in the menus' context.
  EXPECT_TRUE(texts.contains(QStringLiteral("Save to device")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Button B")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Delete hotkey")));
}

}  // namespace
}  // namespace qz4
