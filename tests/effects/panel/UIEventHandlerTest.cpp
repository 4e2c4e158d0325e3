// The mood panel controller on the shipped main layouts, offscreen, with a player whose
// output is a silent fake and a host that records what the panel asks of the application.
#include "effects/panel/UIEventHandler.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/Log.h"
#include "base/Text.h"
#include "effects/EffectPlayer.h"
#include "effects/panel/MoodPanelHost.h"
#include "effects/panel/PanelDialogs.h"
#include "kit/App.h"
#include "kit/Controls.h"
#include "kit/Event.h"
#include "kit/HostWnd.h"
#include "kit/MessageBox.h"
#include "kit/Progress.h"
#include "kit/Res.h"
#include "kit/ScrollView.h"
#include "kit/TabCtrl.h"
#include "AudioTestUtil.h"
#include "FakePanelDialogs.h"
#include "SilentAudioOutput.h"
#include "base/VirtualKeys.h"
#include "shell/settings/SettingsStore.h"
#include "ui/Qz4Button.h"
#include "ui/UiElements.h"

namespace qz4 {
namespace {

// A mono 48 kHz WAV image of `ms` milliseconds.
// `ms` of mono 16-bit 48000 Hz PCM.
std::vector<std::uint8_t> MakeClip(int ms) {
  using namespace audiotest;
  // One millisecond is 48 samples of two bytes, so 96 bytes: a clip of 400 ms holds 38400 bytes of
  // data.
  return Riff({Chunk("fmt ", FmtPayload(1, 1, 48000, 16)), Chunk("data", Samples(static_cast<std::size_t>(ms) * 96))});
}

// The application as the panel sees it: a settings file of its own (the effect 3600 alone
// carries a hotkey), dialogs answered in place, and a record of the hotkey calls.
class FakeHost final : public IMoodPanelHost {
 public:
  // The player gets a factory for its output, here one that makes the silent fake, so the tests
  // need no sound device.
  FakeHost() : m_player([] { return std::make_unique<SilentAudioOutput>(); }) {
    m_kit = std::make_unique<SApplication>();
    RegisterUiElements(m_kit->Registry());
    m_kit->Res().AddProvider(std::make_unique<CQrcResProvider>());
    m_kit->LoadDefinitions();
    m_kit->LoadTranslator("cn");
    m_kit->LoadMessageBoxTemplate();
    // The lookup runs when a clip is asked for, not now, so a test may fill the clips map after
    // the host is built. Both hooks hold a pointer to this host, which therefore has to stay where
    // it is.
    m_player.SetResourceModule([this](std::u16string_view key) { return Clip(key); });
    m_player.SetVolumeSaveHook([this](int v) { savedVolumes.push_back(v); });
    settings.LoadSettings(m_dir.Path() + "/qz4config.ini");
    const CHotkeyTable first = settings.Hotkeys();  // a copy: deleting changes the table
    for (const auto& [id, hotkey] : first.Entries())
      if (id != 3600) settings.DeleteHotkey(id);
  }

  SApplication& Kit() override { return *m_kit; }
  CEffectPlayer& Player() override { return m_player; }
  CSettingsStore& Settings() override { return settings; }
  IPanelDialogs& Dialogs() override { return dialogs; }
  CTipHolder* Tips() override { return nullptr; }
  Language CurrentLanguage() const override { return Language::kChinese; }
  void RegisterAllHotkeys() override { calls.push_back("register"); }
  void UnregisterAllHotkeys() override { calls.push_back("unregister"); }
  // Stands for a program with no card attached; DeviceKeyWithoutACardSaysSo relies on it.
  CDeviceManager* DeviceManager() override { return nullptr; }
  ClipLookup Clips() const override {
    return [this](std::u16string_view key) { return Clip(key); };
  }

  // Writes to the settings without telling the panel, so tests call it before they open the window
  // that is to show the effect.
  void AddCustom(const char16_t* name, const char16_t* path) {
    EffectRecord r;
    r.kind = kEffectCustom;
    CopyToFixed(r.name, name);
    CopyToFixed(r.source, path);
    settings.AddCustomEffect(r);
  }
  std::string Folder() const { return m_dir.Path(); }

  // Declared ahead of the settings, so it is destroyed after them: their file lies in this folder.
  audiotest::TempDir m_dir;
  std::unique_ptr<SApplication> m_kit;
  CEffectPlayer m_player;
  CSettingsStore settings;
  FakePanelDialogs dialogs;
  // Clip hands out pointers into these vectors. Adding another key leaves them valid, since a map
  // does not move its elements, but assigning a new clip to a key replaces its bytes, so do that
  // before the key is played.
  std::map<std::u16string, std::vector<std::uint8_t>> clips;
  std::vector<std::string> calls;
  std::vector<int> savedVolumes;

