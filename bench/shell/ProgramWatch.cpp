// Watches a program start on an X server (start_compare.sh runs it under Xvfb):
//
//   program_watch start TITLE IDLE_MS -- COMMAND [ARGS...]
//     prints "MS_TO_MAPPED RSS_KB PSS_KB CPU_MS PRIVATE_KB MS_TO_ANSWER": from the spawn to
//     the MapNotify of the top-level window titled TITLE, the memory after IDLE_MS of idling
//     (private: the process's own pages, clean and dirty), the CPU time the program had
//     used when its window was mapped, and from the spawn to the window's answer to a
//     _NET_WM_PING sent as it mapped (its event loop is free to serve the user).
//   program_watch seed COUNT SETTINGS FOLDER
//     writes COUNT custom effects into the settings file SETTINGS, each naming a file of
//     its own made in FOLDER, for a start with a full custom page.
//   program_watch click RUNS -- COMMAND [ARGS...]
//     starts lumarek-qz4 (COMMAND, with SDL's disk driver writing $SDL_DISKAUDIOFILE),
//     clicks the first page's shortest effect RUNS times and prints, per click, the time
//     to the first non-silent sample in the disk output: "AFTER_MS BEFORE_MS", from the
//     moment the server has handled the button's release (fake input through XTEST) and
//     from just before it was sent, so the click lies between the two.
//
// The map is seen through SubstructureNotify on the root window, so nothing polls the
// server while the program starts.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "effects/ClipPack.h"
#include "effects/EffectCatalogue.h"
#include "shell/MainDlg.h"
#include "shell/MoodApp.h"
#include "shell/settings/SettingsStore.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The watched program's own output would only mix with the figures.
pid_t Spawn(char* const* argv) {
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &quiet, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&quiet);
  return pid;
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

