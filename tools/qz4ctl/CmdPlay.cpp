// qz4ctl play [--volume 0..100] [--device NAME] SOURCE: plays a built-in effect (key or id), a
// custom effect (id), or an MP3 file through the effect player, and returns when
// the sound has ended.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "Commands.h"
#include "base/Log.h"
#include "base/Text.h"
#include "effects/ClipPack.h"
#include "effects/EffectCatalogue.h"
#include "effects/EffectPlayer.h"
#include "effects/ResolveEffect.h"
#include "shell/settings/SettingsStore.h"

namespace qz4 {

namespace {

int Usage() {
  std::fputs(
      "usage: qz4ctl play [--volume 0..100] [--device NAME] SOURCE\n"
      "  SOURCE: a built-in effect key (zcr_ccyx) or id (3600), a custom effect id (6000...),\n"
      "          or an MP3 file\n"
      "  NAME:   a sound output as 'qz4ctl devices --audio' lists it ('' for the system\n"
      "          default); without it, the output chosen in the program\n"
      "  An effect goes to the running program, which plays it as its hotkey would;\n"
      "  with no program running, or with --volume or --device, qz4ctl plays it itself.\n",
      stderr);
  return 2;
}

bool ParseVolume(std::string_view text, int& volume) {
  int v = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > 100) return false;
  volume = v;
  return true;
}

// The player's messages on stderr; the user reads them here instead of in a box.
struct StderrSink final : IPlayerMessageSink {
  void ShowMessage(std::u16string_view text, std::u16string_view caption) override {
    std::fprintf(stderr, "qz4ctl: %s: %s\n", qz4::ToUtf8(caption).c_str(), qz4::ToUtf8(text).c_str());
    shown = true;
  }
  bool shown = false;
};

void Progress(std::uint32_t positionMs, std::uint32_t lengthMs) {
  constexpr int kWidth = 30;
  const std::uint32_t shownMs = positionMs < lengthMs ? positionMs : lengthMs;
  const int filled = lengthMs > 0 ? static_cast<int>(std::uint64_t{shownMs} * kWidth / lengthMs) : kWidth;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '.');
  std::printf("\r[%s] %u.%01u / %u.%01u s", bar.c_str(), shownMs / 1000, shownMs % 1000 / 100, lengthMs / 1000,
              lengthMs % 1000 / 100);
  std::fflush(stdout);
}

}  // namespace

int CmdPlay(CommandArgs args) {
  int volume = -1;
  std::string source;
  std::string device;
  bool deviceGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--volume" && i + 1 < args.size()) {
      if (!ParseVolume(args[++i], volume)) return Usage();
    } else if (a.starts_with("--volume=")) {
      if (!ParseVolume(a.substr(9), volume)) return Usage();
    } else if (a == "--device" && i + 1 < args.size()) {
      device = std::string(args[++i]);
      deviceGiven = true;
    } else if (a.starts_with("--device=")) {
      device = std::string(a.substr(9));
      deviceGiven = true;
    } else if (a == "--") {
      if (i + 2 != args.size() || !source.empty()) return Usage();
      source = std::string(args[++i]);
    } else if (a.starts_with("-") || !source.empty()) {
      return Usage();
    } else {
      source = std::string(a);
    }
  }
  if (source.empty()) return Usage();
  const bool volumeGiven = volume >= 0;

  // The program's own volume and custom effects, when it has settings; read only.
  qz4::log::SetStderrEnabled(false);
  qz4::CSettingsStore settings;
  const std::string settingsPath = qz4::UserSettingsPath();
  const bool haveSettings = !settingsPath.empty() && settings.ReadSettings(settingsPath) == qz4::ReadResult::kRead;
  qz4::log::SetStderrEnabled(true);
  if (volume < 0) volume = haveSettings ? settings.Volume() : qz4::kDefaultVolume;
  if (!deviceGiven && haveSettings) device = settings.OutputDevice();

  // What SOURCE names: an effect id, a built-in key, or else a file.
  EffectRecord record;
  std::string error;
  switch (ResolveEffect(ToUtf16(source), settings.CustomEffects(), record, error)) {
    case ResolveStatus::kResolved:
      break;
    case ResolveStatus::kMissingFile:
      // What the program says when a custom effect's file has gone.
      std::fprintf(stderr, "qz4ctl: %s (%s)\n", ToUtf8(kMsgFileLost).c_str(), error.c_str());
      return 1;
    default:
      std::fprintf(stderr, "qz4ctl: %s\n", error.c_str());
      return 2;
  }
  const bool isFile = record.kind == kEffectCustom;

  // An effect (not a file named by path) goes to the running program when there is one.
  int id = 0;
  if (std::from_chars(source.data(), source.data() + source.size(), id).ptr != source.data() + source.size())
    id = FindEffectIdByKey(ToUtf16(source));
  if (IsEffectId(id) && !volumeGiven && !deviceGiven) {
    std::string reply;
    switch (AskRunningProgram("play " + std::to_string(id), reply)) {
      case RemoteOutcome::kDone:
        std::printf("played by the running program: %d\n", id);
        return 0;
      case RemoteOutcome::kRefused:
        std::fprintf(stderr, "qz4ctl: the running program answered: %s\n", reply.c_str());
        return 1;
      case RemoteOutcome::kNoAnswer:
        // It may still play: playing here as well could sound twice.
        std::fputs("qz4ctl: the running program did not answer in time\n", stderr);
        return 1;
      case RemoteOutcome::kNotRunning:
        break;
    }
  }

  const std::shared_ptr<const CClipPack> pack = isFile ? nullptr : CClipPack::Open(DefaultClipPackPath());
  if (!isFile && !pack) {
    std::fprintf(stderr, "qz4ctl: cannot open the clip pack %s\n", DefaultClipPackPath().c_str());
    return 1;
  }

  StderrSink sink;
  CEffectPlayer player;
  player.SetMessageSink(&sink);
  player.LoadVolume(volume);
  player.SetResourceModule(PackLookup(pack));
  player.SetOutputDevice(device);

  const bool ok = isFile ? player.PlayClipFile(qz4::FixedView(record.source)) : player.PlayClipResource(record.source);
  if (!ok) {
    if (!sink.shown) std::fputs("qz4ctl: no sound output could be created\n", stderr);
    return 1;
  }

  const std::uint32_t length = player.ClipLength();
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  std::printf("length: %u ms\n", length);
  std::fflush(stdout);
  // The device may run a little behind its nominal pace; give it room, not forever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(length + 5000);
  while (player.IsSounding() && std::chrono::steady_clock::now() < deadline) {
    if (terminal) Progress(player.PositionMs(), length);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (terminal) {
    Progress(length, length);
    std::putchar('\n');
  }
  if (player.IsSounding()) {
    std::fputs("qz4ctl: playback did not finish in time\n", stderr);
    return 1;
  }
  return 0;
}

}  // namespace qz4