 private:
  ClipBytes Clip(std::u16string_view key) const {
    const auto it = clips.find(std::u16string(key));
    // An unknown key gives empty bytes, not an error. FailedPlayStillMarksTheButton needs this for
    // effect 3602.
    if (it == clips.end()) return {};
    // The fixture owns the bytes for the whole test.
    return {std::shared_ptr<const std::uint8_t>(it->second.data(), [](const std::uint8_t*) {}),
            static_cast<std::uint32_t>(it->second.size())};
  }
};

// A main window with the controller wired in as the program wires it.
class PanelWindow final : public SHostWnd {
 public:
  PanelWindow(FakeHost& app, const char* layout, CUIEventHandler::Pages pages)
      : SHostWnd(app.Kit(), layout), handler(app, layout), m_pages(pages) {}
  CUIEventHandler handler;

 protected:
  // SetUp needs the window's controls, so it waits for this call instead of running in the
  // constructor. It has run by the time Create returns, which is why tests can look into the pages
  // right after Open.
  void OnInitDialog() override { handler.SetUp(*this, m_pages); }
  bool OnEvent(EventArgs& e) override { return handler.OnEvent(e); }
  void OnCommand(int id) override { handler.OnCommand(id); }
  void OnTimer(int id) override { handler.OnTimer(id); }

 private:
  // Carries the constructor's choice over to OnInitDialog, where the pages are built or put off.
  CUIEventHandler::Pages m_pages;
};

constexpr const char* kChinese = "LAYOUT:XML_MAINWND_CHINSES";
constexpr const char* kEnglish = "LAYOUT:XML_MAINWND_ENGLISH";

// Counts buttons at any depth, the qz4button cells included. On the custom page the add button
// counts too, so the result there is one more than the number of effects.
int ButtonsIn(SScrollView* view) {
  int n = 0;
  ForEachSWindow(view, [&n](SWindow* w) { n += w->IsClass("button") ? 1 : 0; });
  return n;
}

// Recognises the spacer by its shape: the last direct child, 20 pixels high and without children.
// An effect cell cannot be mistaken for it, since a cell holds a button and a caption.
bool HasSpacer(SScrollView* view) {
  const auto items = DirectSWindows(view->ChildContainer());
  return !items.empty() && items.back()->SizeHeight() == 20 && items.back()->Children().empty();
}

// A null window or one of another class counts as unmarked. A false result therefore does not
// prove that the button exists; look it up and check it for null first where that matters.
bool Marked(SWindow* w) {
  auto* button = dynamic_cast<CQz4Button*>(w);
  return button && button->GetCurrentEffect() == 1;
}

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::SetStderrEnabled(false);
    // Only these two built-in effects have bytes by default, so tests that need a running clip
    // play 3600 or 3601.
    app.clips[u"zcr_ccyx"] = MakeClip(400);  // 3600
    app.clips[u"zcr_dqcc"] = MakeClip(400);  // 3601
  }
  void TearDown() override { log::SetStderrEnabled(true); }
  std::unique_ptr<PanelWindow> Open(const char* layout = kChinese,
                                    CUIEventHandler::Pages pages = CUIEventHandler::Pages::kNow) {
    // The window is built on the fixture's host by reference. Tests keep it in a local variable,
    // so it is gone before the host is destroyed.
    auto w = std::make_unique<PanelWindow>(app, layout, pages);
    EXPECT_TRUE(w->Create());
    return w;
  }
  // FireEvent needs an event with a name. Taking it by rvalue reference lets a test write the
  // event inside the call without losing its derived type.
  static bool Fire(SWindow* sender, EventArgs&& e) { return sender->FireEvent(e); }
  FakeHost app;
};

}  // namespace