long ProcValue(const std::string& file, const std::string& key) {
  std::ifstream f(file);
  for (std::string line; std::getline(f, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// CPU time of all the process's threads so far (user + system), in ms: unlike the wall
// time, it hardly moves with the load of a shared machine.
double CpuMs(const std::string& proc) {
  std::ifstream f(proc + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');  // the name may hold blanks
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::atol(field.c_str());  // utime, stime
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class MapWatch {
 public:
  MapWatch() {
    m_c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_c)) return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    // Structure too: Qt sends its answer to a ping to the root with that mask.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
    // A round trip, so the selection is in place before anything starts.
    free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    m_ok = true;
  }
  ~MapWatch() {
    if (m_c) xcb_disconnect(m_c);
  }
  bool Ok() const { return m_ok; }

  // The id of the first top-level window titled `title` to be mapped before `deadline`.
  std::optional<xcb_window_t> WaitMapped(const std::string& title, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
      poll(&p, 1, 50);
      while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
        std::optional<xcb_window_t> found;
        if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY) {
          const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
          if (Title(map->window) == title) found = map->window;
        }
        free(e);
        if (found) return found;
      }
      if (xcb_connection_has_error(m_c)) return std::nullopt;
    }
    return std::nullopt;
  }

  // Sends `window` a _NET_WM_PING and waits for its answer, which Qt sends to the root
  // window; when it came, or nothing.
  std::optional<Clock::time_point> Ping(xcb_window_t window, Clock::time_point deadline) {
    const xcb_atom_t protocols = Atom("WM_PROTOCOLS"), ping = Atom("_NET_WM_PING");
    if (protocols == XCB_ATOM_NONE || ping == XCB_ATOM_NONE) return std::nullopt;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = window;
    xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(m_c);
    while (Clock::now() < deadline) {
      pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
      poll(&p, 1, 50);
      while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
        bool answered = false;
        if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
          const auto* reply = reinterpret_cast<xcb_client_message_event_t*>(e);
          answered = reply->window == m_root && reply->data.data32[0] == ping && reply->data.data32[2] == window;
        }
        free(e);
        if (answered) return Clock::now();
      }
      if (xcb_connection_has_error(m_c)) return std::nullopt;
    }
    return std::nullopt;
  }

  // Fake input through the XTEST extension, sent from here so that the time of a click is
  // known to within one round trip: false when the server lacks the extension.
  bool HasXTest() {
    auto* r = xcb_query_extension_reply(m_c, xcb_query_extension(m_c, 5, "XTEST"), nullptr);
    const bool present = r && r->present;
    free(r);
    return present;
  }
  void FakeInput(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
    static xcb_extension_t xtest = {"XTEST", 0};
    static const xcb_protocol_request_t request = {1, &xtest, 2 /* FakeInput */, 1};
    struct {
      std::uint8_t major, minor;
      std::uint16_t length;
      std::uint8_t type, detail, pad0[2];
      std::uint32_t time;
      xcb_window_t root;
      std::uint8_t pad1[8];
      std::int16_t x, y;
      std::uint8_t pad2[7];
      std::uint8_t device;
    } out{};
    static_assert(sizeof out == 36);
    out.type = type;
    out.detail = detail;
    out.root = m_root;
    out.x = static_cast<std::int16_t>(x);
    out.y = static_cast<std::int16_t>(y);
    iovec parts[4] = {};
    parts[2].iov_base = &out;
    parts[2].iov_len = sizeof out;
    xcb_send_request(m_c, 0, parts + 2, &request);
  }
  // Returns once the server has handled every request sent before.
  void Sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

  // The window's top-left corner on the screen.
  QPoint Origin(xcb_window_t w) {
    QPoint at;
    if (auto* r = xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, w, m_root, 0, 0), nullptr)) {
      at = QPoint(r->dst_x, r->dst_y);
      free(r);
    }
    return at;
  }

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_atom_t atom = XCB_ATOM_NONE;
    const auto cookie = xcb_intern_atom(m_c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    if (auto* r = xcb_intern_atom_reply(m_c, cookie, nullptr)) {
      atom = r->atom;
      free(r);
    }
    return atom;
  }
  std::string Title(xcb_window_t w) {
    std::string title;
    const auto cookie = xcb_get_property(m_c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    if (auto* r = xcb_get_property_reply(m_c, cookie, nullptr)) {
      title.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
      free(r);
    }
    return title;
  }

  xcb_connection_t* m_c = nullptr;
  xcb_window_t m_root = 0;
  bool m_ok = false;
};

