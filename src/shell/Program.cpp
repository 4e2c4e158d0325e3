#include "shell/Program.h"

#include <malloc.h>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/Log.h"
#include "base/Paths.h"
#include "base/RegularFile.h"
#include "kit/App.h"
#include "platform/crash/CrashDump.h"
#include "platform/instance/SingleInstance.h"
#include "shell/MainDlg.h"
#include "shell/MoodApp.h"
#include "shell/QuitSignals.h"

#ifndef QZ4_VERSION
#define QZ4_VERSION "0"
#endif

namespace qz4 {

namespace {

// How long a second start keeps asking a first one that is still starting up, and how
// long it waits for one that is closing to end.
constexpr auto kAskForMs = std::chrono::milliseconds(3000);
constexpr auto kWaitForEndMs = std::chrono::milliseconds(10000);

const char* const kPictureNames[2] = {"mainwnd-cn.png", "mainwnd-en.png"};

void PrintHelp() {
  std::fputs(
      "usage: lumarek-qz4 [-hide] [-onlydrv] [--help] [--version]\n"
      "\n"
      "The soundboard of the LUMAREK QZ4 sound card.\n"
      "  -hide      start with only the tray icon (the window shows anyway when there is no tray)\n"
      "  -onlydrv   accepted for compatibility; changes nothing\n"
      "  --help     this text\n"
      "  --version  the version\n"
      "\n"
      "A second start brings the running window forward and exits.\n",
      stdout);
}

bool IsSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0';
}

}  // namespace

AskResult AskRunningInstance(const std::string& folder, std::chrono::milliseconds askFor) {
  const std::string socketPath = folder + "/" + kInstanceSocketName;
  const auto deadline = std::chrono::steady_clock::now() + askFor;
  std::string reply;
  while (std::chrono::steady_clock::now() < deadline) {
    if (SendInstanceRequest(socketPath, "show", reply, 1000))
      return reply == "ok" ? AskResult::kShown : AskResult::kGoingAway;
    // The first one may still be starting: its socket is not there yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return AskResult::kNoAnswer;
}

bool WaitForInstanceLock(CInstanceLock& lock, const std::string& folder, std::chrono::milliseconds waitFor) {
  const auto deadline = std::chrono::steady_clock::now() + waitFor;
  for (;;) {
    const CInstanceLock::Result r = lock.Acquire(folder);
    if (r == CInstanceLock::Result::kAcquired) return true;
    if (r == CInstanceLock::Result::kFailed) {
      QZ4_LOG("starting without the single-instance guard");
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

namespace {

// The folder above build/bin when it is a build tree; empty otherwise.
std::string BuildTreeOf(const std::string& programFolder) {
  const auto slash = programFolder.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  std::string tree = programFolder.substr(0, slash);
  return IsRegularFile(tree + "/CMakeCache.txt") ? tree : std::string();
}

int RunWithoutDisplay(int argc, char** argv) {
  std::puts("lumarek-qz4: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); rendering the main window instead");
  std::fflush(stdout);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's own notes (no runtime folder, and the like) would bury the few lines above.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
      QZ4_LOG("%s", text.toUtf8().constData());
    else
      QZ4_LOG_DEBUG("%s", text.toUtf8().constData());
  });
  AppEnvironment env;
  env.watchPresence = false;
  CMoodApp app(std::move(env));
  if (!app.StartToolkit(argc, argv)) return 1;
  app.ReadSettingsOnly();
  std::vector<std::string> written;
  const std::string folder = PreviewFolder(app.ProgramFolder(), TempFolder());
  const bool ok = !folder.empty() && RenderMainWindows(app, folder, written);
  if (folder.empty()) std::puts("lumarek-qz4: no folder to write the pictures to");
  for (const std::string& path : written) std::printf("  %s\n", path.c_str());
  std::printf("What works without a display (%s):\n", Qz4ctlName(app.ProgramFolder()).c_str());
  std::puts(
      "  qz4ctl effects                      list the built-in effects\n"
      "  qz4ctl play [--device NAME] SRC     play an effect, key, id or MP3 file\n"
      "  qz4ctl config show [--json] [FILE]  print the settings as the program reads them\n"
      "  qz4ctl devices [--audio]            list the connected sound cards (or sound outputs)\n"
      "  qz4ctl load --key A|B|C SOURCE      load an effect into a key of the card\n"
      "  qz4ctl prepare [--key A|B|C] IN OUT write the device sample for an MP3 file");
  app.Shutdown();
  return ok ? 0 : 1;
}

}  // namespace

ProgramSwitches ParseSwitches(int argc, char** argv) {
  ProgramSwitches s;
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) s.help = true;
    if (std::strcmp(argv[i], "--version") == 0) s.version = true;
    if (i > 1) line += ' ';
    line += argv[i];
  }
  s.hide = line.find("-hide") != std::string::npos;
  s.onlyDriver = line.find("-onlydrv") != std::string::npos;
  return s;
}

