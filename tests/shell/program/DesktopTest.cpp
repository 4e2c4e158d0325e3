// The whole program on a composited X desktop (openbox, xcompmgr), judged by what
// the screen shows: the root window's pixels, as a person sees them, not a window's own.
// Set QZ4_DESKTOP_SHOTS to a folder to keep each screen as a PNG file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProgramProcess.h"
#include "TrayHost.h"
#include "audio/player/WavImage.h"
#include "base/Hotkey.h"
#include "base/VirtualKeys.h"
#include "effects/ClipPack.h"
#include "effects/EffectCatalogue.h"
#include "kit/Menu.h"
#include "shell/MainDlg.h"
#include "shell/MoodApp.h"
#include "shell/settings/SettingsStore.h"

namespace qz4 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kProgram = QZ4_TEST_BIN_DIR "/lumarek-qz4";
constexpr const char* kPack = QZ4_TEST_BIN_DIR "/qz4-clips.pak";

using test::Capture;
using test::Spawn;
using test::WaitExit;
using test::WaitFor;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  QRect Rect() const { return {x, y, width, height}; }
};

// An X server with a window manager, a compositor and a tray host; or, `plain`, the X
// server alone (which then composites ARGB windows itself).
class Desktop {
 public:
  explicit Desktop(bool plain) : m_plain(plain) {
    m_display = test::StartXvfb({"-screen", "0", "1024x768x24", "-nolisten", "tcp"}, m_xvfb);
    if (m_display.empty()) return;
    m_xcb = xcb_connect(m_display.c_str(), nullptr);
    if (m_plain) return;
    const std::map<std::string, std::string> env{{"DISPLAY", m_display}};
    m_wm = Spawn({"openbox"}, env);
    WaitFor([this] { return X("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }, 5s);
    m_compositor = Spawn({"xcompmgr"}, env);
    WaitFor([this] { return !X("xdotool search --name '^xcompmgr$'").empty(); }, 5s);
    m_trayer = Spawn({"trayer", "--edge", "top", "--align", "right", "--width", "5", "--height", "24", "--SetDockType",
                      "true", "--transparent", "false"},
                     env);
    // Its window comes before it owns the tray, and a loaded machine can take seconds.
    WaitFor([this] { return test::TrayOwned(m_display); }, 20s);
  }
  ~Desktop() {
    if (m_xcb) xcb_disconnect(m_xcb);
    for (pid_t p : {m_trayer, m_compositor, m_wm, m_xvfb})
      if (p > 0) {
        kill(p, SIGTERM);
        WaitExit(p, 3s);
      }
  }
  bool Up() const { return !m_display.empty() && m_xcb && !xcb_connection_has_error(m_xcb) && (m_plain || m_wm > 0); }
  const std::string& Display() const { return m_display; }
  std::string X(const std::string& command) const {
    return Capture("DISPLAY=" + m_display + " " + command + " 2>/dev/null");
  }

  // The screen as shown: the root window's pixels.
  QImage Screen() const {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
    xcb_get_image_cookie_t cookie = xcb_get_image(m_xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                                  screen->width_in_pixels, screen->height_in_pixels, ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(m_xcb, cookie, nullptr),
                                                                       &std::free);
    if (!reply) return {};
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    if (xcb_get_image_data_length(reply.get()) < width * height * 4) return {};
    QImage image(xcb_get_image_data(reply.get()), width, height, width * 4, QImage::Format_RGB32);
    return image.copy();
  }

 private:
  bool m_plain;
  std::string m_display;
  pid_t m_xvfb = -1, m_wm = -1, m_compositor = -1, m_trayer = -1;
  xcb_connection_t* m_xcb = nullptr;
};

bool Light(QRgb c) { return qRed(c) > 0xe8 && qGreen(c) > 0xe8 && qBlue(c) > 0xe8; }

// Where the first page's buttons sit in the Chinese main window, and the width the English
// tray menu needs for its texts; taken offscreen from the same layouts and menus.
struct Measured {
  std::map<int, QRect> buttons;
  int trayMenuWidth = 0;
};

class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "layout";
    static char* argv[] = {name, nullptr};
    AppEnvironment env;
    env.watchPresence = false;
    CMoodApp app(std::move(env));
    ASSERT_TRUE(app.StartToolkit(argc, argv));
    s_measured = std::make_unique<Measured>();
    {
      CMainDlg w(app, "LAYOUT:XML_MAINWND_CHINSES");
      ASSERT_TRUE(w.Create());
      w.show();
      QApplication::processEvents();
      for (int id = 3600; id <= 3623; ++id)
        if (SWindow* b = w.FindChildByID(id)) s_measured->buttons[id] = QRect(b->mapTo(&w, QPoint()), b->size());
      w.DestroyWindow();
    }
    ASSERT_TRUE(app.Kit().LoadTranslator("en"));
    SMenu menu(app.Kit());
    ASSERT_TRUE(menu.LoadMenu("smenu:menu_tray"));
    QTimer::singleShot(50, [] {
      if (auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        s_measured->trayMenuWidth = shown->sizeHint().width();
        shown->close();
      }
    });
    menu.TrackPopupMenu(QPoint(10, 10), nullptr);
    ASSERT_GT(s_measured->trayMenuWidth, 0);
  }
  static void TearDownTestSuite() { s_measured.reset(); }

  // The X server alone, without a window manager or a compositor.
  virtual bool Plain() const { return false; }

  void SetUp() override {
    if (!fs::exists(kPack)) GTEST_SKIP() << "no clip pack in this build";
    m_x = std::make_unique<Desktop>(Plain());
    ASSERT_TRUE(m_x->Up()) << "the desktop did not start";
    char tmpl[] = "/tmp/qz4-desk-XXXXXX";
    m_dir = mkdtemp(tmpl);
    for (const char* sub : {"data", "run", "cards"}) fs::create_directories(m_dir + "/" + sub);
    chmod((m_dir + "/run").c_str(), 0700);
    m_settings = m_dir + "/data/LumarekQz4/qz4config.ini";
  }
  void TearDown() override {
    for (pid_t p : m_started)
      if (kill(p, 0) == 0) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
    if (HasFailure()) {
      std::ifstream log(m_dir + "/program.log");
      std::cerr << "program log:\n" << log.rdbuf() << "\n";
    }
    std::error_code ec;
    if (!m_dir.empty()) fs::remove_all(m_dir, ec);
    m_x.reset();
  }

  pid_t Start(const std::string& locale) {
    const pid_t pid = Spawn({kProgram},
                            {{"DISPLAY", m_x->Display()},
                             {"LC_MESSAGES", locale},
                             {"HOME", m_dir},
                             {"XDG_DATA_HOME", m_dir + "/data"},
                             {"XDG_RUNTIME_DIR", m_dir + "/run"},
                             {"SDL_AUDIODRIVER", "disk"},
                             {"SDL_DISKAUDIOFILE", m_dir + "/out.raw"},
                             {"QZ4_VIRTUAL_CARDS", m_dir + "/cards"}},
                            m_dir + "/program.log");
    if (pid > 0) m_started.push_back(pid);
    return pid;
  }
  Geometry GeometryOf(const std::string& id) const {
    const std::string geo = m_x->X("xdotool getwindowgeometry --shell " + id);
    auto num = [&geo](const char* key) {
      const auto at = geo.find(key);
      return at == std::string::npos ? 0 : std::atoi(geo.c_str() + at + std::strlen(key));
    };
    return {num("X="), num("Y="), num("WIDTH="), num("HEIGHT=")};
  }
  // The main window once it is mapped and the start-up top-most state is over.
  bool FindMain(std::string& id, Geometry& g) {
    const bool found = WaitFor(
        [&] {
          const std::string ids = m_x->X("xdotool search --onlyvisible --name '^LUMAREK QZ4$'");
          if (ids.empty()) return false;
          id = ids.substr(0, ids.find('\n'));
          g = GeometryOf(id);
          return g.width > 0;
        },
        30s);
    std::this_thread::sleep_for(1500ms);  // drawn, and no longer top-most
    return found;
  }
  // A visible window of the program besides the main one that `fits`.
  std::string OtherWindow(pid_t pid, const std::string& mainId, const std::function<bool(const Geometry&)>& fits) {
    const std::string ids = m_x->X("xdotool search --onlyvisible --pid " + std::to_string(pid));
    for (std::size_t from = 0; from < ids.size();) {
      const auto nl = ids.find('\n', from);
      const std::string id = ids.substr(from, nl - from);
      from = nl == std::string::npos ? ids.size() : nl + 1;
      if (!id.empty() && id != mainId && fits(GeometryOf(id))) return id;
    }
    return {};
  }
  void MoveTo(QPoint p) { m_x->X("xdotool mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y())); }
  void ClickAt(QPoint p, int button) {
    m_x->X("xdotool mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click " +
           std::to_string(button));
  }
  QImage Shot(const std::string& name) {
    QImage screen = m_x->Screen();
    if (const char* dir = std::getenv("QZ4_DESKTOP_SHOTS"); dir && *dir && !screen.isNull())
      screen.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    return screen;
  }
  // The effect menu of a button, then its second item: the hotkey dialog.
  std::string OpenHotkeyDialog(pid_t pid, const std::string& mainId, QPoint button) {
    ClickAt(button, 3);
    std::this_thread::sleep_for(700ms);
    // Its second item, 26 px high under the first, taken with the pointer as a person does.
    ClickAt(button + QPoint(40, 45), 1);
    std::string dialog;
    WaitFor(
        [&] {
          dialog = OtherWindow(pid, mainId, [](const Geometry& g) { return g.width == 340 && g.height == 146; });
          return !dialog.empty();
        },
        5s);
    std::this_thread::sleep_for(700ms);  // drawn and composited
    return dialog;
  }

  // The effect menu's hotkey dialog: on the screen in front of the main window, centred on
  // it; Enter on the number pad saves the key typed.
  void CheckTheHotkeyDialog(const std::string& shot) {
    const pid_t pid = Start("zh_CN.UTF-8");
    std::string mainId;
    Geometry main;
    ASSERT_TRUE(FindMain(mainId, main));
    const QPoint button = main.Rect().topLeft() + s_measured->buttons.at(3600).center();
    const std::string dialogId = OpenHotkeyDialog(pid, mainId, button);
    ASSERT_FALSE(dialogId.empty()) << "no hotkey dialog was mapped";
    const Geometry dialog = GeometryOf(dialogId);
    // Transient for the main window (not for Qt's hidden group leader), so the window manager
    // keeps it in front of that window.
    const std::string transient = m_x->X("xprop -id " + dialogId + " WM_TRANSIENT_FOR");
    const auto hash = transient.find("# ");
    ASSERT_NE(hash, std::string::npos) << "the dialog is transient for no window";
    EXPECT_EQ(std::strtoul(transient.c_str() + hash + 2, nullptr, 16), std::strtoul(mainId.c_str(), nullptr, 10));
    // Centred on the window it belongs to.
    EXPECT_LE((dialog.Rect().center() - main.Rect().center()).manhattanLength(), 4);
    // Its white body is what the screen shows where it stands over the dark main window.
    const QImage screen = Shot(shot);
    ASSERT_FALSE(screen.isNull());
    int light = 0, points = 0;
    for (int dx = 12; dx < 120; dx += 12, ++points) light += Light(screen.pixel(dialog.x + dx, dialog.y + 120)) ? 1 : 0;
    EXPECT_EQ(light, points) << "the dialog is not on the screen in front of the main window";

    m_x->X("xdotool key shift+F9");
    std::this_thread::sleep_for(300ms);
    m_x->X("xdotool key KP_Enter");
    EXPECT_TRUE(WaitFor(
        [&] {
          return OtherWindow(pid, mainId, [](const Geometry& g) { return g.width == 340 && g.height == 146; }).empty();
        },
        5s))
        << "Enter did not end the dialog";
    EXPECT_TRUE(WaitFor(
        [&] {
          CSettingsStore store;
          store.ReadSettings(m_settings);
          return store.GetHotkey(3600) == MakeHotkey(kModShift, vk::kF1 + 8);
        },
        5s))
        << "Enter did not save the key";
    kill(pid, SIGTERM);
    WaitExit(pid, 10s);
  }

  static std::unique_ptr<Measured> s_measured;
  std::unique_ptr<Desktop> m_x;
  std::string m_dir;
  std::string m_settings;
  std::vector<pid_t> m_started;
};

std::unique_ptr<Measured> DesktopTest::s_measured;

// The page's effect with the longest clip: it plays through a whole menu-and-dialog round.
int LongestEffect() {
  const std::shared_ptr<const CClipPack> pack = CClipPack::Open(kPack);
  int longest = 0;
  std::uint64_t most = 0;
  for (int id = 3600; id <= 3623 && pack; ++id) {
    EffectRecord r;
    LookupEffect(id, r);
    const ClipBytes clip = pack->Find(r.source);
    WavLayout layout;
    if (!clip.data || !ParseWavImage(clip.data.get(), clip.size, layout)) continue;
    if (layout.frames > most) most = layout.frames, longest = id;
  }
  return longest;
}

}  // namespace

class PlainXTest : public DesktopTest {
 protected:
  bool Plain() const override { return true; }
};

TEST_F(DesktopTest, TheHotkeyDialogStandsInFrontOfTheWindowAndEnterSavesTheKey) {
  CheckTheHotkeyDialog("desktop-hotkey-dialog");
}

TEST_F(PlainXTest, TheHotkeyDialogStandsInFrontOfTheWindowAndEnterSavesTheKey) {
  CheckTheHotkeyDialog("plain-x-hotkey-dialog");
}

TEST_F(DesktopTest, AfterAMenuAndADialogOnlyThePlayingEffectKeepsItsFrame) {
  const int playing = LongestEffect();
  ASSERT_NE(playing, 0);
  const pid_t pid = Start("zh_CN.UTF-8");
  std::string mainId;
  Geometry main;
  ASSERT_TRUE(FindMain(mainId, main));
  MoveTo({1, 700});
  std::this_thread::sleep_for(500ms);
  // How many pixels of the middle of a button's face differ between two screens (the hover
  // and the playing mark both light the face; its middle keeps clear of a neighbour's glow).
  auto changed = [&](const QImage& a, const QImage& b, int id) {
    QRect r = s_measured->buttons.at(id).translated(main.Rect().topLeft());
    r.adjust(r.width() / 4, r.height() / 4, -r.width() / 4, -r.height() / 4);
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
  };
  const QImage before = Shot("desktop-before");
  // Every button the screen shows outside `hidden` looks as before, but the playing one.
  auto onlyThePlayingOneIsLit = [&](const QImage& now, const QRect& hidden) {
    for (const auto& [id, place] : s_measured->buttons) {
      if (place.translated(main.Rect().topLeft()).intersects(hidden)) continue;
      SCOPED_TRACE(id);
      if (id == playing)
        EXPECT_GT(changed(before, now, id), 20) << "the playing effect shows no frame";
      else
        EXPECT_EQ(changed(before, now, id), 0) << "a button that does not play carries a frame";
    }
  };

  ClickAt(main.Rect().topLeft() + s_measured->buttons.at(playing).center(), 1);
  // The menu of another button, and the dialog it opens: the pointer is theirs now.
  const int other = playing == 3600 ? 3601 : 3600;
  const std::string dialog =
      OpenHotkeyDialog(pid, mainId, main.Rect().topLeft() + s_measured->buttons.at(other).center());
  ASSERT_FALSE(dialog.empty());
  {
    SCOPED_TRACE("while the dialog is open");
    const Geometry g = GeometryOf(dialog);
    onlyThePlayingOneIsLit(Shot("desktop-dialog-open"), g.Rect().adjusted(-8, -8, 8, 8));
  }
  m_x->X("xdotool key Escape");
  std::this_thread::sleep_for(300ms);
  MoveTo({1, 700});
  std::this_thread::sleep_for(700ms);
  {
    SCOPED_TRACE("after the dialog");
    onlyThePlayingOneIsLit(Shot("desktop-after-menu"), QRect());
  }
  kill(pid, SIGTERM);
  WaitExit(pid, 10s);
}

TEST_F(DesktopTest, TheEnglishTrayMenuIsAsWideAsItsLongestText) {
  const pid_t pid = Start("en_US.UTF-8");
  std::string mainId;
  Geometry main;
  ASSERT_TRUE(FindMain(mainId, main));
  std::string tray;
  ASSERT_TRUE(WaitFor(
      [&] {
        tray =
            OtherWindow(pid, mainId, [](const Geometry& g) { return g.width > 0 && g.width <= 64 && g.height <= 64; });
        return !tray.empty();
      },
      10s))
      << "no tray icon";
  const Geometry icon = GeometryOf(tray);
  ClickAt(icon.Rect().center(), 3);
  Geometry menu;
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string id = OtherWindow(pid, mainId, [](const Geometry& g) { return g.height >= 100; });
        if (!id.empty()) menu = GeometryOf(id);
        return !id.empty();
      },
      5s))
      << "no tray menu";
  std::this_thread::sleep_for(500ms);
  Shot("desktop-tray-menu-en");
  EXPECT_GT(s_measured->trayMenuWidth, 180) << "the English texts need more than the layout's limit";
  EXPECT_GE(menu.width, s_measured->trayMenuWidth) << "the menu cuts its longest text";
  m_x->X("xdotool key Escape");
  kill(pid, SIGTERM);
  WaitExit(pid, 10s);
}

}  // namespace qz4