int Start(const std::string& title, int idleMs, char* const* command) {
  MapWatch watch;
  if (!watch.Ok()) {
    std::fprintf(stderr, "program_watch: no X server at DISPLAY\n");
    return 2;
  }
  const auto t0 = Clock::now();
  const pid_t pid = Spawn(command);
  if (pid < 0) {
    std::fprintf(stderr, "program_watch: cannot start %s\n", command[0]);
    return 2;
  }
  const auto mapped = watch.WaitMapped(title, t0 + 60s);
  const auto t1 = Clock::now();
  if (!mapped) {
    std::fprintf(stderr, "program_watch: no window \"%s\" within 60 s\n", title.c_str());
    Stop(pid);
    return 1;
  }
  const std::string proc = "/proc/" + std::to_string(pid);
  const double cpuMs = CpuMs(proc);
  const auto answered = watch.Ping(*mapped, t1 + 60s);
  if (!answered) {
    std::fprintf(stderr, "program_watch: \"%s\" did not answer a ping within 60 s\n", title.c_str());
    Stop(pid);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
  const long rss = ProcValue(proc + "/status", "VmRSS:");
  const long pss = ProcValue(proc + "/smaps_rollup", "Pss:");
  const long own =
      ProcValue(proc + "/smaps_rollup", "Private_Clean:") + ProcValue(proc + "/smaps_rollup", "Private_Dirty:");
  Stop(pid);
  std::printf("%.1f %ld %ld %.0f %ld %.1f\n", Ms(t1 - t0), rss, pss, cpuMs, own, Ms(*answered - t0));
  return 0;
}

// Where the first page's shortest clip sits in the main window, from the same layout
// built offscreen; its id in `id`.
std::optional<QPoint> ShortestEffectButton(int& id) {
  static int argc = 1;
  static char name[] = "program_watch";
  static char* argv[] = {name, nullptr};
  qz4::AppEnvironment env;
  env.watchPresence = false;
  qz4::CMoodApp app(std::move(env));
  if (!app.StartToolkit(argc, argv)) return std::nullopt;
  const auto pack = qz4::CClipPack::Open(app.ProgramFolder() + "/qz4-clips.pak");
  if (!pack) return std::nullopt;
  std::uint32_t shortest = UINT32_MAX;
  for (int i = 3600; i <= 3623; ++i) {
    qz4::EffectRecord r;
    qz4::LookupEffect(i, r);
    const qz4::ClipBytes clip = pack->Find(r.source);
    if (clip.data && clip.size < shortest) shortest = clip.size, id = i;
  }
  qz4::CMainDlg w(app, "LAYOUT:XML_MAINWND_CHINSES");
  if (!w.Create()) return std::nullopt;
  w.show();
  QApplication::processEvents();
  qz4::SWindow* b = w.FindChildByID(id);
  std::optional<QPoint> at;
  if (b) at = b->mapTo(&w, b->rect().center());
  w.DestroyWindow();
  return at;
}

// Reads what the disk driver appends to its file. The driver makes the file when the output
// device opens (the first play opens it) and starts it anew on each open.
class DiskOutput {
 public:
  explicit DiskOutput(std::string path) : m_path(std::move(path)) { m_inotify = inotify_init1(IN_CLOEXEC); }
  ~DiskOutput() {
    if (m_fd >= 0) close(m_fd);
    if (m_inotify >= 0) close(m_inotify);
  }
  void SkipToEnd() {
    if (Open()) m_at = lseek(m_fd, 0, SEEK_END) & ~off_t{3};
  }
  // Waits up to `wait` for appended samples; true when any of them sounds.
  bool NextHasSound(std::chrono::milliseconds wait) {
    if (!Open()) {
      std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(1)));
      return false;
    }
    pollfd p{m_inotify, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) > 0) {
      char events[4096];
      [[maybe_unused]] const ssize_t n = read(m_inotify, events, sizeof events);
    }
    if (lseek(m_fd, 0, SEEK_END) < m_at) m_at = 0;  // the device was opened again
    bool sound = false;
    float buf[4096];
    for (;;) {
      const ssize_t got = pread(m_fd, buf, sizeof buf, m_at);
      if (got < static_cast<ssize_t>(sizeof(float))) break;
      const std::size_t count = static_cast<std::size_t>(got) / sizeof(float);
      m_at += static_cast<off_t>(count * sizeof(float));
      for (std::size_t i = 0; i < count; ++i) sound = sound || buf[i] != 0.0f;
    }
    return sound;
  }

 private:
  bool Open() {
    if (m_fd >= 0) return true;
    m_fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0 && m_inotify >= 0) inotify_add_watch(m_inotify, m_path.c_str(), IN_MODIFY);
    m_at = 0;
    return m_fd >= 0;
  }

  std::string m_path;
  int m_inotify = -1;
  int m_fd = -1;
  off_t m_at = 0;
};

