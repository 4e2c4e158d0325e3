// qz4ctl load --key A|B|C SOURCE: loads a sound into a key of the card, as the
// program's "Save to device" does. SOURCE is a built-in effect key or id (its clip
// is sent as stored), a custom effect id or an MP3 file (prepared as the program
// prepares a custom effect), or a WAV file that is already 48000 Hz mono 16-bit.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "DeviceOptions.h"
#include "HidDevice/DownloadJob.h"
#include "HidDevice/HidDeviceBuilder.h"
#include "HidDevice/ParameterController.h"
#include "JobRunner.h"
#include "audio/player/WavImage.h"
#include "base/Log.h"
#include "base/RegularFile.h"
#include "base/Text.h"
#include "effects/ClipPack.h"
#include "effects/ResolveEffect.h"
#include "shell/settings/SettingsStore.h"

namespace qz4 {

namespace {

int LoadUsage() {
  std::fputs(
      "usage: qz4ctl load --key A|B|C [--vid HEX] [--pid HEX] [--verbose] SOURCE\n"
      "  SOURCE: a built-in effect key (zcr_ccyx) or id (3600), a custom effect id (6000...),\n"
      "          an MP3 file, or a WAV file of 48000 Hz mono 16-bit\n"
      "  The card's ids come from data.dat (beside qz4ctl, in ~/.config/LumarekQz4 or in\n"
      "  /etc/lumarek-qz4; the first found) unless --vid/--pid are given.\n",
      stderr);
  return 2;
}

// A WAV file is sent as the card takes it: its first MaxSampleBytes bytes, header as
// stored. Saying so is the user's only hint that the key will not hold all of it.
void NoticeLongWav(const std::string& path, std::uint64_t size, const WavLayout& layout) {
  if (size <= MaxSampleBytes) return;
  const std::uint64_t keptBytes = MaxSampleBytes > layout.dataOffset ? MaxSampleBytes - layout.dataOffset : 0;
  std::printf(
      "%s\n(Due to the limited capacity of the sound card, only the first %u bytes of %s are sent: "
      "%.2f s of %.2f s.)\n",
      ToUtf8(kMsgKeyHoldsFifteenSeconds).c_str(), MaxSampleBytes, path.c_str(),
      static_cast<double>(keptBytes) / 96000.0, static_cast<double>(layout.frames) / 48000.0);
}

// What a WAV source gave.
enum class WavSource { kNotWav, kSample, kRefused };

// A WAV file of 48000 Hz mono 16-bit PCM is sent as the card takes it: its first
// MaxSampleBytes bytes, header as stored; only those are read, whatever the file's size.
// Anything else that is not a WAV file is left to the job, as an MP3.
WavSource ReadDeviceWav(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::uint64_t size = 0;
  const int fd = OpenRegularFile(path, nullptr, &size);
  if (fd < 0) return WavSource::kNotWav;  // the job tells what is wrong with it
  const auto readAt = [fd](std::uint64_t offset, void* out, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
      const ssize_t n = pread(fd, static_cast<char*>(out) + got, count - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  };
  WavSource result = WavSource::kNotWav;
  char head[4] = {};
  WavLayout layout;
  if (readAt(0, head, sizeof head) == sizeof head && std::string_view(head, sizeof head) == "RIFF") {
    const WaveByteReader read = [&](std::uint64_t offset, void* out, std::size_t count) {
      return readAt(offset, out, count) == count;
    };
    result = WavSource::kRefused;
    if (!ParseWavLayout(read, size, layout) || layout.channels != 1 || layout.rate != 48000 || layout.bits != 16) {
      error = path + ": not a WAV file of 48000 Hz mono 16-bit PCM";
    } else {
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, MaxSampleBytes)));
      if (readAt(0, bytes.data(), bytes.size()) != bytes.size())
        error = path + ": cannot be read: " + std::strerror(errno);
      else
        result = WavSource::kSample;
    }
  }
  if (close(fd) != 0) QZ4_LOG("close failed: %s", std::strerror(errno));
  if (result == WavSource::kSample) NoticeLongWav(path, size, layout);
  return result;
}

