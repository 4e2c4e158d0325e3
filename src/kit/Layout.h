#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <string_view>

#include "kit/Pos.h"

// The layout engine: how a control sits in its parent and places its own children, either
// by the position notation or stacked in a box.
namespace qz4 {

class SWindow;

enum class LayoutKind { Absolute, VBox, HBox };

// A control's layout attributes.
struct LayoutParams {
  PosSpec pos;
  int width = kSizeUnset;  // unset: fill the parent without a pos, else fit the content
  int height = kSizeUnset;
  float weight = 0.f;
  int extend[4] = {0, 0, 0, 0};  // room kept around it in a box: left, top, right, bottom
  int layoutGravity = -1;        // -1: the parent's gravity
  LayoutKind layout = LayoutKind::Absolute;
  int gravity = 0;  // 0 near, 1 centre, 2 far
  int interval = 0;
  QMargins padding;
  QMargins margin;

  // Takes one layout attribute (pos, size, width, height, weight, extend*, layout,
  // gravity, layout_gravity, interval, padding*, margin). False when `name` is not one.
  bool SetAttribute(std::string_view name, std::string_view value);
};

// "n", "h,v" or "l,t,r,b" as margins; all 0 when the text is none of these.
QMargins ParseMargins(std::string_view text);

// What the visible children of `parent` need, `widthHint` being the room there is (or -1).
QSize MeasureChildren(const SWindow& parent, int widthHint);
// Places the visible children of `parent` inside `area` and lays each one out in turn.
void PlaceChildren(SWindow& parent, const QRect& area);

}  // namespace qz4
