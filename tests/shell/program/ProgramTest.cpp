// The whole program under a real X server (Xvfb) with a tray host (trayer), driven with
// xdotool, playing through SDL's disk driver, with virtual cards in a private folder.
// Where the panel's controls sit is taken from the same layouts, built offscreen here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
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
#include <string>
#include <thread>
#include <vector>

#include "ProgramProcess.h"
#include "TrayHost.h"
#include "CardSim.h"
#include "HidDevice/SampleTransfer.h"
#include "audio/player/Gain.h"
#include "audio/player/WavImage.h"
#include "base/Log.h"
#include "effects/ClipPack.h"
#include "effects/EffectCatalogue.h"
#include "kit/Progress.h"
#include "platform/instance/SingleInstance.h"
#include "shell/MainDlg.h"
#include "shell/MoodApp.h"
#include "shell/settings/SettingsStore.h"
#include "X11OtherClient.h"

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

// An X server of our own with a tray host; its screen is readable as an XWD file.
class XServer {
 public:
  XServer() {
    char tmpl[] = "/tmp/qz4-x-XXXXXX";
    m_dir = mkdtemp(tmpl);
    m_display = test::StartXvfb({"-screen", "0", "1024x768x24", "-nolisten", "tcp", "-fbdir", m_dir}, m_xvfb);
    if (m_display.empty()) return;
    StartTray();
  }
  // The tray host, as a session's panel starts it (and a crash of it ends it).
  void StartTray() {
    m_trayer = Spawn({"trayer", "--edge", "top", "--align", "right", "--width", "5", "--height", "24", "--SetDockType",
                      "true", "--transparent", "false"},
                     {{"DISPLAY", m_display}});
    // Its window comes before it owns the tray, and a loaded machine can take seconds.
    WaitFor([this] { return test::TrayOwned(m_display); }, 20s);
  }
  void StopTray() {
    if (m_trayer <= 0) return;
    kill(m_trayer, SIGTERM);
    WaitExit(m_trayer, 3s);
    m_trayer = -1;
    WaitFor([this] { return !test::TrayOwned(m_display); }, 5s);
  }
  ~XServer() {
    for (pid_t p : {m_trayer, m_xvfb})
      if (p > 0) {
        kill(p, SIGTERM);
        WaitExit(p, 3s);
      }
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  bool Up() const { return !m_display.empty(); }
  const std::string& Display() const { return m_display; }
  std::string X(const std::string& command) const {
    return Capture("DISPLAY=" + m_display + " " + command + " 2>/dev/null");
  }

  // The pixel at a screen point, 0xRRGGBB.
  std::uint32_t Pixel(int x, int y) const {
    std::ifstream f(m_dir + "/Xvfb_screen0", std::ios::binary);
    std::uint32_t h[25] = {};
    f.read(reinterpret_cast<char*>(h), sizeof h);
    for (auto& v : h) v = __builtin_bswap32(v);  // the header is big-endian
    const std::uint32_t headerSize = h[0], bytesPerLine = h[12], ncolors = h[19];
    f.seekg(headerSize + ncolors * 12 + static_cast<std::uint64_t>(y) * bytesPerLine + x * 4);
    std::uint32_t p = 0;
    f.read(reinterpret_cast<char*>(&p), 4);
    return p & 0xFFFFFF;
  }

 private:
  std::string m_dir;
  std::string m_display;
  pid_t m_xvfb = -1;
  pid_t m_trayer = -1;
};

struct WindowInfo {
  std::string id;
  int x = 0, y = 0;
};

// Where the main window's controls sit relative to its top-left corner.
struct Layout {
  std::map<int, QPoint> buttons;  // effect id -> centre
  QPoint slider0, slider100;      // the slider's ends
  QRect bar;
};

class ProgramTest : public ::testing::Test {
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
    s_layout = std::make_unique<Layout>();
    for (int id = 3600; id <= 3623; ++id)
      if (SWindow* b = w.FindChildByID(id)) s_layout->buttons[id] = b->mapTo(&w, b->rect().center());
    SWindow* slider = w.FindChildByName("slider_mood_volume");
    SWindow* bar = w.FindChildByName("progress_mood_play");
    ASSERT_TRUE(slider && bar);
    const QPoint s = slider->mapTo(&w, QPoint(0, slider->height() / 2));
    s_layout->slider0 = s;
    s_layout->slider100 = s + QPoint(slider->width() - 1, 0);
    s_layout->bar = QRect(bar->mapTo(&w, QPoint()), bar->size());
    w.DestroyWindow();
  }
  static void TearDownTestSuite() { s_layout.reset(); }

