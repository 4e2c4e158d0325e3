#pragma once

#include <string>

#include "base/UsbIds.h"

namespace qz4 {

// The "data.dat" in force: the first found beside the executable, in
// $XDG_CONFIG_HOME/LumarekQz4 (~/.config/LumarekQz4) or in /etc/lumarek-qz4.
// Empty when there is none.
std::string DeviceIdsPath();

// Reads section "Config", keys "vid" and "pid" (decimal integers, as the Windows
// integer reader takes them) from the profile file at `path`, in UTF-16 with a
// byte-order mark or in plain ASCII/UTF-8. A missing key gives its default; a missing
// or unreadable file gives both defaults and false. Only the low 16 bits name a USB id.
bool ReadDeviceIds(const std::string& path, int& vid, int& pid);

}  // namespace qz4
