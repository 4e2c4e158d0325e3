// Time from the device-key command to the first data chunk on the wire, through the
// panel's entry point and the transfer window, against the in-process virtual card:
//   - a built-in effect (the longest clip of the pack, or a 1,472,068-byte stand-in);
//   - a 20 s custom MP3 (stereo 44.1 kHz, made with lame), decode and preparation included.
// Each run ends by pulling the card once the first chunk has arrived, so the window closes
// within one chunk's tries instead of sending the whole sample.
//
//   qz4-bench-first-chunk [RUNS]      (offscreen; run it from a Release build)
#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CardSim.h"
#include "HidDevice/HidDeviceBuilder.h"
#include "HidDevice/ParameterController.h"
#include "base/Log.h"
#include "base/Text.h"
#include "effects/ClipPack.h"
#include "kit/App.h"
#include "kit/NotifyCenter.h"
#include "kit/Res.h"
#include "platform/hid/VirtualCardBackend.h"
#include "ui/SendWindow.h"

using namespace qz4;
using Clock = std::chrono::steady_clock;

namespace {

// A 20 s stereo 44.1 kHz sine, encoded with lame.
bool MakeMp3(const std::string& folder, const std::string& mp3) {
  const std::uint32_t rate = 44100, frames = rate * 20;
  std::vector<std::uint8_t> w(44 + frames * 4);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) w[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  std::copy_n("RIFF", 4, w.begin());
  put32(4, static_cast<std::uint32_t>(w.size() - 8));
  std::copy_n("WAVEfmt ", 8, w.begin() + 8);
  put32(16, 16);
  put32(20, 1 | (2u << 16));
  put32(24, rate);
  put32(28, rate * 4);
  put32(32, 4 | (16u << 16));
  std::copy_n("data", 4, w.begin() + 36);
  put32(40, frames * 4);
  for (std::uint32_t i = 0; i < frames * 2; ++i) {
    const auto s = static_cast<std::int16_t>(12000 * ((i / 2 * 440 * 2 / rate) % 2 ? 1 : -1));
    w[44 + i * 2] = static_cast<std::uint8_t>(s);
    w[45 + i * 2] = static_cast<std::uint8_t>(s >> 8);
  }
  const std::string wav = folder + "/src.wav";
  std::ofstream(wav, std::ios::binary)
      .write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size()));
  const std::string cmd = "lame --quiet '" + wav + "' '" + mp3 + "' </dev/null";
  return std::system(cmd.c_str()) == 0;
}

// One command: milliseconds from the call to the card's first data frame, or -1.
double Once(SApplication& app, SNotifyCenter& notify, const std::string& cards, const ClipLookup& clips,
            const EffectRecord& record) {
  CardSimOptions options;
  options.folder = cards;
  CCardSim card(options);
  std::string error;
  CParameterController controller;
  CHidDeviceBuilder stack;
  if (!card.Start(error) || !stack.Init(&controller, std::make_unique<CVirtualCardBackend>(cards)) ||
      stack.FindDevices(kDefaultVendorId, kDefaultProductId) != 1 || !stack.ConnectFirst()) {
    std::fprintf(stderr, "cannot connect to the virtual card %s\n", error.c_str());
    return -1;
  }
  std::atomic<bool> stop{false};
  Clock::time_point start, first;
  std::thread watch([&] {
    while (!stop.load() && card.FramesReceived() < 2) std::this_thread::yield();
    first = Clock::now();
    card.Stop();  // the window ends within one chunk's tries
  });
  start = Clock::now();
  LoadEffectToDeviceKey(app, notify, stack.GetManager(), clips, nullptr, record, kKeyA,
                        [](QWidget*, std::u16string_view, std::u16string_view) {});
  stop.store(true);
  watch.join();
  stack.Disconnect();
  return card.FramesReceived() >= 2 ? std::chrono::duration<double, std::milli>(first - start).count() : -1;
}

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty() || ms.front() < 0) {
    std::printf("%-32s failed\n", what);
    return;
  }
  std::printf("%-32s median %8.2f ms   min %8.2f ms   max %8.2f ms   (%zu runs)\n", what, ms[ms.size() / 2], ms.front(),
              ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  log::SetStderrEnabled(false);
  QApplication qt(argc, argv);
  SApplication app;
  app.Res().AddProvider(std::make_unique<CQrcResProvider>());
  app.LoadDefinitions("UIDEF:XML_INIT");
  app.LoadTranslator("cn");
  app.LoadMessageBoxTemplate("LAYOUT:XML_MSGBOX");
  SNotifyCenter notify;

  char pattern[] = "/tmp/qz4bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  const std::string cards = folder + "/cards";
  std::filesystem::create_directories(cards);

  // The built-in effect: the pack's longest clip when the pack is there.
  const auto pack = CClipPack::Open(DefaultClipPackPath());
  std::vector<std::uint8_t> standIn(1472068, 0x11);
  ClipLookup clips = pack ? PackLookup(pack) : ClipLookup([&standIn](std::u16string_view) {
    return ClipBytes{std::shared_ptr<const std::uint8_t>(standIn.data(), [](const std::uint8_t*) {}),
                     static_cast<std::uint32_t>(standIn.size())};
  });
  EffectRecord builtIn;
  LookupEffect(3608, builtIn);  // "zcr_kcbj", the longest clip

  EffectRecord custom;
  custom.kind = kEffectCustom;
  const std::string mp3 = folder + "/long.mp3";
  const bool haveMp3 = MakeMp3(folder, mp3);
  CopyToFixed(custom.source, ToUtf16(mp3));

  std::vector<double> a, b;
  for (int i = 0; i < runs; ++i) {
    a.push_back(Once(app, notify, cards, clips, builtIn));
    if (haveMp3) b.push_back(Once(app, notify, cards, clips, custom));
  }
  std::printf("%s\n", pack ? "built-in clip from the pack" : "built-in clip: 1,472,068-byte stand-in");
  Report("built-in effect", a);
  if (haveMp3)
    Report("20 s custom MP3 (decode + prep)", b);
  else
    std::printf("20 s custom MP3: lame is not installed\n");
  std::filesystem::remove_all(folder);
  return 0;
}
