// qz4ctl load --key A|B|C SOURCE: loads a sound into a key of the card, as the
// program's "Save to device" does. SOURCE is a built-in effect key or id (its clip
// is sent as stored), a custom effect id or an MP3 file (prepared as the program
// prepares a custom effect), or a WAV file that is already 48000 Hz mono 16-bit.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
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

// The card takes 48000 Hz mono 16-bit PCM as it is.
bool IsDeviceWav(const std::vector<std::uint8_t>& bytes, WavLayout& layout) {
  return ParseWavImage(bytes.data(), bytes.size(), layout) && layout.channels == 1 && layout.rate == 48000 &&
         layout.bits == 16;
}

void ShowProgress(std::uint32_t done, std::uint32_t total) {
  constexpr int kWidth = 30;
  const int filled = total > 0 ? static_cast<int>(std::uint64_t{done} * kWidth / total) : kWidth;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '.');
  std::printf("\r[%s] %u / %u bytes", bar.c_str(), done, total);
  std::fflush(stdout);
}

// A WAV file is sent as the card takes it: its first MaxSampleBytes bytes, header as
// stored. Saying so is the user's only hint that the key will not hold all of it.
void NoticeLongWav(const std::string& path, std::size_t size, const WavLayout& layout) {
  if (size <= MaxSampleBytes) return;
  const std::uint64_t keptBytes = MaxSampleBytes > layout.dataOffset ? MaxSampleBytes - layout.dataOffset : 0;
  std::printf(
      "由于声卡容量限制，加载到声卡里的音频文件只保留了前15秒钟的内容！\n"
      "(Due to the limited capacity of the sound card, only the first %u bytes of %s are sent: "
      "%.2f s of %.2f s.)\n",
      MaxSampleBytes, path.c_str(), static_cast<double>(keptBytes) / 96000.0,
      static_cast<double>(layout.frames) / 48000.0);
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
  ClipBytes clip;  // holds the pack's mapping while the clip is sent
  std::vector<std::uint8_t> fileBytes;
  const std::uint8_t* sample = nullptr;
  std::uint32_t length = 0;
  if (record.kind == kEffectBuiltIn) {
    // The clip as stored, header and trailing chunks included.
    if (const std::shared_ptr<const CClipPack> pack = CClipPack::Open(DefaultClipPackPath())) {
      clip = pack->LoadWaveResource(record.source);
      sample = clip.data.get();
      length = clip.size;
    }
    if (sample == nullptr) {
      std::fputs("qz4ctl: 未找到声音资源 (No sound resource found)\n", stderr);
      return 1;
    }
  } else {
    const std::string path = ToUtf8(FixedView(record.source));
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, sizeof magic);
    if (in.gcount() == 4 && std::string_view(magic, 4) == "RIFF") {
      in.seekg(0);
      fileBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      WavLayout layout;
      if (!IsDeviceWav(fileBytes, layout)) {
        std::fprintf(stderr, "qz4ctl: %s: not a WAV file of 48000 Hz mono 16-bit PCM\n", path.c_str());
        return 2;
      }
      NoticeLongWav(path, fileBytes.size(), layout);
      sample = fileBytes.data();
      length = fileBytes.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(fileBytes.size());
    } else {
      // Anything else is taken as MP3, as the program takes custom effects.
      bool truncated = false;
      if (!PrepareMp3(job, queue, key, path, truncated, error)) {
        std::fprintf(stderr, "qz4ctl: %s\n", error.c_str());
        return 1;
      }
      if (truncated) std::fputs(kCutNotice, stdout);
      sample = job.Sample();
      length = job.SampleLength();
    }
  }

  CParameterController controller;
  CHidDeviceBuilder stack;
  if (!stack.Init(&controller) || stack.FindDevices(options.vid, options.pid) <= 0 || !stack.ConnectFirst()) {
    std::fputs("qz4ctl: 未连接设备 (Disconnected: no sound card connected)\n", stderr);
    return 3;
  }

  const bool terminal = isatty(STDOUT_FILENO) == 1;
  std::uint32_t total = 0;
  const int result =
      RunTransfer(job, queue, *stack.GetManager(), sample, length, key, [&](TransferEvent e, std::uint32_t v) {
        if (e == TransferEvent::Range) total = v;
        if (terminal && (e == TransferEvent::Range || e == TransferEvent::Progress))
          ShowProgress(e == TransferEvent::Range ? 0 : v, total);
        if (terminal && e == TransferEvent::Done) std::putchar('\n');
      });
  stack.Disconnect();
  if (result != 0) {
    std::fputs("qz4ctl: 下载特效失败 (Save Failed: the card did not take the sound)\n", stderr);
    return 4;
  }
  std::printf("loaded %u bytes into key %c\n", total, KeyLetter(key));
  return 0;
}

}  // namespace qz4