int Click(int runs, char* const* command) {
  const char* output = std::getenv("SDL_DISKAUDIOFILE");
  if (!output || !*output) {
    std::fprintf(stderr, "program_watch: set SDL_DISKAUDIOFILE\n");
    return 2;
  }
  int id = 0;
  const std::optional<QPoint> button = ShortestEffectButton(id);
  if (!button) {
    std::fprintf(stderr, "program_watch: no effect button in the layout\n");
    return 2;
  }
  unsetenv("QT_QPA_PLATFORM");  // the program itself goes to the X server
  MapWatch watch;
  if (!watch.Ok()) {
    std::fprintf(stderr, "program_watch: no X server at DISPLAY\n");
    return 2;
  }
  const pid_t pid = Spawn(command);
  const auto mapped = pid > 0 ? watch.WaitMapped("LUMAREK QZ4", Clock::now() + 60s) : std::nullopt;
  if (!mapped) {
    std::fprintf(stderr, "program_watch: the program did not show its window\n");
    if (pid > 0) Stop(pid);
    return 1;
  }
  std::this_thread::sleep_for(1500ms);  // drawn, and out of its start-up top-most state
  if (!watch.HasXTest()) {
    std::fprintf(stderr, "program_watch: the X server has no XTEST\n");
    Stop(pid);
    return 2;
  }
  const QPoint at = watch.Origin(*mapped) + *button;
  constexpr std::uint8_t kMotion = 6, kPress = 4, kRelease = 5;
  watch.FakeInput(kMotion, 0, at.x(), at.y());
  watch.Sync();
  int code = 0;
  for (int run = 0; run < runs && code == 0; ++run) {
    // Quiet first: 200 ms of silent output (none at all before the first play).
    DiskOutput out(output);
    out.SkipToEnd();
    auto quietSince = Clock::now();
    while (Clock::now() - quietSince < 200ms)
      if (out.NextHasSound(10ms)) quietSince = Clock::now();
    out.SkipToEnd();
    watch.FakeInput(kPress, 1);
    watch.Sync();
    // A button acts on its release.
    const auto t0 = Clock::now();
    watch.FakeInput(kRelease, 1);
    watch.Sync();
    const auto t1 = Clock::now();
    bool sound = false;
    while (!sound && Clock::now() - t1 < 5s) sound = out.NextHasSound(5ms);
    const auto t2 = Clock::now();
    if (!sound) {
      std::fprintf(stderr, "program_watch: no sound within 5 s of click %d\n", run + 1);
      code = 1;
      break;
    }
    std::printf("%.2f %.2f\n", Ms(t2 - t1), Ms(t2 - t0));
    std::fflush(stdout);
  }
  Stop(pid);
  std::fprintf(stderr, "program_watch: effect %d\n", id);
  return code;
}

int Seed(int count, const std::string& settings, const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
  std::vector<qz4::EffectRecord> records;
  for (int i = 0; i < count; ++i) {
    const std::string file = folder + "/effect" + std::to_string(i) + ".mp3";
    std::ofstream(file) << "x";
    qz4::EffectRecord r;
    r.kind = qz4::kEffectCustom;
    qz4::CopyToFixed(r.name, qz4::ToUtf16("effect " + std::to_string(i)));
    qz4::CopyToFixed(r.source, qz4::ToUtf16(file));
    records.push_back(r);
  }
  {
    qz4::CSettingsStore store;  // a complete file first, as the program writes it
    store.LoadSettings(settings);
  }
  if (!qz4::SaveCustomEffects(settings, records)) {
    std::fprintf(stderr, "program_watch: cannot write %s\n", settings.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "seed") == 0) return Seed(std::atoi(argv[2]), argv[3], argv[4]);
  int dash = 1;
  while (dash < argc && std::strcmp(argv[dash], "--") != 0) ++dash;
  if (dash + 1 >= argc || argc < 3) {
    std::fprintf(stderr,
                 "usage: program_watch start TITLE IDLE_MS -- COMMAND...\n"
                 "       program_watch click RUNS -- COMMAND...\n"
                 "       program_watch seed COUNT SETTINGS FOLDER\n");
    return 2;
  }
  char* const* command = argv + dash + 1;
  const std::string mode = argv[1];
  if (mode == "start" && dash == 4) return Start(argv[2], std::atoi(argv[3]), command);
  if (mode == "click" && dash == 3) {
    qputenv("QT_QPA_PLATFORM", "offscreen");  // this process only measures the layout
    return Click(std::max(1, std::atoi(argv[2])), command);
  }
  std::fprintf(stderr, "program_watch: unknown mode or arguments\n");
  return 2;
}