  void SetUp() override {
    if (!fs::exists(kPack)) GTEST_SKIP() << "no clip pack in this build";
    ASSERT_TRUE(m_x.Up()) << "Xvfb did not start";
    char tmpl[] = "/tmp/qz4-prog-XXXXXX";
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
  }

  std::map<std::string, std::string> Env() const {
    // The language follows the locale: Chinese, the layout the positions are measured on.
    return {{"DISPLAY", m_x.Display()},
            {"LC_MESSAGES", "zh_CN.UTF-8"},
            {"HOME", m_dir},
            {"XDG_DATA_HOME", m_dir + "/data"},
            {"XDG_RUNTIME_DIR", m_dir + "/run"},
            {"SDL_AUDIODRIVER", "disk"},
            {"SDL_DISKAUDIOFILE", m_dir + "/out.raw"},
            {"QZ4_VIRTUAL_CARDS", m_dir + "/cards"}};
  }
  pid_t Start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), kProgram);
    const pid_t pid = Spawn(args, Env(), m_dir + "/program.log");
    if (pid > 0) m_started.push_back(pid);
    return pid;
  }
  // The main window once it is mapped, with its position.
  bool FindWindow(WindowInfo& w, std::chrono::milliseconds limit = 30s) {
    return WaitFor(
        [&] {
          const std::string id = m_x.X("xdotool search --onlyvisible --name '^LUMAREK QZ4$'");
          if (id.empty()) return false;
          w.id = id.substr(0, id.find('\n'));
          const std::string geo = m_x.X("xdotool getwindowgeometry --shell " + w.id);
          const auto xs = geo.find("X="), ys = geo.find("Y=");
          if (xs == std::string::npos || ys == std::string::npos) return false;
          w.x = std::atoi(geo.c_str() + xs + 2);
          w.y = std::atoi(geo.c_str() + ys + 2);
          return true;
        },
        limit);
  }
  bool Visible() const { return !m_x.X("xdotool search --onlyvisible --name '^LUMAREK QZ4$'").empty(); }
  void Click(const WindowInfo& w, QPoint at, int button = 1) {
    m_x.X("xdotool mousemove " + std::to_string(w.x + at.x()) + " " + std::to_string(w.y + at.y()) + " click " +
          std::to_string(button));
  }
  void MouseAway() { m_x.X("xdotool mousemove 1 700"); }
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Geometry GeometryOf(const std::string& id) const {
    const std::string geo = m_x.X("xdotool getwindowgeometry --shell " + id);
    auto num = [&geo](const char* key) {
      const auto at = geo.find(key);
      return at == std::string::npos ? 0 : std::atoi(geo.c_str() + at + std::strlen(key));
    };
    return {num("X="), num("Y="), num("WIDTH="), num("HEIGHT=")};
  }
  // The program's visible windows other than the main one, with their sizes.
  std::vector<std::pair<std::string, Geometry>> OtherWindows(pid_t pid, const std::string& mainId) const {
    std::vector<std::pair<std::string, Geometry>> found;
    const std::string ids = m_x.X("xdotool search --onlyvisible --pid " + std::to_string(pid));
    for (std::size_t from = 0; from < ids.size();) {
      const auto nl = ids.find('\n', from);
      const std::string id = ids.substr(from, nl - from);
      from = nl == std::string::npos ? ids.size() : nl + 1;
      if (!id.empty() && id != mainId) found.emplace_back(id, GeometryOf(id));
    }
    return found;
  }
  // A visible window of the program, other than the main one and those in `except`, that
  // `fits` its geometry; its id, or empty.
  std::string OtherWindow(pid_t pid, const std::string& mainId, const std::function<bool(const Geometry&)>& fits,
                          const std::vector<std::string>& except = {}) const {
    for (const auto& [id, g] : OtherWindows(pid, mainId))
      if (fits(g) && std::find(except.begin(), except.end(), id) == except.end()) return id;
    return {};
  }
  // The tray icon: the program's small window inside the tray host.
  bool HasTrayIcon(pid_t pid, const std::string& mainId) const {
    for (const auto& [id, g] : OtherWindows(pid, mainId))
      if (g.width > 0 && g.width <= 64 && g.height <= 64) return true;
    return false;
  }
  bool ClickTray(pid_t pid, const std::string& mainId, int button) {
    for (const auto& [id, g] : OtherWindows(pid, mainId))
      if (g.width > 0 && g.width <= 64 && g.height <= 64) {
        m_x.X("xdotool mousemove " + std::to_string(g.x + g.width / 2) + " " + std::to_string(g.y + g.height / 2) +
              " click " + std::to_string(button));
        return true;
      }
    return false;
  }
  void WriteVolume(int volume) {
    fs::create_directories(fs::path(m_settings).parent_path());
    CSettingsStore store;
    store.LoadSettings(m_settings);
    store.SaveVolume(volume);
  }
  int StoredVolume() {
    CSettingsStore store;
    store.ReadSettings(m_settings);
    return store.Volume();
  }
  std::vector<float> Output() {
    std::ifstream f(m_dir + "/out.raw", std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> out(raw.size() / sizeof(float));
    if (!out.empty()) std::memcpy(out.data(), raw.data(), out.size() * sizeof(float));
    return out;
  }

  static std::unique_ptr<Layout> s_layout;
  XServer m_x;
  std::string m_dir;
  std::string m_settings;
  std::vector<pid_t> m_started;
};

