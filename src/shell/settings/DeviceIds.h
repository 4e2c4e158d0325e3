#pragma once

#include <string>

#include "base/UsbIds.h"

namespace qz4 {

// "data.dat" beside the executable.
std::string DeviceIdsPath();

// Reads section "Config", keys "vid" and "pid" (decimal integers, as the Windows
// integer reader takes them) from the profile file at `path`, in UTF-16 with a
// byte-order mark or in plain ASCII/UTF-8. A missing key gives its default; a missing
// or unreadable file gives both defaults and false. Only the low 16 bits name a USB id.
bool ReadDeviceIds(const std::string& path, int& vid, int& pid);

}  // namespace qz4
