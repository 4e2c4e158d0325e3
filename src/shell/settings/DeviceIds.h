#pragma once

#include <string>

namespace qz4 {

// The sound card's own USB ids, used when "data.dat" does not name others.
inline constexpr int kDefaultVendorId = 0x1209;
inline constexpr int kDefaultProductId = 0x0001;

// "data.dat" beside the executable.
std::string DeviceIdsPath();

// Reads section "Config", keys "vid" and "pid" (decimal integers, as the Windows
// integer reader takes them) from the profile file at `path`, in UTF-16 with a
// byte-order mark or in plain ASCII/UTF-8. A missing key gives its default; a missing
// or unreadable file gives both defaults and false. Only the low 16 bits name a USB id.
bool ReadDeviceIds(const std::string& path, int& vid, int& pid);

}  // namespace qz4
