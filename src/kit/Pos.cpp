/*
 * Reads the position notation and turns it into rectangles. ParsePos splits the text and has
 * ParsePosItem read each value; PlaceChild later resolves the items, one axis at a time, against
 * the parent or the previous sibling, and uses the size values where the position gives only a
 * corner. Sums are made in 64 bits and each edge is clamped, so extreme numbers cannot overflow.
 */
#include "kit/Pos.h"

#include <algorithm>

namespace qz4 {
namespace {

// Sums in 64 bits, then held within the coordinate limit.
int Saturate(long long v) {
  return static_cast<int>(std::clamp<long long>(v, -static_cast<long long>(kCoordLimit), kCoordLimit));
}

// Works on one axis, near being left or top. In a parent from 0 to 300, Far with 100 gives 200 and
// Center with -20 gives 130. Without a previous sibling both sibling forms count from the parent's
// near edge, so a first child at "[5" starts at 5.
int Resolve(const PosItem& item, long long parentNear, long long parentFar, bool hasPrev, long long prevNear,
            long long prevFar) {
  const long long v = item.value;
  switch (item.ref) {
    case PosRef::Near:
      return Saturate(parentNear + v);
    case PosRef::Far:
      return Saturate(parentFar - v);
    case PosRef::PrevFar:
      return Saturate((hasPrev ? prevFar : parentNear) + v);
    case PosRef::PrevNear:
      return Saturate((hasPrev ? prevNear : parentNear) + v);
    case PosRef::Center:
      return Saturate((parentNear + parentFar) / 2 + v);
    case PosRef::Extent:
      return Saturate(parentNear + v);  // an extent only means something as 3rd/4th value
  }
  return Saturate(parentNear);
}

long long SizeOf(int value, int fit, long long available) {
  if (value == kSizeFill) return available > 0 ? available : 0;
  // Takes in kSizeUnset as well as kSizeFit, so a caller that wants an unset size to fill must
  // pass kSizeFill.
  if (value < 0) return fit;
  return value;
}

}  // namespace

bool ParsePosItem(std::string_view text, PosItem& out) {
  std::string_view s = TrimBlanks(text);
  if (s.empty()) return false;
  PosItem item;
  switch (s.front()) {
    case '[':
      item.ref = PosRef::PrevFar;
      s.remove_prefix(1);
      break;
    case '{':
      item.ref = PosRef::PrevNear;
      s.remove_prefix(1);
      break;
    case '|':
      item.ref = PosRef::Center;
      s.remove_prefix(1);
      break;
    case '@':
      item.ref = PosRef::Extent;
      s.remove_prefix(1);
      break;
    case '-':
      // The minus is a marker here, not a sign: "-60" is stored as Far with 60, which Resolve
      // subtracts from the far edge.
      item.ref = PosRef::Far;
      s.remove_prefix(1);
      // "-0" is the far edge; "--n" is not a thing.
      if (!s.empty() && (s.front() == '-' || s.front() == '+')) return false;
      break;
    default:
      break;
  }
  int v = 0;
  if (!ParseInt(s, v)) return false;
  item.value = v;
  out = item;
  return true;
}

bool ParsePos(std::string_view text, PosSpec& out) {
  std::string_view parts[4];
  const int n = SplitValues(text, parts, 4);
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

Rect PlaceChild(const PosSpec& pos, const PosFrame& f, int width, int height, int fitWidth, int fitHeight) {
  const Rect& p = f.parent;
  Rect r;
  if (pos.count == 0) {
    // No position: the top-left corner, sized by the size values (fill when none were given).
    r.left = Saturate(p.left);
    r.top = Saturate(p.top);
    r.right = Saturate(r.left + SizeOf(width, fitWidth, static_cast<long long>(p.right) - r.left));
    r.bottom = Saturate(r.top + SizeOf(height, fitHeight, static_cast<long long>(p.bottom) - r.top));
    return r;
  }
  r.left = Resolve(pos.items[0], p.left, p.right, f.hasPrev, f.prev.left, f.prev.right);
  r.top = Resolve(pos.items[1], p.top, p.bottom, f.hasPrev, f.prev.top, f.prev.bottom);
  if (pos.count == 4) {
    const PosItem& ri = pos.items[2];
    const PosItem& bi = pos.items[3];
    // An extent counts from the near edge resolved above, so that has to come first: in a parent
    // at 0,0, "10,5,@32,@32" ends at 42,37.
    r.right = ri.ref == PosRef::Extent ? Saturate(static_cast<long long>(r.left) + ri.value)
                                       : Resolve(ri, p.left, p.right, f.hasPrev, f.prev.left, f.prev.right);
    r.bottom = bi.ref == PosRef::Extent ? Saturate(static_cast<long long>(r.top) + bi.value)
                                        : Resolve(bi, p.top, p.bottom, f.hasPrev, f.prev.top, f.prev.bottom);
    // Crossed edges collapse onto the near one: left 50 with right 20 gives zero width at 50.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
  }
  // Filling runs from the resolved corner to the parent's far edge: left 120 in a parent ending at
  // 300 gives 180, and a corner beyond that edge gives 0.
  r.right = Saturate(r.left + SizeOf(width, fitWidth, static_cast<long long>(p.right) - r.left));
  r.bottom = Saturate(r.top + SizeOf(height, fitHeight, static_cast<long long>(p.bottom) - r.top));
  return r;
}

}  // namespace qz4