std::unique_ptr<Layout> ProgramTest::s_layout;

struct Clip {
  int id;
  std::vector<std::int16_t> samples;  // from the first non-zero one
  std::uint32_t ms;
};

// The clips of the first page, shortest first.
std::vector<Clip> ShortestClips(const std::shared_ptr<const CClipPack>& pack, std::size_t count) {
  std::vector<Clip> clips;
  for (int id = 3600; id <= 3623; ++id) {
    EffectRecord r;
    LookupEffect(id, r);
    const ClipBytes clip = pack->Find(r.source);
    const std::uint8_t* bytes = clip.data.get();
    const std::uint32_t size = clip.size;
    WavLayout layout;
    if (!bytes || !ParseWavImage(bytes, size, layout) || layout.channels != 1 || layout.rate != 48000) continue;
    Clip c{id, {}, static_cast<std::uint32_t>(layout.frames * 1000 / 48000)};
    const std::uint8_t* data = bytes + layout.dataOffset;
    std::size_t i = 0;
    while (i < layout.frames && data[2 * i] == 0 && data[2 * i + 1] == 0) ++i;
    for (; i < layout.frames; ++i) c.samples.push_back(static_cast<std::int16_t>(data[2 * i] | data[2 * i + 1] << 8));
    clips.push_back(std::move(c));
  }
  std::sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) { return a.ms < b.ms; });
  clips.resize(std::min(count, clips.size()));
  return clips;
}

// Finds `clip` in `out` from `from` on, as the device got it at `gain`; returns where its
// sound ends, or npos with `why` set.
std::size_t MatchClip(const std::vector<float>& out, std::size_t from, const Clip& clip, float gain, std::string& why) {
  std::size_t start = from;
  while (start < out.size() && out[start] == 0.0f) ++start;
  if (start % 2 != 0) --start;
  if (out.size() < start + 2 * clip.samples.size()) {
    why = "effect " + std::to_string(clip.id) + " is not all in the output";
    return std::string::npos;
  }
  for (std::size_t i = 0; i < clip.samples.size(); ++i) {
    const float want = gain == 1.0f ? clip.samples[i] / 32768.0f : clip.samples[i] / 32768.0f * gain;
    if (out[start + 2 * i] != want || out[start + 2 * i + 1] != want) {
      why = "effect " + std::to_string(clip.id) + " differs at sample " + std::to_string(i);
      return std::string::npos;
    }
  }
  return start + 2 * clip.samples.size();
}

}  // namespace

