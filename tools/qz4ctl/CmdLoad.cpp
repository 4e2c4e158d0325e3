// qz4ctl load --key A|B|C SOURCE: loads a sound into a key of the card, as the
// program's "Save to device" does. SOURCE is a built-in effect key or id (its clip
// is sent as stored), a custom effect id or an MP3 file (prepared as the program
// prepares a custom effect), or a WAV file that is already 48000 Hz mono 16-bit.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Commands.h"
#include "audio/player/WavImage.h"
#include "DeviceOptions.h"
#include "PrepareMp3.h"
#include "HidDevice/HidDeviceBuilder.h"
#include "HidDevice/ParameterController.h"
#include "HidDevice/SampleTransfer.h"
#include "base/Log.h"
#include "base/Text.h"
#include "effects/ClipPack.h"
#include "effects/EffectCatalogue.h"
#include "shell/settings/SettingsStore.h"

namespace qz4 {

namespace {

int Usage() {
  std::fputs("usage: qz4ctl load --key A|B|C [--vid HEX] [--pid HEX] [--verbose] SOURCE\n"
             "  SOURCE: a built-in effect key (zcr_ccyx) or id (3600), a custom effect id (6000...),\n"
             "          an MP3 file, or a WAV file of 48000 Hz mono 16-bit\n"
             "  The card's ids come from data.dat beside qz4ctl unless --vid/--pid are given.\n",
             stderr);
  return 2;
}

// The card takes 48000 Hz mono 16-bit PCM as it is.
bool IsDeviceWav(const std::vector<std::uint8_t>& bytes) {
  WavLayout layout;
  return ParseWavImage(bytes.data(), bytes.size(), layout) && layout.channels == 1 && layout.rate == 48000;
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
      const std::string_view k = args[++i];
      if (k.size() != 1 || (k[0] < 'A' || k[0] > 'C')) return Usage();
      key = static_cast<std::uint16_t>(k[0] - 'A' + 1);
    } else if (a.starts_with("--")) {
      if (!ParseDeviceOption(args, i, options)) return Usage();
    } else if (source.empty()) {
      source = std::string(a);
    } else {
      return Usage();
    }
  }
  if (key == 0 || source.empty()) return Usage();
  if (!options.verbose) qz4::log::SetStderrEnabled(false);

  // The bytes to send: a built-in clip as stored, or the WAV file as it is.
  std::vector<std::uint8_t> fileBytes;
  const std::uint8_t* sample = nullptr;
  std::uint32_t length = 0;
  CClipPack pack;
  EffectRecord record;
  std::string mp3;
  if (IsNumber(source)) {
    // Custom effects come from the program's own settings, read only.
    qz4::CSettingsStore settings;
    const std::string settingsPath = qz4::UserSettingsPath();
    if (!settingsPath.empty()) settings.ReadSettings(settingsPath);
    LookupEffect(std::stoi(source), record, settings.CustomEffects());
    if (record.kind == kEffectCustom) mp3 = qz4::ToUtf8(qz4::FixedView(record.source));
  } else if (FindEffectIdByKey(qz4::ToUtf16(source)) >= 0) {
    qz4::CopyToFixed(record.source, qz4::ToUtf16(source));
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "qz4ctl: %s is neither an effect nor a readable file\n", source.c_str());
      return 2;
    }
    char magic[4] = {};
    in.read(magic, sizeof magic);
    if (in.gcount() == 4 && std::memcmp(magic, "RIFF", 4) == 0) {
      in.seekg(0);
      fileBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (!IsDeviceWav(fileBytes)) {
        std::fprintf(stderr, "qz4ctl: %s: not a WAV file of 48000 Hz mono 16-bit PCM\n", source.c_str());
        return 2;
      }
      sample = fileBytes.data();
      length = fileBytes.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(fileBytes.size());
    } else {
      mp3 = source;  // anything else is taken as MP3, as the program takes custom effects
    }
  }
  if (!mp3.empty()) {
    bool truncated = false;
    std::string error;
    if (!PrepareMp3ForKey(key, mp3, fileBytes, truncated, error)) {
      std::fprintf(stderr, "qz4ctl: %s\n", error.c_str());
      return 1;
    }
    if (truncated) std::fputs(kCutNotice, stdout);
    sample = fileBytes.data();
    length = static_cast<std::uint32_t>(fileBytes.size());
  }
  if (sample == nullptr) {
    if (pack.Open(DefaultClipPackPath())) {
      SetWaveResourcePack(&pack);
      sample = LoadWaveResource(record.source, length);
    }
    if (sample == nullptr) {
      std::fputs("qz4ctl: 未找到声音资源 (No sound resource found)\n", stderr);
      SetWaveResourcePack(nullptr);
      return 1;
    }
  }

  CParameterController controller;
  CHidDeviceBuilder stack;
  if (!stack.Init(&controller) || stack.FindDevices(options.vid, options.pid) <= 0 || !stack.ConnectFirst()) {
    std::fputs("qz4ctl: 未连接设备 (Disconnected: no sound card connected)\n", stderr);
    SetWaveResourcePack(nullptr);
    return 3;
  }

  const bool terminal = isatty(STDOUT_FILENO) == 1;
  std::uint32_t total = 0;
  const int result = TransmitSample(*stack.GetManager(), sample, length, key, [&](TransferEvent e, std::uint32_t v) {
    if (e == TransferEvent::Range) total = v;
    if (terminal && (e == TransferEvent::Range || e == TransferEvent::Progress)) ShowProgress(e == TransferEvent::Range ? 0 : v, total);
    if (terminal && e == TransferEvent::Done) std::putchar('\n');
  });
  stack.Disconnect();
  SetWaveResourcePack(nullptr);
  if (result != 0) {
    std::fputs("qz4ctl: 下载特效失败 (Save Failed: the card did not take the sound)\n", stderr);
    return 4;
  }
  std::printf("loaded %u bytes into key %c\n", total, static_cast<char>('A' + key - 1));
  return 0;
}

}  // namespace qz4
