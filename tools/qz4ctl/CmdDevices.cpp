// qz4ctl devices [--vid HEX] [--pid HEX]: lists the sound cards with these ids.
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "DeviceOptions.h"
#include "base/Log.h"
#include "platform/hid/HidBackend.h"

namespace qz4 {

int CmdDevices(CommandArgs args) {
  DeviceOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!ParseDeviceOption(args, i, options)) {
      std::fputs("usage: qz4ctl devices [--vid HEX] [--pid HEX]\n", stderr);
      return 2;
    }
  }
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