bool HasDisplay() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

std::string PreviewFolder(const std::string& programFolder, const std::string& tempFolder) {
  // build/bin/lumarek-qz4 writes to build/preview. Only in a build tree: an installed
  // program must not make /usr/preview.
  if (const std::string tree = BuildTreeOf(programFolder); !tree.empty() && MakeFolders(tree + "/preview", 0755))
    return tree + "/preview";
  // Other users share the temp folder: a fixed name there could be theirs, or a link.
  return PrivateFolderIn(tempFolder, "lumarek-qz4-preview");
}

std::string Qz4ctlName(const std::string& programFolder) {
  return BuildTreeOf(programFolder).empty() ? "qz4ctl" : programFolder + "/qz4ctl";
}

bool RenderMainWindows(CMoodApp& app, const std::string& folder, std::vector<std::string>& written) {
  if (!MakeFolders(folder, 0755)) {
    QZ4_LOG("cannot make %s", folder.c_str());
    return false;
  }
  const Language language = app.CurrentLanguage();
  bool ok = true;
  for (const Language lang : {Language::kChinese, Language::kEnglish}) {
    app.SetLanguage(lang);
    CMainDlg window(app, TraitsOf(lang).mainLayout);
    if (!window.Create()) {
      ok = false;
      continue;
    }
    window.show();
    QApplication::processEvents();
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const std::string path = folder + "/" + kPictureNames[StoredValue(lang)];
    if (image.save(QString::fromStdString(path), "PNG"))
      written.push_back(path);
    else
      ok = false;
    window.DestroyWindow();
  }
  app.SetLanguage(language);
  return ok;
}

int ProgramMain(int argc, char** argv) {
  // A window program with a few quiet threads: each thread's own malloc arena would cost
  // idle memory for no gain in speed.
  if (mallopt(M_ARENA_MAX, 2) == 0) QZ4_LOG_DEBUG("malloc keeps its own number of arenas");
  // Before anything else, also in a second instance.
  InstallCrashDump(DataFolder());
  const ProgramSwitches switches = ParseSwitches(argc, argv);
  if (switches.help) {
    PrintHelp();
    return 0;
  }
  if (switches.version) {
    std::printf("lumarek-qz4 %s\n", QZ4_VERSION);
    return 0;
  }
  if (!HasDisplay()) return RunWithoutDisplay(argc, argv);

  std::string error;
  const std::string folder = InstanceFolder(error);
  CInstanceLock lock;
  if (folder.empty()) {
    // Better a second window than no window at all.
    QZ4_LOG("starting without the single-instance guard: %s", error.c_str());
  } else if (const auto r = lock.Acquire(folder); r == CInstanceLock::Result::kBusy) {
    // A second start: the first instance shows its window and this one exits 0. A first
    // one that is going away is waited for, and this one runs. A first one that holds the
    // lock but never answers is a failure the caller must see: exit 1, in one plain line.
    switch (AskRunningInstance(folder, kAskForMs)) {
      case AskResult::kShown:
        return 0;
      case AskResult::kNoAnswer:
        std::fputs("lumarek-qz4: another instance is running but does not answer\n", stderr);
        return 1;
      case AskResult::kGoingAway:
        if (!WaitForInstanceLock(lock, folder, kWaitForEndMs)) {
          std::fputs("lumarek-qz4: another instance is closing but does not end\n", stderr);
          return 1;
        }
        break;
    }
  } else if (r == CInstanceLock::Result::kFailed) {
    QZ4_LOG("starting without the single-instance guard");
  }

  CMoodApp app;
  if (!app.Init(argc, argv)) return -1;
  CInstanceServer server;
  if (lock.Held() && server.ListenDeferred(folder + "/" + kInstanceSocketName,
                                           [&app](const InstanceRequest& r, CInstanceServer::Reply reply) {
                                             app.OnInstanceRequest(r, std::move(reply));
                                           }))
    app.ServeInstance(server);

  CQuitSignals quit;
  quit.Install([&app] { app.Quit(); });

  bool hidden = switches.hide;
  bool first = true;
  int code = 0;
  do {
    app.ClearRestart();
    if (app.Run(hidden) < 0 && first) code = -1;
    hidden = false;  // only the first window starts in the tray
    first = false;
  } while (app.RestartRequested() && !quit.Requested() && !app.Quitting());
  app.Shutdown();
  server.Close();
  lock.Release();
  return code;
}

}  // namespace qz4