TEST_F(ProgramTest, ClicksPlayTheirClipsExactlyAndTheBarFollows) {
  const std::shared_ptr<const CClipPack> pack = CClipPack::Open(kPack);
  ASSERT_TRUE(pack);
  const std::vector<Clip> clips = ShortestClips(pack, 3);
  ASSERT_EQ(clips.size(), 3u);
  WriteVolume(100);  // full level: the device gets the clip's samples unchanged
  const pid_t pid = Start();
  WindowInfo w;
  ASSERT_TRUE(FindWindow(w));

  // Once the first frames are drawn, the empty bar and the idle button are what they show.
  std::this_thread::sleep_for(1500ms);
  const QPoint barPoint = s_layout->bar.topLeft() + QPoint(2, 1);
  const std::uint32_t barEmpty = m_x.Pixel(w.x + barPoint.x(), w.y + barPoint.y());
  bool barRan = false;
  const QPoint lastButton = s_layout->buttons.at(clips.back().id);
  const std::uint32_t unmarkedLook = m_x.Pixel(w.x + lastButton.x(), w.y + lastButton.y());
  std::uint32_t markedLook = unmarkedLook;
  auto barAt = [&] { return m_x.Pixel(w.x + barPoint.x(), w.y + barPoint.y()); };
  for (const Clip& c : clips) {
    Click(w, s_layout->buttons.at(c.id));
    MouseAway();  // so the button shows its mark, not the pointer's hover
    const bool ran = WaitFor([&] { return barAt() != barEmpty; }, 3s);
    barRan = barRan || ran;
    if (c.id == clips.back().id) markedLook = m_x.Pixel(w.x + lastButton.x(), w.y + lastButton.y());
    // The next click only once this clip is over: its bar empties again.
    EXPECT_TRUE(WaitFor([&] { return barAt() == barEmpty; }, std::chrono::milliseconds(c.ms + 5000)))
        << "the bar did not empty after effect " << c.id;
  }
  EXPECT_TRUE(barRan) << "the progress bar never moved";
  EXPECT_NE(markedLook, unmarkedLook) << "the playing effect's button shows no mark";
  // After the clip: a full bar for a tick, then empty again, and the last button unmarked.
  EXPECT_TRUE(WaitFor([&] { return m_x.Pixel(w.x + lastButton.x(), w.y + lastButton.y()) == unmarkedLook; }, 2s))
      << "the button kept its mark";

  // Space stops a clip at once (hotkeys are on after a first start).
  const Clip longest = ShortestClips(pack, 24).back();
  Click(w, s_layout->buttons.at(longest.id));
  EXPECT_TRUE(WaitFor([&] { return barAt() != barEmpty; }, 3s));
  m_x.X("xdotool key space");
  std::this_thread::sleep_for(500ms);

  // The slider at about a third: the level falls and the setting follows.
  const QPoint third = s_layout->slider0 + (s_layout->slider100 - s_layout->slider0) / 3;
  Click(w, third);
  ASSERT_TRUE(WaitFor([&] { return StoredVolume() < 50; }, 3s));
  const int volume = StoredVolume();
  Click(w, s_layout->buttons.at(clips[0].id));
  MouseAway();
  EXPECT_TRUE(WaitFor([&] { return barAt() != barEmpty; }, 3s));
  EXPECT_TRUE(WaitFor([&] { return barAt() == barEmpty; }, std::chrono::milliseconds(clips[0].ms + 5000)));

  kill(pid, SIGTERM);
  WaitExit(pid, 10s);
  const std::vector<float> out = Output();
  std::size_t at = 0;
  std::string why;
  for (const Clip& c : clips) {
    at = MatchClip(out, at, c, 1.0f, why);
    ASSERT_NE(at, std::string::npos) << why;
  }
  // The first clip again, at the slider's level: the last sound of the output.
  const Clip& again = clips[0];
  std::size_t trailing = 0;
  while (trailing < again.samples.size() && again.samples[again.samples.size() - 1 - trailing] == 0) ++trailing;
  std::size_t last = out.size();
  while (last > at && out[last - 1] == 0.0f) --last;
  ASSERT_GT(last / 2, again.samples.size() - trailing);
  const std::size_t replay = 2 * (last / 2 - (again.samples.size() - trailing));
  ASSERT_GE(replay, at);
  std::string softWhy;
  EXPECT_NE(MatchClip(out, replay, again, VolumeToGain(volume), softWhy), std::string::npos) << softWhy;
  // Between them, the clip that Space stopped: some of it, far from all.
  std::size_t sounding = 0;
  for (std::size_t i = at; i < replay; i += 2) sounding += out[i] != 0.0f ? 1 : 0;
  EXPECT_GT(sounding, 0u);
  EXPECT_LT(sounding, longest.samples.size() * 9 / 10) << "Space did not stop the clip";
}

