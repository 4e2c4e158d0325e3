#pragma once

#include <string_view>

#include "kit/Attr.h"

// The position notation of layouts. A coordinate is one of:
//   "n"   from the parent's near edge (left or top)
//   "-n"  from the parent's far edge; "-0" is the far edge itself
//   "[n"  from the previous sibling's far edge (right or bottom)
//   "{n"  from the previous sibling's near edge (left or top)
//   "|n"  from the parent's centre
//   "@n"  (third and fourth value only) an extent of n pixels
namespace qz4 {

enum class PosRef { Near, Far, PrevFar, PrevNear, Center, Extent };

struct PosItem {
  PosRef ref = PosRef::Near;
  int value = 0;
};

// "pos" holds two values (top-left corner) or four (left, top, right, bottom).
struct PosSpec {
  int count = 0;  // 0 = no pos given
  PosItem items[4];
};

// Size values: >= 0 fixed pixels, -1 fit the content, -2 fill the parent.
inline constexpr int kSizeFit = -1;
inline constexpr int kSizeFill = -2;
// No size attribute: fill the parent when there is no pos either, else fit the content.
inline constexpr int kSizeUnset = -3;

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

bool ParsePosItem(std::string_view text, PosItem& out);
// Accepts exactly two or four comma-separated values; false (and `out` untouched) otherwise.
bool ParsePos(std::string_view text, PosSpec& out);

// What a child is placed against: its parent's area and, when it has one, the rectangle
// of the previous sibling.
struct PosFrame {
  Rect parent;
  bool hasPrev = false;
  Rect prev;
};

// Every coordinate and size a placement yields lies within this many pixels of 0: layout
// numbers far out of range saturate instead of overflowing.
inline constexpr int kCoordLimit = 1 << 24;

// Places a child. `width`/`height` are the size values (fixed, kSizeFit, kSizeFill);
// `fitWidth`/`fitHeight` are what the content measures, used for kSizeFit. A four-value
// pos decides the size itself; a two-value pos or none takes the size values.
Rect PlaceChild(const PosSpec& pos, const PosFrame& frame, int width, int height, int fitWidth, int fitHeight);

}  // namespace qz4
