// The whole program on a Wayland compositor (weston), judged by what the screen shows
// (weston's screenshooter, enabled by --debug) and what SDL's disk driver plays.
//
// Two settings: weston's headless backend, where nothing can press a key or a button
// (it has no input device), and weston's X11 backend inside an Xvfb of its own, where
// xdotool's pointer reaches the program as a real Wayland pointer through weston's seat.
// Each skips, saying why, when its compositor does not come up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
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
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ProgramProcess.h"
#include "audio/player/WavImage.h"
#include "effects/ClipPack.h"
#include "effects/EffectCatalogue.h"
#include "shell/MainDlg.h"
#include "shell/MoodApp.h"
#include "shell/settings/SettingsStore.h"

namespace qz4 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kProgram = QZ4_TEST_BIN_DIR "/lumarek-qz4";
constexpr const char* kCtl = QZ4_TEST_BIN_DIR "/qz4ctl";
constexpr const char* kPack = QZ4_TEST_BIN_DIR "/qz4-clips.pak";
constexpr int kScreenWidth = 1024, kScreenHeight = 768;
// weston's desktop shell draws its panel (with a clock) across the top.
constexpr int kPanelHeight = 32;

using test::WaitExit;
using test::WaitFor;

// Starts a program with `env` added to this process's environment, less the variables
// that would let it reach another display than the one `env` names.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& output = "/dev/null") {
  return test::Spawn(argv, env, output, {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"});
}

// Runs `argv` with `env` to its end; its output, and its exit code in `code`.
std::string RunToEnd(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int& code,
                     const std::string& scratch) {
  const std::string out = scratch + "/run-output.txt";
  fs::remove(out);
  const pid_t pid = Spawn(argv, env, out);
  code = pid > 0 ? WaitExit(pid, 20s) : -1;
  std::ifstream f(out);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The bounding box of what differs between two screens below the panel (the panel's clock
// changes by itself).
QRect Changed(const QImage& a, const QImage& b) {
  QRect box;
  if (a.size() != b.size()) return box;
  for (int y = kPanelHeight; y < a.height(); ++y) {
    const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      if (ra[x] != rb[x]) box |= QRect(x, y, 1, 1);
  }
  return box;
}

// weston with the desktop shell on a 1024x768 output, in a private runtime folder.
class Weston {
 public:
  enum class Backend { kHeadless, kX11 };

  explicit Weston(Backend backend) {
    char tmpl[] = "/tmp/qz4-wl-XXXXXX";
    if (!mkdtemp(tmpl)) {
      m_why = "no temporary folder";
      return;
    }
    m_dir = tmpl;
    m_runtime = m_dir + "/run";
    fs::create_directories(m_runtime);
    fs::create_directories(m_dir + "/shots");
    chmod(m_runtime.c_str(), 0700);  // Wayland clients refuse a runtime folder others can enter
    std::map<std::string, std::string> env{{"XDG_RUNTIME_DIR", m_runtime}};
    std::string backendName = "headless-backend.so";
    if (backend == Backend::kX11) {
      if (!StartX()) return;
      env["DISPLAY"] = m_display;
      backendName = "x11-backend.so";
    }
    // pixman: a screen the screenshooter can read without a GPU; no idle time-out, so the
    // screen never blanks during a slow run.
    m_weston = Spawn({"weston", "--backend=" + backendName, "--use-pixman", "--debug", "--socket=" + kSocket,
                      "--width=" + std::to_string(kScreenWidth), "--height=" + std::to_string(kScreenHeight),
                      "--idle-time=0", "--log=" + m_dir + "/weston.log"},
                     env);
    if (m_weston <= 0) {
      m_why = "weston could not be run";
      return;
    }
    // Up once its shell has drawn the desktop.
    const bool up = WaitFor(
        [this] {
          if (waitpid(m_weston, nullptr, WNOHANG) == m_weston) {
            m_weston = -1;
            return true;
          }
          if (!fs::exists(m_runtime + "/" + kSocket)) return false;
          const QImage shot = Shot();
          return !shot.isNull() && shot.pixel(kScreenWidth / 2, kScreenHeight / 2) != qRgb(0, 0, 0);
        },
        20s);
    if (m_weston <= 0 || !up) {
      std::ifstream log(m_dir + "/weston.log");
      std::string tail((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
      if (tail.size() > 600) tail = tail.substr(tail.size() - 600);
      m_why = "weston did not come up: " + tail;
      return;
    }
    // The shell fades the desktop in: up once two screens in a row are alike.
    QImage last = Shot();
    m_up = WaitFor(
        [&] {
          std::this_thread::sleep_for(200ms);
          const QImage now = Shot();
          const bool still = !now.isNull() && Changed(last, now).isEmpty();
          last = now;
          return still;
        },
        20s);
    if (!m_up) m_why = "weston's screen did not settle";
  }
  ~Weston() {
    for (pid_t p : {m_weston, m_xvfb})
      if (p > 0) {
        kill(p, SIGTERM);
        WaitExit(p, 5s);
      }
    std::error_code ec;
    if (!m_dir.empty()) fs::remove_all(m_dir, ec);
  }
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;

  bool Up() const { return m_up; }
  const std::string& Why() const { return m_why; }
  const std::string& Runtime() const { return m_runtime; }
  std::map<std::string, std::string> ClientEnv() const {
    return {{"XDG_RUNTIME_DIR", m_runtime}, {"WAYLAND_DISPLAY", kSocket}};
  }

  // The screen as weston composes it; null when the screenshooter fails.
  QImage Shot() const {
    const std::string shots = m_dir + "/shots";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(shots, ec)) fs::remove(e.path(), ec);
    int code = 0;
    std::map<std::string, std::string> env = ClientEnv();
    // It writes into its working folder.
    RunToEnd({"sh", "-c", "cd '" + shots + "' && exec weston-screenshooter"}, env, code, m_dir);
    if (code != 0) return {};
    for (const auto& e : fs::directory_iterator(shots, ec))
      if (e.path().extension() == ".png") {
        QImage image(QString::fromStdString(e.path().string()));
        if (!image.isNull()) return image.convertToFormat(QImage::Format_RGB32);
      }
    return {};
  }

  // The pointer, through the X server weston shows its output in (at the X screen's origin).
  void X(const std::string& xdotoolArgs) const {
    int code = 0;
    RunToEnd({"sh", "-c", "xdotool " + xdotoolArgs}, {{"DISPLAY", m_display}}, code, m_dir);
  }

 private:
  bool StartX() {
    m_display = test::StartXvfb({"-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, m_xvfb);
    if (!m_display.empty()) return true;
    m_why = "Xvfb did not start";
    return false;
  }

  inline static const std::string kSocket = "wayland-qz4";
  std::string m_dir, m_runtime, m_display, m_why;
  pid_t m_weston = -1, m_xvfb = -1;
  bool m_up = false;
};

// The main window as the offscreen platform draws it, and where its controls sit.
struct Measured {
  QImage look;                    // ARGB: what the window draws, alpha 0 where it shows nothing
  std::map<int, QPoint> buttons;  // effect id -> centre
  QPoint close;                   // the close button's centre
  QPoint caption;                 // a free point of the caption
};

// Where `look` stands on `screen` near `guess` (within `reach` pixels): the offset whose
// opaque pixels match best, if most of them match.
std::optional<QPoint> Match(const QImage& screen, const QImage& look, QPoint guess, int reach) {
  std::vector<QPoint> samples;
  for (int y = 0; y < look.height(); y += 5)
    for (int x = 0; x < look.width(); x += 5)
      if (qAlpha(look.pixel(x, y)) == 255) samples.emplace_back(x, y);
  if (samples.empty()) return std::nullopt;
  auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 24 && std::abs(qGreen(a) - qGreen(b)) <= 24 &&
           std::abs(qBlue(a) - qBlue(b)) <= 24;
  };
  std::size_t best = 0;
  QPoint at;
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      const QPoint o = guess + QPoint(dx, dy);
      std::size_t n = 0;
      for (const QPoint& s : samples) {
        const QPoint p = o + s;
        if (screen.rect().contains(p) && near(screen.pixel(p), look.pixel(s))) ++n;
      }
      if (n > best) {
        best = n;
        at = o;
      }
    }
  if (best * 10 < samples.size() * 8) return std::nullopt;
  return at;
}

// The first non-silent sample of a clip on, at full level, as the device gets it.
std::vector<std::int16_t> ClipSamples(int id) {
  const std::shared_ptr<const CClipPack> pack = CClipPack::Open(kPack);
  if (!pack) return {};
  EffectRecord r;
  if (!LookupEffect(id, r)) return {};
  const ClipBytes clip = pack->Find(r.source);
  WavLayout layout;
  if (!clip.data || !ParseWavImage(clip.data.get(), clip.size, layout) || layout.channels != 1) return {};
  const std::uint8_t* data = clip.data.get() + layout.dataOffset;
  std::size_t i = 0;
  while (i < layout.frames && data[2 * i] == 0 && data[2 * i + 1] == 0) ++i;
  std::vector<std::int16_t> samples;
  for (; i < layout.frames; ++i) samples.push_back(static_cast<std::int16_t>(data[2 * i] | data[2 * i + 1] << 8));
  return samples;
}

class WaylandProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "layout";
    static char* argv[] = {name, nullptr};
    AppEnvironment env;
    env.watchPresence = false;
    CMoodApp app(std::move(env));
    ASSERT_TRUE(app.StartToolkit(argc, argv));
    CMainDlg w(app, "LAYOUT:XML_MAINWND_CHINSES");
    ASSERT_TRUE(w.Create());
    w.show();
    QApplication::processEvents();
    s_measured = std::make_unique<Measured>();
    for (int id = 3600; id <= 3623; ++id)
      if (SWindow* b = w.FindChildByID(id)) s_measured->buttons[id] = b->mapTo(&w, b->rect().center());
    SWindow* close = w.FindChildByName("btn_close");
    ASSERT_TRUE(close);
    s_measured->close = close->mapTo(&w, close->rect().center());
    // Left in the caption, clear of its buttons.
    s_measured->caption = close->mapTo(&w, QPoint(0, close->height() / 2)) - QPoint(150, 0);
    s_measured->look = w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    w.DestroyWindow();
    if (const char* folder = std::getenv("QZ4_WAYLAND_SHOTS"))
      s_measured->look.save(QString::fromStdString(std::string(folder) + "/offscreen-look.png"));
  }
  static void TearDownTestSuite() { s_measured.reset(); }

  void StartCompositor(Weston::Backend backend) {
    if (!fs::exists(kPack)) GTEST_SKIP() << "no clip pack in this build";
    m_weston = std::make_unique<Weston>(backend);
    if (!m_weston->Up()) GTEST_SKIP() << m_weston->Why();
    char tmpl[] = "/tmp/qz4-wlprog-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    m_dir = tmpl;
    for (const char* sub : {"data", "cards"}) fs::create_directories(m_dir + "/" + sub);
    // Full level: the device gets each clip's samples unchanged.
    const std::string settings = m_dir + "/data/LumarekQz4/qz4config.ini";
    fs::create_directories(fs::path(settings).parent_path());
    CSettingsStore store;
    store.LoadSettings(settings);
    store.SaveVolume(100);
  }
  void TearDown() override {
    for (pid_t p : m_started)
      if (kill(p, 0) == 0) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
    if (HasFailure() && !m_dir.empty()) {
      std::ifstream log(m_dir + "/program.log");
      std::cerr << "program log:\n" << log.rdbuf() << "\n";
    }
    m_weston.reset();
    std::error_code ec;
    if (!m_dir.empty()) fs::remove_all(m_dir, ec);
  }

  std::map<std::string, std::string> Env() const {
    std::map<std::string, std::string> env = m_weston->ClientEnv();
    env.insert({{"QT_QPA_PLATFORM", "wayland"},
                {"XDG_SESSION_TYPE", "wayland"},
                {"LC_MESSAGES", "zh_CN.UTF-8"},
                {"HOME", m_dir},
                {"XDG_DATA_HOME", m_dir + "/data"},
                // No session bus: the hotkey portal is missing, as on a bare compositor.
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir + "/no-bus"},
                {"SDL_AUDIODRIVER", "disk"},
                {"SDL_DISKAUDIOFILE", m_dir + "/out.raw"},
                {"QZ4_VIRTUAL_CARDS", m_dir + "/cards"}});
    return env;
  }
  pid_t Start(std::vector<std::string> args = {}, std::map<std::string, std::string> extra = {}) {
    args.insert(args.begin(), kProgram);
    std::map<std::string, std::string> env = Env();
    for (const auto& [k, v] : extra) env[k] = v;
    const pid_t pid = Spawn(args, env, m_dir + "/program.log");
    if (pid > 0) m_started.push_back(pid);
    return pid;
  }

  // Where the main window stands on the screen, once it shows there; `before` is the screen
  // without it.
  std::optional<QPoint> FindWindow(const QImage& before, std::chrono::milliseconds limit = 30s) {
    std::optional<QPoint> at;
    WaitFor(
        [&] {
          const QImage now = m_weston->Shot();
          Keep(now, "screen");
          const QRect changed = Changed(before, now);
          if (changed.width() < 100 || changed.height() < 100) return false;
          // The window's shadow may fade into the desktop: start from where the changes begin.
          at = Match(now, s_measured->look, changed.topLeft(), 12);
          return at.has_value();
        },
        limit);
    return at;
  }

  // With QZ4_WAYLAND_SHOTS set to a folder, the screens the test judged by are kept there.
  void Keep(const QImage& image, const std::string& what) const {
    const char* folder = std::getenv("QZ4_WAYLAND_SHOTS");
    if (!folder || !*folder) return;
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    image.save(QString::fromStdString(std::string(folder) + "/" + name + "-" + what + ".png"));
  }

  std::vector<float> Output() const {
    std::ifstream f(m_dir + "/out.raw", std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> out(raw.size() / sizeof(float));
    if (!out.empty()) std::memcpy(out.data(), raw.data(), out.size() * sizeof(float));
    return out;
  }
  // Whether the output, from sample `from` on, holds the start of effect `id`'s clip at full
  // level on both channels (the disk driver writes stereo floats).
  bool Plays(int id, std::size_t from = 0) const {
    const std::vector<std::int16_t> clip = ClipSamples(id);
    if (clip.empty()) return false;
    const std::size_t n = std::min<std::size_t>(clip.size(), 4800);
    const std::vector<float> out = Output();
    std::size_t start = from;
    while (start < out.size() && out[start] == 0.0f) ++start;
    start -= start % 2;
    if (out.size() < start + 2 * n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const float want = clip[i] / 32768.0f;
      if (out[start + 2 * i] != want || out[start + 2 * i + 1] != want) return false;
    }
    return true;
  }

  // After the program has ended: the screen again shows the desktop where the window was,
  // not a frame left behind by its close.
  void ExpectWindowGone(const QImage& before, QPoint at) {
    const QRect place = QRect(at, s_measured->look.size()) & QRect(0, kPanelHeight, kScreenWidth, kScreenHeight);
    QRect left;
    const bool gone = WaitFor(
        [&] {
          left = Changed(before, m_weston->Shot()) & place;
          return left.isEmpty();
        },
        10s);
    EXPECT_TRUE(gone) << "the screen still shows the window at " << left.x() << "," << left.y() << " " << left.width()
                      << "x" << left.height();
  }

  static std::unique_ptr<Measured> s_measured;
  std::unique_ptr<Weston> m_weston;
  std::string m_dir;
  std::vector<pid_t> m_started;
};

std::unique_ptr<Measured> WaylandProgram::s_measured;

class HeadlessWayland : public WaylandProgram {
 protected:
  void SetUp() override { StartCompositor(Weston::Backend::kHeadless); }
};

class NestedWayland : public WaylandProgram {
 protected:
  void SetUp() override { StartCompositor(Weston::Backend::kX11); }
};

// Nothing can click here: the remote plays, a second start hands over to the first, and an
// ended program leaves the desktop as it was.
TEST_F(HeadlessWayland, StartsShowsAnswersTheRemoteAndEndsCleanly) {
  const QImage before = m_weston->Shot();
  ASSERT_FALSE(before.isNull());
  const pid_t pid = Start();
  ASSERT_GT(pid, 0);
  const std::optional<QPoint> at = FindWindow(before);
  ASSERT_TRUE(at) << "the main window never showed";
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended";

  int code = -1;
  const int id = s_measured->buttons.begin()->first;
  const std::string said = RunToEnd({kCtl, "play", std::to_string(id)}, Env(), code, m_dir);
  EXPECT_EQ(code, 0) << said;
  EXPECT_NE(said.find("played by the running program"), std::string::npos) << said;
  EXPECT_TRUE(WaitFor([&] { return Plays(id); }, 10s)) << "effect " << id << " did not sound";

  // A second start brings the first forward and ends.
  const pid_t second = Start();
  EXPECT_EQ(WaitExit(second, 20s), 0);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the first program ended";

  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 15s), 0);
  ExpectWindowGone(before, *at);
  std::ifstream log(m_dir + "/program.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("Wayland"), std::string::npos) << "the Wayland platform complained:\n" << text;
}

// A real pointer: a click plays, the caption moves the window, the close button ends it.
TEST_F(NestedWayland, AClickPlaysTheCaptionMovesAndCloseEndsCleanly) {
  m_weston->X("mousemove 5 " + std::to_string(kScreenHeight - 5));
  const QImage before = m_weston->Shot();
  ASSERT_FALSE(before.isNull());
  const pid_t pid = Start();
  ASSERT_GT(pid, 0);
  std::optional<QPoint> at = FindWindow(before);
  ASSERT_TRUE(at) << "the main window never showed";
  std::this_thread::sleep_for(700ms);  // past the start-up top-most state

  const auto& [id, button] = *s_measured->buttons.begin();
  const QPoint press = *at + button;
  m_weston->X("mousemove " + std::to_string(press.x()) + " " + std::to_string(press.y()) + " click 1");
  EXPECT_TRUE(WaitFor([&] { return Plays(id); }, 10s)) << "a click on effect " << id << " did not sound";

  // The caption drags the window by as much as the pointer moves.
  const QPoint grip = *at + s_measured->caption;
  const QPoint by(-120, 90);
  m_weston->X("mousemove " + std::to_string(grip.x()) + " " + std::to_string(grip.y()) + " mousedown 1");
  for (int step = 1; step <= 6; ++step) {
    const QPoint p = grip + by * step / 6;
    m_weston->X("mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()));
    std::this_thread::sleep_for(60ms);
  }
  m_weston->X("mouseup 1");
  m_weston->X("mousemove 5 " + std::to_string(kScreenHeight - 5));
  std::optional<QPoint> moved;
  EXPECT_TRUE(WaitFor(
      [&] {
        moved = Match(m_weston->Shot(), s_measured->look, *at + by, 8);
        return moved.has_value() && *moved == *at + by;
      },
      10s))
      << "the window did not follow its caption; it stands at "
      << (moved ? std::to_string(moved->x()) + "," + std::to_string(moved->y()) : std::string("no place found"));
  if (moved) at = moved;

  const QPoint close = *at + s_measured->close;
  m_weston->X("mousemove " + std::to_string(close.x()) + " " + std::to_string(close.y()) + " click 1");
  m_weston->X("mousemove 5 " + std::to_string(kScreenHeight - 5));
  EXPECT_EQ(WaitExit(pid, 15s), 0) << "the close button did not end the program cleanly";
  ExpectWindowGone(before, *at);
}

// A right click's menu, then the hotkey dialog from it. Where a toplevel stands is the
// compositor's choice on Wayland (weston's desktop shell places dialogs by its own rule,
// where GNOME and KDE centre them on their parent): the program's part is to name the main
// window as the dialog's parent, which its Wayland messages show, and the dialog must come
// up in front, whole on the screen.
TEST_F(NestedWayland, TheHotkeyDialogIsAChildOfTheWindowAndComesUpInFront) {
  m_weston->X("mousemove 5 " + std::to_string(kScreenHeight - 5));
  const QImage desktop = m_weston->Shot();
  ASSERT_FALSE(desktop.isNull());
  const pid_t pid = Start({}, {{"WAYLAND_DEBUG", "client"}});
  ASSERT_GT(pid, 0);
  const std::optional<QPoint> at = FindWindow(desktop);
  ASSERT_TRUE(at) << "the main window never showed";
  std::this_thread::sleep_for(700ms);
  const QImage withWindow = m_weston->Shot();

  const QPoint press = *at + s_measured->buttons.begin()->second;
  m_weston->X("mousemove " + std::to_string(press.x()) + " " + std::to_string(press.y()) + " click 3");
  QRect menu;
  ASSERT_TRUE(WaitFor(
      [&] {
        const QImage now = m_weston->Shot();
        Keep(now, "menu");
        menu = Changed(withWindow, now);
        return menu.width() > 60 && menu.height() > 40;
      },
      10s))
      << "no menu showed";
  EXPECT_TRUE(menu.adjusted(-40, -40, 40, 40).contains(press)) << "the menu opened away from the click";
  // Its second item (items 26 pixels high under a 5-pixel margin) asks for the hotkey.
  const QPoint item = press + QPoint(40, 5 + 26 + 13);
  m_weston->X("mousemove " + std::to_string(item.x()) + " " + std::to_string(item.y()));
  std::this_thread::sleep_for(200ms);
  m_weston->X("click 1");
  m_weston->X("mousemove 5 " + std::to_string(kScreenHeight - 5));
  const QRect window(*at, s_measured->look.size());
  QRect dialog;
  EXPECT_TRUE(WaitFor(
      [&] {
        const QImage now = m_weston->Shot();
        Keep(now, "dialog");
        dialog = Changed(withWindow, now);
        return dialog.width() > 100 && dialog.height() > 60 && dialog.width() < window.width() &&
               dialog.intersects(window) && QRect(0, 0, kScreenWidth, kScreenHeight).contains(dialog);
      },
      10s))
      << "no dialog came up over the window: the screen changed at " << dialog.x() << "," << dialog.y() << " "
      << dialog.width() << "x" << dialog.height();
  m_weston->X("key Escape");
  EXPECT_TRUE(WaitFor([&] { return Changed(withWindow, m_weston->Shot()).isEmpty(); }, 10s))
      << "the dialog did not go away";
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 15s), 0);

  // The first toplevel is the main window; every later one must name it as its parent.
  std::ifstream log(m_dir + "/program.log");
  std::string line, mainToplevel;
  std::vector<std::string> others, parented;
  const std::regex made(R"(get_toplevel\(new id (xdg_toplevel@\d+)\))");
  const std::regex parent(R"((xdg_toplevel@\d+)\.set_parent\((xdg_toplevel@\d+)\))");
  std::smatch m;
  while (std::getline(log, line)) {
    if (std::regex_search(line, m, made)) {
      if (mainToplevel.empty())
        mainToplevel = m[1];
      else
        others.push_back(m[1]);
    } else if (std::regex_search(line, m, parent) && m[2] == mainToplevel) {
      parented.push_back(m[1]);
    }
  }
  ASSERT_FALSE(mainToplevel.empty()) << "no Wayland messages in the program's output";
  ASSERT_EQ(others.size(), 1u) << "the dialog should be the one other toplevel";
  EXPECT_NE(std::find(parented.begin(), parented.end(), others[0]), parented.end())
      << "the dialog does not name the main window as its parent";
}

}  // namespace
}  // namespace qz4