// The five numbers and the four classes are each taken as a block or not at all. Four fields leave
// the numbers at their default of 3; eight fields give the five numbers, but only three names are
// left, so the classes stay empty. Within the numbers, a field without digits counts as 0.
TEST(GridLayout, FieldsAreTakenOnlyWhenThereAreEnough) {
  struct Case {
    const char* value;
    GridLayout want;
  } cases[] = {
      {"0@5@5@-27@0@cls_moodbtn_chinese@cls_btn_add@cls_moodbtn_hk_chinese@cls_mood_hk_txt_chinese",
       {0, 5, 5, -27, 0, {"cls_moodbtn_chinese", "cls_btn_add", "cls_moodbtn_hk_chinese", "cls_mood_hk_txt_chinese"}}},
      {"0@5@2@20@0@a@b@c@d", {0, 5, 2, 20, 0, {"a", "b", "c", "d"}}},
      {"1@2@3@4", {3, 3, 3, 3, 3, {}}},          // four fields: nothing taken
      {"1@2@3@4@5@a@b@c", {1, 2, 3, 4, 5, {}}},  // numbers, but no classes
      {" -7x@+8@zz@@ 9", {-7, 8, 0, 0, 9, {}}},  // read as far as digits go
      {"", {3, 3, 3, 3, 3, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const GridLayout g = ParseGridLayout(c.value);
    // Compared as one vector, so that a failure prints all five numbers side by side.
    EXPECT_EQ(std::vector<int>({g.left, g.unused, g.perRow, g.gap, g.rowOffset}),
              std::vector<int>({c.want.left, c.want.unused, c.want.perRow, c.want.gap, c.want.rowOffset}));
    EXPECT_EQ(g.classes, c.want.classes);
  }
  // Nine fields, enough for the classes to be taken; the third, 80 characters long, is cut to 63.
  const std::string longClass(80, 'k');
  EXPECT_EQ(ParseGridLayout("1@2@3@4@5@a@b@" + longClass + "@d").classes[2], std::string(63, 'k'));
}

TEST(EffectCell, AnyNameParsesBackUnchanged) {
  const GridLayout grid = ParseGridLayout("0@5@5@-27@0@a@b@cls_x@d");
  // The names hold characters that would open a tag, end an attribute or close a CDATA section.
  // The last one already looks like an escape and must come back as typed, not decoded once too
  // often.
  for (const char16_t* name : {u"出场音效", u"A<b>&\"c'", u"]]>", u"&amp;"}) {
    // With false the x part of the position is the grid's gap, -27, counted from the cell before.
    // With true, tried below, it is 0, where a row starts. The button takes the third class of the
    // grid and the caption the fourth.
    const std::string xml = EffectCellXml(false, grid, 6001, name, u"Ctrl+<");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    const pugi::xml_node cell = doc.first_child();
    EXPECT_STREQ(cell.attribute("pos").value(), "[-27,{0");
    EXPECT_STREQ(cell.child("qz4button").attribute("id").value(), "6001");
    EXPECT_STREQ(cell.child("qz4button").attribute("class").value(), "cls_x");
    EXPECT_EQ(ToUtf16(cell.child("qz4button").text().get()), name);
    EXPECT_STREQ(cell.child("text").text().get(), "Ctrl+<");
    EXPECT_STREQ(cell.child("text").attribute("class").value(), "d");
  }
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(EffectCellXml(true, grid, 3600, u"x", u"").c_str()));
  EXPECT_STREQ(doc.first_child().attribute("pos").value(), " 0,[0");
  ASSERT_TRUE(doc.load_string(AddButtonXml(true, grid).c_str()));
  EXPECT_STREQ(doc.first_child().child("qz4button").attribute("id").value(), "10000");
}

TEST_F(PanelTest, PagesHoldEveryEffectAndTheSpacersWhereDue) {
  app.AddCustom(u"<b>&me", u"/music/a.mp3");
  auto w = Open();
  const char* views[6] = {"mood_hotkey", "mood_favorite", "mood_zonghe", "mood_human", "mood_animal", "mood_custom"};
  // The custom page has its one effect and the add button, hence 2. The spacer comes with 24
  // buttons or more among the built-in pages: 24 and 29 have it, 22 does not.
  const int buttons[6] = {24, 24, 24, 22, 29, 2};
  const bool spacer[6] = {true, true, true, false, true, false};
  for (int page = 0; page < 6; ++page) {
    SCOPED_TRACE(views[page]);
    auto* view = w->FindChildByName2<SScrollView>(views[page]);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(ButtonsIn(view), buttons[page]);
    EXPECT_EQ(HasSpacer(view), spacer[page]);
  }
  // The name with markup has its button and its text, and the add button follows it.
  SWindow* custom = w->FindChildByID(6000);
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->GetWindowText(), QStringLiteral("<b>&me"));
  EXPECT_NE(w->FindChildByID(kAddButtonId), nullptr);
  EXPECT_EQ(w->handler.Grid().perRow, 5);
  // A negative gap means that neighbouring cells overlap, here by 27 pixels.
  EXPECT_EQ(w->handler.Grid().gap, -27);
  EXPECT_EQ(w->handler.NameLengthLimit(), 5);
  // The hotkey caption below the button.
  bool captioned = false;
  // The host kept the hotkey of 3600 alone, so Num 1 is the one caption to look for. The walk
  // visits later windows as well, and the |= keeps them from undoing a find.
  ForEachSWindow(w->Root(), [&](SWindow* s) { captioned |= s->IsClass("text") && s->GetWindowText() == "Num 1"; });
  EXPECT_TRUE(captioned);
}