TEST_F(ProgramTest, NumberPadPlaysTheFirstEffectWhileAnotherWindowHasTheFocus) {
  const pid_t pid = Start();
  WindowInfo w;
  ASSERT_TRUE(FindWindow(w));
  std::this_thread::sleep_for(700ms);  // the start-up top-most state ends
  // Away from the program's window.
  test::OtherClient other(m_x.Display(), 600, 500);
  ASSERT_TRUE(other.Ok());
  ASSERT_TRUE(other.HasFocus());
  auto sounding = [this] {
    std::size_t n = 0;
    for (float v : Output()) n += v != 0.0f ? 1 : 0;
    return n;
  };
  const std::string socketPath = m_dir + "/run/LumarekQz4/" + kInstanceSocketName;
  std::string reply;
  // Stops what plays and waits until no more sound comes.
  auto silence = [&] {
    if (AskInstance(socketPath, "stop", reply, 5000) != InstanceAnswer::kAnswered) return false;
    std::size_t last = sounding();
    return WaitFor(
        [&] {
          std::this_thread::sleep_for(300ms);
          const std::size_t now = sounding();
          const bool still = now == last;
          last = now;
          return still;
        },
        10s);
  };
  other.TakePresses();
  const xcb_keycode_t padOne = other.Keycode(0xFFB1 /* KP_1 */);
  ASSERT_NE(padOne, 0);
  // xdotool turns Num Lock on to reach KP_1; with it off, the same key is KP_End.
  const struct {
    const char* keys;
    bool numLock;
  } presses[] = {{"KP_1", true}, {"KP_End", false}};
  for (const auto& press : presses) {
    SCOPED_TRACE(press.keys);
    ASSERT_TRUE(silence());
    if (other.NumLockOn() != press.numLock) m_x.X("xdotool key Num_Lock");
    ASSERT_TRUE(WaitFor([&] { return other.NumLockOn() == press.numLock; }, 2s));
    other.TakePresses();
    const std::size_t before = sounding();
    m_x.X(std::string("xdotool key ") + press.keys);
    EXPECT_TRUE(WaitFor([&] { return sounding() > before; }, 5s)) << "the number-pad key played nothing";
    EXPECT_TRUE(other.HasFocus()) << "the program took the focus";
    const std::vector<xcb_keycode_t> seen = other.TakePresses();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), padOne), 0) << "the hotkey also reached the focused window";
  }

  // The remote answers once the effect plays, and says so when it cannot.
  ASSERT_TRUE(silence());
  const std::size_t before = sounding();
  EXPECT_EQ(AskInstance(socketPath, "play 3601", reply, 5000), InstanceAnswer::kAnswered);
  EXPECT_EQ(reply, "ok");
  EXPECT_TRUE(WaitFor([&] { return sounding() > before; }, 5s));
  EXPECT_EQ(AskInstance(socketPath, "play 6000", reply, 5000), InstanceAnswer::kAnswered);
  EXPECT_EQ(reply, "error not done") << "no custom effect 6000 exists";
  kill(pid, SIGTERM);
  WaitExit(pid, 10s);
}

TEST_F(ProgramTest, TrayTogglesTheWindowAndItsMenuEndsTheProgram) {
  const pid_t pid = Start();
  WindowInfo w;
  ASSERT_TRUE(FindWindow(w));
  // Nothing loaded that this desktop does not need: GIO serves GNOME's keybindings only,
  // and the skins name their image format, so no image plugin is tried.
  {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
      EXPECT_EQ(line.find("libgio-2.0"), std::string::npos) << line;
      EXPECT_EQ(line.find("/imageformats/"), std::string::npos) << line;
    }
  }
  std::this_thread::sleep_for(700ms);  // the start-up top-most state ends
  ASSERT_TRUE(WaitFor([&] { return HasTrayIcon(pid, w.id); }, 15s)) << "no tray icon";
  ASSERT_TRUE(ClickTray(pid, w.id, 1));
  EXPECT_TRUE(WaitFor([&] { return !Visible(); }, 3s)) << "a tray click did not hide the window";
  ASSERT_TRUE(ClickTray(pid, w.id, 1));
  EXPECT_TRUE(WaitFor([&] { return Visible(); }, 3s)) << "a second tray click did not show it";
  ASSERT_TRUE(ClickTray(pid, w.id, 3));
  Geometry menu;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const auto& [id, g] : OtherWindows(pid, w.id))
          if (g.height >= 50) menu = g;
        return menu.height > 0;
      },
      3s))
      << "no tray menu";
  // "Exit" is the last item: Up from no selection wraps round to it.
  m_x.X("xdotool key Up Return");
  EXPECT_EQ(WaitExit(pid, 10s), 0);
}

