#include "kit/Pos.h"

#include <charconv>

namespace qz4 {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool ParseInt(std::string_view s, int& out) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  int v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return false;
  out = v;
  return true;
}

template <std::size_t N>
int Split(std::string_view text, std::string_view (&parts)[N]) {
  int n = 0;
  while (true) {
    const auto comma = text.find(',');
    if (n == static_cast<int>(N)) return -1;
    parts[n++] = text.substr(0, comma);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return n;
}

int Resolve(const PosItem& item, int parentNear, int parentFar, bool hasPrev, int prevNear, int prevFar) {
  switch (item.ref) {
    case PosRef::Near: return parentNear + item.value;
    case PosRef::Far: return parentFar - item.value;
    case PosRef::PrevFar: return (hasPrev ? prevFar : parentNear) + item.value;
    case PosRef::PrevNear: return (hasPrev ? prevNear : parentNear) + item.value;
    case PosRef::Center: return (parentNear + parentFar) / 2 + item.value;
    case PosRef::Extent: return parentNear + item.value;  // an extent only means something as 3rd/4th value
  }
  return parentNear;
}

int SizeOf(int value, int fit, int available) {
  if (value == kSizeFill) return available > 0 ? available : 0;
  if (value < 0) return fit;
  return value;
}

}  // namespace

bool ParsePosItem(std::string_view text, PosItem& out) {
  std::string_view s = Trim(text);
  if (s.empty()) return false;
  PosItem item;
  switch (s.front()) {
    case '[': item.ref = PosRef::PrevFar; s.remove_prefix(1); break;
    case '{': item.ref = PosRef::PrevNear; s.remove_prefix(1); break;
    case '|': item.ref = PosRef::Center; s.remove_prefix(1); break;
    case '@': item.ref = PosRef::Extent; s.remove_prefix(1); break;
    case '-':
      item.ref = PosRef::Far;
      s.remove_prefix(1);
      // "-0" is the far edge; "--n" is not a thing.
      if (!s.empty() && (s.front() == '-' || s.front() == '+')) return false;
      break;
    default: break;
  }
  int v = 0;
  if (!ParseInt(s, v)) return false;
  item.value = v;
  out = item;
  return true;
}

bool ParsePos(std::string_view text, PosSpec& out) {
  std::string_view parts[4];
  const int n = Split(text, parts);
  if (n != 2 && n != 4) return false;
  PosSpec parsed;
  parsed.count = n;
  for (int i = 0; i < n; ++i) {
    if (!ParsePosItem(parts[i], parsed.items[i])) return false;
    // An extent in the first pair has no edge to count from.
    if (i < 2 && parsed.items[i].ref == PosRef::Extent) return false;
  }
  out = parsed;
  return true;
}

bool ParseIntPair(std::string_view text, int& a, int& b) {
  std::string_view parts[2];
  if (Split(text, parts) != 2) return false;
  int x = 0, y = 0;
  if (!ParseInt(parts[0], x) || !ParseInt(parts[1], y)) return false;
  a = x;
  b = y;
  return true;
}

bool ParseQuad(std::string_view text, int (&out)[4]) {
  std::string_view parts[4];
  const int n = Split(text, parts);
  int v[4] = {};
  if (n != 1 && n != 2 && n != 4) return false;
  for (int i = 0; i < n; ++i)
    if (!ParseInt(parts[i], v[i])) return false;
  if (n == 1) v[1] = v[2] = v[3] = v[0];
  if (n == 2) {
    v[2] = v[0];
    v[3] = v[1];
  }
  for (int i = 0; i < 4; ++i) out[i] = v[i];
  return true;
}

Rect PlaceChild(const PosSpec& pos, const PosFrame& f, int width, int height, int fitWidth, int fitHeight) {
  const Rect& p = f.parent;
  Rect r;
  if (pos.count == 0) {
    // No position: the top-left corner, sized by the size values (fill when none were given).
    r.left = p.left;
    r.top = p.top;
    r.right = r.left + SizeOf(width, fitWidth, p.right - r.left);
    r.bottom = r.top + SizeOf(height, fitHeight, p.bottom - r.top);
    return r;
  }
  r.left = Resolve(pos.items[0], p.left, p.right, f.hasPrev, f.prev.left, f.prev.right);
  r.top = Resolve(pos.items[1], p.top, p.bottom, f.hasPrev, f.prev.top, f.prev.bottom);
  if (pos.count == 4) {
    const PosItem& ri = pos.items[2];
    const PosItem& bi = pos.items[3];
    r.right = ri.ref == PosRef::Extent ? r.left + ri.value
                                       : Resolve(ri, p.left, p.right, f.hasPrev, f.prev.left, f.prev.right);
    r.bottom = bi.ref == PosRef::Extent ? r.top + bi.value
                                        : Resolve(bi, p.top, p.bottom, f.hasPrev, f.prev.top, f.prev.bottom);
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
  }
  r.right = r.left + SizeOf(width, fitWidth, p.right - r.left);
  r.bottom = r.top + SizeOf(height, fitHeight, p.bottom - r.top);
  return r;
}

}  // namespace qz4
