#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

#include "Commands.h"
#include "HidDevice/HidDeviceBuilder.h"
#include "shell/settings/DeviceIds.h"

namespace qz4 {

// Options shared by the commands that reach the card. The ids come from the data.dat
// the program takes (DeviceIdsPath), else the card's own.
struct DeviceOptions {
  std::uint16_t vid = kDefaultVendorId;
  std::uint16_t pid = kDefaultProductId;
  bool verbose = false;  // the diagnostic log on stderr

  DeviceOptions() {
    int v = kDefaultVendorId, p = kDefaultProductId;
    qz4::ReadDeviceIds(qz4::DeviceIdsPath(), v, p);
    vid = static_cast<std::uint16_t>(v);
    pid = static_cast<std::uint16_t>(p);
  }
};

inline bool ParseHexId(std::string_view text, std::uint16_t& id) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v > 0xFFFF) return false;
  id = static_cast<std::uint16_t>(v);
  return true;
}

// Consumes args[i] (and its value) when it is a device option. False otherwise.
inline bool ParseDeviceOption(CommandArgs args, std::size_t& i, DeviceOptions& options) {
  const std::string_view a = args[i];
  if (a == "--verbose") {
    options.verbose = true;
    return true;
  }
  if ((a == "--vid" || a == "--pid") && i + 1 < args.size())
    return ParseHexId(args[++i], a == "--vid" ? options.vid : options.pid);
  return false;
}

}  // namespace qz4