// The program's window builds a hidden page when it first shows; an effect started before
// then gets its mark when the page comes, although building a page clears marks.
TEST_F(PanelTest, LaterPagesComeWhenTheyFirstShowAndKeepTheMark) {
  auto w = Open(kChinese, CUIEventHandler::Pages::kLater);
  auto* shown = w->FindChildByName2<SScrollView>("mood_hotkey");
  auto* hidden = w->FindChildByName2<SScrollView>("mood_favorite");
  ASSERT_TRUE(shown && hidden);
  EXPECT_EQ(ButtonsIn(shown), 24);
  EXPECT_EQ(ButtonsIn(hidden), 0);
  EXPECT_TRUE(w->handler.PlayEffectById(3601));
  // Runs whatever is queued, so that a page built in idle time, not on being shown, would be
  // noticed by the next check.
  QCoreApplication::processEvents();
  EXPECT_EQ(ButtonsIn(hidden), 0) << "a page nobody opened costs nothing";
  int favorite = -1;
  // The tab index of a page is its place in EffectPages, so it is looked up by the name of the
  // scroll view.
  for (std::size_t i = 0; i < EffectPages().size(); ++i)
    if (std::string(EffectPages()[i].scrollView) == "mood_favorite") favorite = static_cast<int>(i);
  ASSERT_GE(favorite, 0);
  // The checks follow without a run of the event loop, so the page has to be built within this
  // call.
  w->FindChildByName2<STabCtrl>("moodwndtab")->SetCurSel(favorite);
  EXPECT_EQ(ButtonsIn(hidden), 24);
  EXPECT_TRUE(Marked(w->FindChildByID(3601)));
  // The custom page waits until it first shows: a thousand effects cost the start nothing.
  app.AddCustom(u"mine", u"/m/a.mp3");
  auto later = Open(kChinese, CUIEventHandler::Pages::kLater);
  QCoreApplication::processEvents();
  auto* custom = later->FindChildByName2<SScrollView>("mood_custom");
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(ButtonsIn(custom), 0);
  later->handler.PlayEffectById(6000);  // played (or tried: no such file) before its page exists
  later->FindChildByName2<STabCtrl>("moodwndtab")->SetCurSel(CUIEventHandler::CustomPage());
  EXPECT_EQ(ButtonsIn(custom), 2);
  EXPECT_TRUE(Marked(later->FindChildByID(6000))) << "the page marks what plays when it is built";
}