TEST_F(ProgramTest, SecondStartRaisesTheFirstAndAKilledOneLeavesNoTrace) {
  const pid_t first = Start({"-hide"});
  ASSERT_TRUE(WaitFor([&] { return fs::exists(m_dir + "/run/LumarekQz4/instance.sock"); }, 30s));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(Visible()) << "-hide showed the window although a tray is there";
  const auto asked = Clock::now();
  const pid_t second = Start();
  EXPECT_EQ(WaitExit(second, 10s), 0);
  EXPECT_LT(Clock::now() - asked, 5s);  // ASan builds start slowly; the program answers at once
  WindowInfo w;
  EXPECT_TRUE(FindWindow(w, 3s)) << "the first window did not come forward";

  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  const pid_t third = Start();
  EXPECT_TRUE(FindWindow(w)) << "a start after a crash did not come up";
  EXPECT_EQ(waitpid(third, nullptr, WNOHANG), 0) << "the new start ended";
}

// A start from the session's autostart can come before the session's tray: the window
// shows, the icon is added when the tray comes up, and -hide's window then goes to it,
// unless the user has used the window by then.
TEST_F(ProgramTest, AStartBeforeTheTrayAddsTheIconWhenItComesUp) {
  for (const bool touched : {false, true}) {
    SCOPED_TRACE(touched ? "used before the tray came" : "untouched");
    m_x.StopTray();
    const pid_t pid = Start({"-hide"});
    WindowInfo w;
    ASSERT_TRUE(FindWindow(w)) << "with no tray, -hide must still show the window";
    std::this_thread::sleep_for(700ms);  // the start-up top-most state ends
    if (touched) Click(w, QPoint(20, 60));
    m_x.StartTray();
    EXPECT_TRUE(WaitFor([&] { return HasTrayIcon(pid, w.id); }, 10s)) << "no tray icon came";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(Visible(), touched);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 10s), 0);
  }
}

TEST_F(ProgramTest, TheLinkFollowsVirtualCards) {
  const pid_t pid = Start();
  WindowInfo w;
  ASSERT_TRUE(FindWindow(w));
  CardSimOptions a;
  a.folder = m_dir + "/cards";
  a.name = "a";
  CardSimOptions b = a;
  b.name = "b";
  CCardSim cardA(a), cardB(b);
  std::string error;
  ASSERT_TRUE(cardA.Start(error)) << error;
  EXPECT_TRUE(WaitFor([&] { return cardA.Connections() == 1; }, 5s)) << "the program did not connect";
  ASSERT_TRUE(cardB.Start(error)) << error;
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(cardB.Connections(), 0) << "a second card took over";
  cardA.Stop();
  EXPECT_TRUE(WaitFor([&] { return cardB.Connections() == 1; }, 5s)) << "the link did not move to the other card";
  cardB.Stop();
  kill(pid, SIGTERM);
  WaitExit(pid, 10s);
}