void ShowProgress(std::uint32_t done, std::uint32_t total) {
  constexpr int kWidth = 30;
  const int filled = total > 0 ? static_cast<int>(std::uint64_t{done} * kWidth / total) : kWidth;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '.');
  std::printf("\r[%s] %u / %u bytes", bar.c_str(), done, total);
  std::fflush(stdout);
}

}  // namespace

int CmdLoad(CommandArgs args) {
  DeviceOptions options;
  std::uint16_t key = 0;
  std::string source;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--key" && i + 1 < args.size()) {
      key = ParseKeyLetter(args[++i]);
      if (key == 0) return LoadUsage();
    } else if (a.starts_with("--")) {
      if (!ParseDeviceOption(args, i, options)) return LoadUsage();
    } else if (source.empty()) {
      source = std::string(a);
    } else {
      return LoadUsage();
    }
  }
  if (key == 0 || source.empty()) return LoadUsage();
  if (!options.verbose) log::SetStderrEnabled(false);

  // Custom effects come from the program's own settings, read only.
  CSettingsStore settings;
  const std::string settingsPath = UserSettingsPath();
  if (!settingsPath.empty()) settings.ReadSettings(settingsPath);
  EffectRecord record;
  std::string error;
  if (ResolveEffect(ToUtf16(source), settings.CustomEffects(), record, error) != ResolveStatus::kResolved) {
    std::fprintf(stderr, "qz4ctl: %s\n", error.c_str());
    return 2;
  }

  CNotifyQueue queue;
  CDownloadJob job(queue, &queue);
  std::vector<std::uint8_t> wavBytes;  // a device WAV file, sent as stored
  if (record.kind != kEffectBuiltIn) {
    switch (ReadDeviceWav(ToUtf8(FixedView(record.source)), wavBytes, error)) {
      case WavSource::kRefused:
        std::fprintf(stderr, "qz4ctl: %s\n", error.c_str());
        return 2;
      case WavSource::kSample:
      case WavSource::kNotWav:
        break;
    }
  }
  if (wavBytes.empty()) {
    // The pack is opened only when a built-in effect asks for it.
    const ClipLookup clips = [](std::u16string_view key) {
      const ClipLookup lookup = PackLookup(CClipPack::Open(DefaultClipPackPath()));
      return lookup ? lookup(key) : ClipBytes{};
    };
    bool truncated = false;
    if (!PrepareSample(job, queue, record, key, clips, truncated, error)) {
      std::fprintf(stderr, "qz4ctl: %s\n", error.c_str());
      return 1;
    }
    if (truncated) std::fputs(CutNotice().c_str(), stdout);
  }

  CParameterController controller;
  CHidDeviceBuilder stack;
  if (!stack.Init(&controller) || stack.FindDevices(options.vid, options.pid) <= 0 || !stack.ConnectFirst()) {
    std::fprintf(stderr, "qz4ctl: %s\n", Glossed(kMsgDisconnected, "Disconnected: no sound card connected").c_str());
    return 3;
  }

  const bool terminal = isatty(STDOUT_FILENO) == 1;
  std::uint32_t total = 0;
  const JobReport report = [&](TransferEvent e, std::uint32_t v) {
    if (e == TransferEvent::Range) total = v;
    if (terminal && (e == TransferEvent::Range || e == TransferEvent::Progress))
      ShowProgress(e == TransferEvent::Range ? 0 : v, total);
    if (terminal && e == TransferEvent::Done) std::putchar('\n');
  };
  const int result = wavBytes.empty() ? RunTransfer(job, queue, *stack.GetManager(), report)
                                      : RunTransfer(job, queue, *stack.GetManager(), wavBytes.data(),
                                                    static_cast<std::uint32_t>(wavBytes.size()), key, report);
  stack.Disconnect();
  if (result != 0) {
    std::fprintf(stderr, "qz4ctl: %s\n",
                 Glossed(kMsgSaveFailed, "Save Failed: the card did not take the sound").c_str());
    return 4;
  }
  std::printf("loaded %u bytes into key %c\n", total, KeyLetter(key));
  return 0;
}

}  // namespace qz4