// The custom page changes in place (one cell made, removed or renamed, the later ones
// renumbered and moved up), and ends exactly as a page built afresh.
TEST_F(PanelTest, CustomPageChangesInPlaceAsAFreshPageWouldShowThem) {
  // Thirty effects take the ids 6000 to 6029. That is above the 24 from which the page has a
  // spacer, so the last case can cross that limit downwards.
  for (int i = 0; i < 30; ++i)
    app.AddCustom((u"e" + ToUtf16(std::to_string(i))).c_str(), (u"/m/" + ToUtf16(std::to_string(i)) + u".mp3").c_str());
  app.settings.SetHotkey(6007, 0x70);  // F1: its caption moves with the effect
  auto w = Open();
  w->show();
  w->FindChildByName2<STabCtrl>("moodwndtab")->SetCurSel(CUIEventHandler::CustomPage());
  QCoreApplication::processEvents();
  auto* view = w->FindChildByName2<SScrollView>("mood_custom");
  ASSERT_NE(view, nullptr);
  // Every control of the page: its id, text and place.
  const auto snapshot = [&] {
    // Layout work may still be queued; positions and sizes are worth comparing only once it has
    // run.
    QCoreApplication::processEvents();
    std::vector<std::string> out;
    ForEachSWindow(view, [&](SWindow* c) {
      // Hidden controls are left out of the comparison, since their place does not show on the
      // page.
      if (!c->isVisible()) return;
      const QRect r(c->mapTo(view, QPoint()), c->size());
      out.push_back(std::to_string(c->GetID()) + " " + c->GetWindowText().toStdString() + " " + std::to_string(r.x()) +
                    "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" + std::to_string(r.height()));
    });
    return out;
  };
  std::ofstream(app.Folder() + "/new.mp3") << "x";
  // The cases share one window and build on each other, so their order counts: 30 effects become
  // 29, stay 29 through the rename, grow back to 30 so that 6029 exists again, fall to 29 and end
  // at 23.
  const struct {
    const char* change;
    std::function<void()> run;
  } cases[] = {
      {"delete the sixth", [&] { w->handler.DeleteCustomEffect(6005); }},
      {"rename the tenth",
       [&] {
         app.dialogs.nameAnswers = {u"十"};
         w->handler.RenameCustomEffect(6009);
       }},
      {"add one",
       [&] {
         app.dialogs.nameAnswers = {u"新"};
         w->handler.AddCustomEffectFiles({app.Folder() + "/new.mp3"});
       }},
      {"delete the last", [&] { w->handler.DeleteCustomEffect(6029); }},
      {"delete down to below the spacer",
       [&] {
         while (app.settings.CustomEffects().size() > 23) w->handler.DeleteCustomEffect(6000);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    c.run();
    const auto inPlace = snapshot();
    // The page built afresh is the measure for the one changed in place. It also gives the next
    // case a clean start, so a wrong cell is reported by the case that made it.
    w->handler.BuildCustomPage();
    EXPECT_EQ(inPlace, snapshot());
    EXPECT_EQ(HasSpacer(view), app.settings.CustomEffects().size() >= 24);
  }
  // The first case removed e5, and the last one deleted the front effect six times to get from 29
  // to 23: e0, e1, e2, e3, e4 and e6. That leaves e7 in front, now with the id 6000 instead of
  // 6007.
  EXPECT_EQ(FixedView(app.settings.CustomEffects()[0].name), u"e7");
  ASSERT_NE(w->FindChildByID(6000), nullptr);
  EXPECT_EQ(w->FindChildByID(6000)->GetWindowText(), QStringLiteral("e7"));
}

TEST_F(PanelTest, CustomPageGrowsItsSpacerFrom24Effects) {
  for (int i = 0; i < 24; ++i) app.AddCustom(u"mine", (u"/m/" + ToUtf16(std::to_string(i)) + u".mp3").c_str());
  auto w = Open(kEnglish);
  auto* view = w->FindChildByName2<SScrollView>("mood_custom");
  // 24 effects and the add button.
  EXPECT_EQ(ButtonsIn(view), 25);
  EXPECT_TRUE(HasSpacer(view));
  EXPECT_EQ(w->handler.Grid().perRow, 2);
  EXPECT_EQ(w->handler.Grid().gap, 20);
  // Two to a row, 20 pixels apart, once the page is on screen (hidden pages wait for that).
  auto* tab = w->FindChildByName2<STabCtrl>("moodwndtab");
  ASSERT_NE(tab, nullptr);
  tab->SetCurSel(5);
  w->show();
  SWindow* a = w->FindChildByID(6000);
  SWindow* b = w->FindChildByID(6001);
  SWindow* c = w->FindChildByID(6002);
  ASSERT_TRUE(a && b && c);
  // The buttons sit in different cells, so their places compare only after mapping them to the
  // window.
  const QRect ra(a->mapTo(w.get(), QPoint()), a->size()), rb(b->mapTo(w.get(), QPoint()), b->size());
  const QPoint pc = c->mapTo(w.get(), QPoint());
  // QRect::right() is the last pixel inside, left + width - 1, hence the extra 1. A button at 0
  // with a width of 100 has its right at 99; with the next one at 120 the gap is 120 - 99 - 1 =
  // 20.
  EXPECT_EQ(rb.left() - ra.right() - 1, 20);
  EXPECT_EQ(rb.top(), ra.top());
  // With two to a row the third effect starts the second row, right below the first.
  EXPECT_EQ(pc.x(), ra.left());
  EXPECT_GT(pc.y(), ra.top());
}

// The captions sit on the same dark panel as the buttons: dark text there cannot be read.
TEST_F(PanelTest, HotkeyCaptionsAreLightLikeTheirButtons) {
  for (const char* layout : {kChinese, kEnglish}) {
    SCOPED_TRACE(layout);
    auto w = Open(layout);
    SWindow* caption = nullptr;
    ForEachSWindow(w->Root(), [&](SWindow* s) {
      if (s->IsClass("text") && s->GetWindowText() == "Num 1") caption = s;
    });
    SWindow* button = w->FindChildByID(3600);
    ASSERT_TRUE(caption && button);
    // HexArgb includes the alpha, so a half-transparent caption would not pass as equal.
    EXPECT_EQ(caption->TextColor().name(QColor::HexArgb).toStdString(),
              button->TextColor().name(QColor::HexArgb).toStdString());
    // Equal colours alone would also hold if both were dark. Lightness runs from 0 to 255, so
    // above 150 is clearly on the light side.
    EXPECT_GT(caption->TextColor().lightness(), 150);
  }
}

TEST_F(PanelTest, MP3FilesDroppedOnTheCustomPageAreAddedAfterTheDrop) {
  auto w = Open();
  auto* custom = w->FindChildByName2<SScrollView>("mood_custom");
  auto* builtIn = w->FindChildByName2<SScrollView>("mood_hotkey");
  ASSERT_TRUE(custom && builtIn);
  EXPECT_TRUE(custom->acceptDrops());
  EXPECT_FALSE(builtIn->acceptDrops());

  auto urls = [](const QStringList& items) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> list;
    for (const QString& item : items) list.push_back(QUrl(item));
    data->setUrls(list);
    return data;
  };
  std::ofstream(app.Folder() + "/one.mp3") << "x";
  std::ofstream(app.Folder() + "/Two words.MP3") << "x";
  // Kept as a URL because the items are parsed as URLs, which also lets a name with an encoded
  // space be appended to it.
  const QString folder = QUrl::fromLocalFile(QString::fromStdString(app.Folder())).toString();
  auto enters = [&](const QMimeData& data) {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(custom, &enter);
    return enter.isAccepted();
  };
  // Nothing here can be added: one is no MP3, the other is an MP3 but not a local file. A drag is
  // refused only when no item fits; the mixed one below is accepted.
  EXPECT_FALSE(enters(*urls({QStringLiteral("file:///m/notes.txt"), QStringLiteral("https://example.org/a.mp3")})));
  const auto mixed = urls({folder + QStringLiteral("/one.mp3"), QStringLiteral("file:///m/notes.txt"),
                           folder + QStringLiteral("/Two%20words.MP3"), QStringLiteral("https://example.org/a.mp3")});
  EXPECT_TRUE(enters(*mixed));

  // The event only borrows the data; mixed keeps owning it and has to live until the drop is
  // delivered.
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mixed.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(custom, &drop);
  EXPECT_TRUE(drop.isAccepted());
  // Not inside the drop: the naming dialogs would hold up the program the files came from.
  EXPECT_TRUE(app.dialogs.namesOffered.empty());
  // The answers have to be in place before the event loop runs, because the naming dialogs come up
  // inside processEvents.
  app.dialogs.nameAnswers = {u"一", u"二"};
  QCoreApplication::processEvents();
  // A name is offered without its extension and with %20 decoded. The 5 beside it is the name
  // limit of the Chinese layout; Two words is offered whole although it is longer. The text file
  // and the web address lead to no dialog.
  EXPECT_EQ(app.dialogs.namesOffered, (std::vector<std::pair<std::u16string, int>>{{u"one", 5}, {u"Two words", 5}}));
  ASSERT_EQ(app.settings.CustomEffects().size(), 2u);
  EXPECT_NE(w->FindChildByID(6001), nullptr) << "the page shows the new effects at once";

  // A Cancel ends the batch: no dialog for the files after it.
  std::ofstream(app.Folder() + "/three.mp3") << "x";
  std::ofstream(app.Folder() + "/four.mp3") << "x";
  app.dialogs.namesOffered.clear();
  // Both answers set above are used up, so the fake dialog gives no name, which counts as Cancel.
  w->handler.AddCustomEffectFiles({app.Folder() + "/three.mp3", app.Folder() + "/four.mp3"});
  EXPECT_EQ(app.dialogs.namesOffered.size(), 1u);
  EXPECT_EQ(app.settings.CustomEffects().size(), 2u);
}

TEST_F(PanelTest, PlayMarksTheButtonAndTheBarRunsOut) {
  auto w = Open();
  auto* bar = w->FindChildByName2<SProgress>("progress_mood_play");
  ASSERT_NE(bar, nullptr);
  SWindow* first = w->FindChildByID(3600);
  SWindow* second = w->FindChildByID(3601);
  ASSERT_TRUE(Fire(first, EventCmd(first)));
  EXPECT_TRUE(Marked(first));
  EXPECT_TRUE(w->HasTimer(kTimerPlayProgress));
  // The length is in milliseconds, as given to MakeClip.
  EXPECT_EQ(app.Player().ClipLength(), 400u);
  EXPECT_EQ(FixedView(w->handler.CurrentEffect().source), u"zcr_ccyx");

  // A second play moves the mark at once.
  ASSERT_TRUE(Fire(second, EventCmd(second)));
  EXPECT_FALSE(Marked(first));
  EXPECT_TRUE(Marked(second));

  // The ticks are called by hand, so the test neither waits for the real timer nor depends on its
  // interval.
  ASSERT_TRUE(w->handler.OnTimer(kTimerPlayProgress));
  EXPECT_EQ(bar->GetMax(), 400);
  EXPECT_LT(bar->GetValue(), 400);

  // Stopped: the full bar for one tick, then empty, the mark gone and the timer off.
  SWindow* stop = w->FindChildByID(kIdStopButton);
  ASSERT_TRUE(Fire(stop, EventCmd(stop)));
  EXPECT_EQ(app.Player().ClipLength(), 0u);
  // Stopping silences the player but leaves the timer on, because it is the ticks that clean up. A
  // handler that ended the timer together with the clip would leave the mark and the bar standing.
  w->handler.OnTimer(kTimerPlayProgress);
  EXPECT_EQ(bar->GetValue(), bar->GetMax());
  EXPECT_TRUE(Marked(second));
  w->handler.OnTimer(kTimerPlayProgress);
  EXPECT_EQ(bar->GetValue(), 0);
  EXPECT_FALSE(Marked(second));
  EXPECT_FALSE(w->HasTimer(kTimerPlayProgress));
}

TEST_F(PanelTest, FailedPlayStillMarksTheButton) {
  auto w = Open();
  SWindow* missing = w->FindChildByID(3602);  // no clip for it in this fixture
  ASSERT_TRUE(Fire(missing, EventCmd(missing)));
  EXPECT_TRUE(Marked(missing));
  // The timer belongs to a running clip; with nothing playing there is no progress to show.
  EXPECT_FALSE(w->HasTimer(kTimerPlayProgress));
}

TEST_F(PanelTest, NewWindowPicksUpAClipStillPlaying) {
  app.clips[u"zcr_ccyx"] = MakeClip(60000);  // outlasts building the window again
  {
    auto w = Open();
    w->handler.PlayEffectById(3600);
    ASSERT_NE(app.Player().ClipLength(), 0u);
  }
  // The window was rebuilt (a restart); the player kept playing.
  auto w = Open();
  auto* bar = w->FindChildByName2<SProgress>("progress_mood_play");
  // No play command reached this window, so its setup must have asked the player for the clip: the
  // range is the full 60000 ms, the bar is already under way and the timer is on.
  EXPECT_EQ(bar->GetMax(), 60000);
  EXPECT_GT(bar->GetValue(), 0);
  EXPECT_TRUE(w->HasTimer(kTimerPlayProgress));
}

TEST_F(PanelTest, SpaceStopsOnlyWhileHotkeysAreOn) {
  auto w = Open();
  w->show();
  QApplication::processEvents();
  // With hotkeys on, Space is consumed and stops the clip. With them off it is left to others and
  // the clip plays on, so both checks can compare with the switch itself.
  for (bool hotkeys : {true, false}) {
    SCOPED_TRACE(hotkeys);
    app.settings.SetHotkeysEnabled(hotkeys);
    w->handler.PlayEffectById(3600);
    const bool consumed = w->handler.OnKeyDown(vk::kSpace);
    EXPECT_EQ(consumed, hotkeys);
    EXPECT_EQ(app.Player().ClipLength() == 0, hotkeys);
  }
  // Through the toolkit's own key path, with a focused control.
  app.settings.SetHotkeysEnabled(true);
  // A clip has to be running again, or the final check for a length of 0 would prove nothing.
  w->handler.PlayEffectById(3601);
  SWindow* slider = w->FindChildByName("slider_mood_volume");
  slider->setFocus();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  // The key goes to the focused slider, not to the window, and still has to stop the clip.
  QApplication::sendEvent(slider, &press);
  EXPECT_EQ(app.Player().ClipLength(), 0u);
}

TEST_F(PanelTest, SliderSwitchAndCommandsReachTheApplication) {
  auto w = Open();
  auto* slider = w->FindChildByName2<SSliderBar>("slider_mood_volume");
  EventSliderPos pos(slider);
  pos.value = 30;
  ASSERT_TRUE(slider->FireEvent(pos));
  EXPECT_EQ(app.Player().Volume(), 30);
  // The volume travels from the slider through the panel to the player, whose save hook records
  // it; one move must save once.
  EXPECT_EQ(app.savedVolumes, std::vector<int>({30}));

  auto* check = w->FindChildByName2<SCheckBox>("chk_enable_hotkey");
  EXPECT_TRUE(check->GetCheck());  // set from the stored switch
  EventStateChanged changed(check);
  changed.oldChecked = true;
  changed.newChecked = false;
  ASSERT_TRUE(check->FireEvent(changed));
  EXPECT_FALSE(app.settings.HotkeysEnabled());
  // The register comes from opening the window while the stored switch is on, the unregister from
  // turning it off just now.
  EXPECT_EQ(app.calls, std::vector<std::string>({"register", "unregister"}));

  SWindow* add = w->FindChildByID(kAddButtonId);
  Fire(add, EventCmd(add));
  EXPECT_EQ(app.dialogs.fileAsks, 1);
  // Outside an effect menu the menu commands have no effect to act on; the window's own
  // commands are not the panel's.
  for (int id : {kCmdSetHotkey, kCmdDeleteHotkey, kCmdRename, kCmdDeleteFile}) EXPECT_TRUE(w->handler.OnCommand(id));
  for (int id : {kCmdEnglish, kCmdTrayExit, kCmdRestart1}) EXPECT_FALSE(w->handler.OnCommand(id));
  EXPECT_TRUE(app.dialogs.hotkeysShown.empty());
  EXPECT_TRUE(app.dialogs.namesOffered.empty());
}

TEST_F(PanelTest, DeviceKeyWithoutACardSaysSo) {
  auto w = Open();
  w->handler.OnCommand(kCmdKeyB);
  // The message says that no device is connected; the caption means "notice".
  EXPECT_EQ(app.dialogs.messages, std::vector<std::u16string>{u"未连接设备"});
  EXPECT_EQ(app.dialogs.captions, std::vector<std::u16string>{u"提示"});
}

TEST_F(PanelTest, EffectMenusOfferWhatTheEffectAllows) {
  app.AddCustom(u"mine", u"/m/a.mp3");
  auto w = Open();
  struct Case {
    int id;
    std::vector<int> items;  // top-level ids of the menu shown; 0 is the device-key submenu
  } cases[] = {
      {3600, {0, 5222, 5223}},        // built-in with a hotkey
      {3601, {0, 5222}},              // built-in without
      {6000, {0, 5222, 5230, 5231}},  // custom without a hotkey
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<int> shown;
    int seenMenuId = -1;
    // The menu keeps FireEvent from returning while it is open, so it has to be read from a timer
    // that fires in the meantime. Closing it there lets the call below return.
    QTimer::singleShot(50, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* a : menu->actions())
          if (!a->isSeparator()) shown.push_back(a->data().toInt());
        // The effect id is set only while the menu is up. The start value of -1 tells a menu that
        // was never seen from one that was open with the id 0.
        seenMenuId = w->handler.MenuEffectId();
        menu->close();
      }
    });
    SWindow* button = w->FindChildByID(c.id);
    EventCtxMenu e(button);
    e.pt = QPoint(10, 10);
    EXPECT_TRUE(button->FireEvent(e));
    EXPECT_EQ(shown, c.items);
    EXPECT_EQ(seenMenuId, c.id);
    EXPECT_EQ(w->handler.MenuEffectId(), 0);
    // The last id outlives the menu, whereas the current one is back to 0.
    EXPECT_EQ(w->handler.LastMenuEffectId(), c.id);
  }
}

TEST_F(PanelTest, TopMostEndsWithItsTimer) {
  auto w = Open();
  // windowHandle() is null until the native window exists, so the window is shown before its flags
  // are read.
  w->show();
  SetStaysOnTop(*w, true);
  w->SetTimer(kTimerEndTopMost, kEndTopMostMs);
  EXPECT_TRUE(w->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
  // The handler ends this timer itself, so it works as a single shot: one tick drops the flag and
  // stops the repeats.
  EXPECT_TRUE(w->handler.OnTimer(kTimerEndTopMost));
  EXPECT_FALSE(w->HasTimer(kTimerEndTopMost));
  EXPECT_FALSE(w->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
  // An id the panel does not know is reported as not handled.
  EXPECT_FALSE(w->handler.OnTimer(4242));
}

}  // namespace qz4

int main(int argc, char** argv) {
  // Qt picks its platform when QApplication is constructed, so the default has to be set before
  // that. A value already in the environment wins, which lets the tests run on a real screen; an
  // empty one counts as unset.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  // GoogleTest has removed its own flags from the arguments by now, so Qt sees the rest. Widgets
  // need a QApplication before they are made, and the tests share this one.
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