TEST_F(ProgramTest, AnEffectLoadedIntoKeyAFromItsMenuLandsInTheCard) {
  const std::shared_ptr<const CClipPack> pack = CClipPack::Open(kPack);
  ASSERT_TRUE(pack);
  // The shortest clip keeps the transfer short; the card holds its first answer instead,
  // until the progress window has been seen.
  const std::vector<Clip> clips = ShortestClips(pack, 1);
  ASSERT_EQ(clips.size(), 1u);
  EffectRecord record;
  ASSERT_TRUE(LookupEffect(clips[0].id, record));
  const ClipBytes clip = pack->Find(record.source);
  ASSERT_TRUE(clip.data);
  const std::vector<std::uint8_t> stored(clip.data.get(),
                                         clip.data.get() + std::min<std::uint32_t>(clip.size, MaxSampleBytes));

  CardSimOptions options;
  options.folder = m_dir + "/cards";
  CCardSim card(options);
  std::string error;
  ASSERT_TRUE(card.Start(error)) << error;
  const pid_t pid = Start();
  WindowInfo w;
  ASSERT_TRUE(FindWindow(w));
  ASSERT_TRUE(WaitFor([&] { return card.Connections() == 1; }, 10s)) << "the program did not connect";
  card.HoldDownloadStart(true);

  // A right click on the effect, then "载入设备" (the first item) and "按键A" (the first of its menu).
  auto isMenu = [](const Geometry& g) { return g.height >= 50 && g.height < 200 && g.width < 300; };
  auto firstItem = [this](const Geometry& g) {
    // Item rows of 26 px below the menu's 1 px border and 5 px padding.
    m_x.X("xdotool mousemove " + std::to_string(g.x + g.width / 2) + " " + std::to_string(g.y + 1 + 5 + 13) +
          " click 1");
  };
  Click(w, s_layout->buttons.at(clips[0].id), 3);
  std::string menu;
  ASSERT_TRUE(WaitFor([&] { return !(menu = OtherWindow(pid, w.id, isMenu)).empty(); }, 5s)) << "no effect menu";
  // A click that lands while the menu is still coming up on a loaded machine is lost; a
  // person clicks again.
  std::string keys;
  for (int tries = 0; tries < 4 && keys.empty(); ++tries) {
    firstItem(GeometryOf(menu));
    WaitFor([&] { return !(keys = OtherWindow(pid, w.id, isMenu, {menu})).empty(); }, 3s);
  }
  ASSERT_FALSE(keys.empty()) << "no menu of device keys";
  firstItem(GeometryOf(keys));

  // The progress window, while the card is still answering the first frame.
  auto isProgress = [](const Geometry& g) {
    return g.width >= 300 && g.width < 400 && g.height >= 100 && g.height < 200;
  };
  std::string progress;
  EXPECT_TRUE(WaitFor([&] { return !(progress = OtherWindow(pid, w.id, isProgress)).empty(); }, 10s))
      << "no progress window";
  EXPECT_TRUE(card.DownloadStartHeld()) << "the download did not start";
  EXPECT_FALSE(card.KeyComplete(kKeyA));
  card.HoldDownloadStart(false);

  EXPECT_TRUE(WaitFor([&] { return card.KeyComplete(kKeyA); }, 30s)) << "key A was never complete";
  EXPECT_EQ(card.KeyData(kKeyA), stored);
  EXPECT_TRUE(WaitFor([&] { return OtherWindow(pid, w.id, isProgress).empty(); }, 5s))
      << "the progress window stayed open";
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 10s), 0);
  card.Stop();
}

// The lock is held, but nothing answers on the socket: a second start must not pass that
// off as success. Both cases run at once, each in a runtime folder of its own, since each
// waits out the whole time a second start keeps asking.
TEST_F(ProgramTest, SecondStartFailsInOneLineWhenTheFirstNeverAnswers) {
  struct Case {
    const char* what;
    bool socket;  // a socket that takes the connection but never replies
    std::vector<int> fds = {};
    pid_t second = -1;
  } cases[] = {{"lock only", false}, {"silent socket", true}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Case& c = cases[i];
    const std::string run = m_dir + "/run" + std::to_string(i);
    const std::string folder = run + "/LumarekQz4";
    ASSERT_TRUE(fs::create_directories(folder));
    chmod(run.c_str(), 0700);
    chmod(folder.c_str(), 0700);
    const int lockFd = open((folder + "/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lockFd, 0);
    c.fds.push_back(lockFd);
    ASSERT_EQ(flock(lockFd, LOCK_EX | LOCK_NB), 0);
    if (c.socket) {
      const int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(listenFd, 0);
      c.fds.push_back(listenFd);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      const std::string path = folder + "/instance.sock";
      std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
      ASSERT_EQ(bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      ASSERT_EQ(listen(listenFd, 4), 0);
    }
    auto env = Env();
    env["XDG_RUNTIME_DIR"] = run;
    c.second = Spawn({kProgram}, env, m_dir + "/second" + std::to_string(i) + ".log");
    ASSERT_GT(c.second, 0);
    m_started.push_back(c.second);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Case& c = cases[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WaitExit(c.second, 15s), 1);
    const std::string output = m_dir + "/second" + std::to_string(i) + ".log";
    std::ifstream f(output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), 1u) << "output:\n" << std::ifstream(output).rdbuf();
    EXPECT_FALSE(lines.empty() || lines[0].find("does not answer") == std::string::npos);
    for (int fd : c.fds) close(fd);
  }
}

}  // namespace qz4

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");  // this process only measures the layout
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
