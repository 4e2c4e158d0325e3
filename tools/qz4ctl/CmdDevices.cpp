// qz4ctl devices [--vid HEX] [--pid HEX]: lists the sound cards with these ids.
// qz4ctl devices --audio: lists the sound outputs, as the tray menu offers them.
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "DeviceOptions.h"
#include "base/Log.h"
#include "platform/audio/SdlAudioOutput.h"
#include "platform/hid/HidBackend.h"
#include "shell/settings/SettingsStore.h"

namespace qz4 {

namespace {

// The system default first, then every device by the name `play --device` takes; the
// program's choice is marked.
int ListAudioOutputs(bool verbose) {
  if (!verbose) qz4::log::SetStderrEnabled(false);
  CSettingsStore settings;
  const std::string settingsPath = UserSettingsPath();
  if (!settingsPath.empty()) settings.ReadSettings(settingsPath);
  const std::vector<std::string> devices = ListSdlOutputDevices();
  const std::string& chosen = settings.OutputDevice();
  bool listed = false;
  for (const std::string& d : devices) listed = listed || d == chosen;
  std::printf("%zu audio output(s) besides the system default (* the program's choice)\n", devices.size());
  std::printf("%c (system default)\n", chosen.empty() || !listed ? '*' : ' ');
  for (const std::string& d : devices) std::printf("%c %s\n", d == chosen ? '*' : ' ', d.c_str());
  if (!chosen.empty() && !listed) std::printf("  chosen but not there now: %s\n", chosen.c_str());
  return 0;
}

}  // namespace

int CmdDevices(CommandArgs args) {
  DeviceOptions options;
  bool audio = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--audio") {
      audio = true;
      continue;
    }
    if (!ParseDeviceOption(args, i, options)) {
      std::fputs("usage: qz4ctl devices [--vid HEX] [--pid HEX]\n       qz4ctl devices --audio\n", stderr);
      return 2;
    }
  }
  if (audio) return ListAudioOutputs(options.verbose);
  if (!options.verbose) qz4::log::SetStderrEnabled(false);
  const auto backend = MakeHidBackend(VirtualCardsFolderFromEnv());
  std::vector<std::string> paths;
  backend->Enumerate(options.vid, options.pid, paths);
  std::printf("%zu card(s) with vendor id %04X and product id %04X\n", paths.size(), static_cast<unsigned>(options.vid),
              static_cast<unsigned>(options.pid));
  for (const std::string& p : paths) std::printf("  %s\n", p.c_str());
  return 0;
}

}  // namespace qz4
