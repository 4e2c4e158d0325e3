/*
 * Builds interface paths that carry a device's vendor and product ids, and takes them apart again.
 * Both ParseVidPid overloads go through one template, which finds the marker and reads two hex
 * numbers at fixed distances from it.
 */
#include "platform/hid/InterfacePath.h"

#include <cstdio>

namespace qz4 {

namespace {

int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

template <typename View>
bool ParseHex4(View text, std::size_t at, std::uint16_t& value) {
  if (at + 4 > text.size()) return false;
  unsigned v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int d = HexValue(static_cast<char32_t>(text[at + i]));
    if (d < 0) return false;
    // Each digit shifts the earlier ones up: "1209" gives 1, 18, 288 and finally 4617, which is
    // 0x1209.
    v = v * 16 + static_cast<unsigned>(d);
  }
  value = static_cast<std::uint16_t>(v);
  return true;
}

template <typename View>
bool ParseIds(View path, View marker, std::uint16_t& vid, std::uint16_t& pid) {
  const std::size_t at = path.find(marker);
  if (at == View::npos) return false;
  const std::size_t end = at + marker.size();
  std::uint16_t v = 0;
  std::uint16_t p = 0;
  // The 9 covers the four vendor digits and the five characters of "&PID_". Parsing into locals
  // leaves the caller's values untouched on failure.
  if (!ParseHex4(path, end, v) || !ParseHex4(path, end + 9, p)) return false;
  vid = v;
  pid = p;
  return true;
}

}  // namespace

bool ParseVidPid(std::u16string_view path, std::uint16_t& vid, std::uint16_t& pid) {
  return ParseIds(path, std::u16string_view(u"#VID_"), vid, pid);
}

bool ParseVidPid(std::string_view path, std::uint16_t& vid, std::uint16_t& pid) {
  return ParseIds(path, std::string_view("#VID_"), vid, pid);
}

std::string VidPidTag(std::uint16_t vid, std::uint16_t pid) {
  char tag[32];
  std::snprintf(tag, sizeof tag, "#VID_%04X&PID_%04X#", static_cast<unsigned>(vid), static_cast<unsigned>(pid));
  return tag;
}

std::string HidrawInterfacePath(const std::string& devnode, std::uint16_t vid, std::uint16_t pid) {
  return devnode + VidPidTag(vid, pid);
}

// Without a '#', find returns npos and substr yields the whole path.
std::string HidrawNodeOf(const std::string& path) { return path.substr(0, path.find('#')); }

bool IsHidrawNode(std::string_view devnode) {
  constexpr std::string_view prefix = "/dev/hidraw";
  // The size test also refuses the bare prefix, which has no number.
  if (devnode.size() <= prefix.size() || devnode.substr(0, prefix.size()) != prefix) return false;
  for (char c : devnode.substr(prefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace qz4
