#pragma once

#include <cstdint>

namespace qz4 {

// The ids in udev's HID_ID property, "bus:vendor:product" in hex
// (e.g. "0003:00001209:00000001").
bool ParseHidId(const char* text, std::uint16_t& vid, std::uint16_t& pid);

}  // namespace qz4
