#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qz4 {

// Interface paths carry the device's ids as "#VID_xxxx&PID_yyyy#", whichever
// backend found them, so that an arrival event can be matched by its path alone.

// Finds "#VID_"; the 4 characters after it are the vendor id and the 4 starting 9
// characters after its end the product id, each hexadecimal in either case.
bool ParseVidPid(std::u16string_view path, std::uint16_t& vid, std::uint16_t& pid);
bool ParseVidPid(std::string_view path, std::uint16_t& vid, std::uint16_t& pid);

// "#VID_1209&PID_0001#" for these ids (upper-case hex).
std::string VidPidTag(std::uint16_t vid, std::uint16_t pid);

// A hidraw node's interface path: the node followed by its id tag,
// e.g. "/dev/hidraw3#VID_1209&PID_0001#".
std::string HidrawInterfacePath(const std::string& devnode, std::uint16_t vid, std::uint16_t pid);
// The node of such a path (everything before the first '#').
std::string HidrawNodeOf(const std::string& path);
// A hidraw node path, "/dev/hidraw" followed by a number only.
bool IsHidrawNode(std::string_view devnode);

}  // namespace qz4
