/*
 * Turns layout attributes into numbers and uses them to measure and position the children of a
 * window. Attributes are parsed into LayoutParams first; the measuring and placing code then reads
 * those parameters and does not change them. Measuring asks the children for their content sizes
 * and adds them up, while placing works from the outside in: a child gets its rectangle, then lays
 * out its own children. Rows and columns share out the space along one axis, and absolute layout
 * resolves each child against the parent and the visible sibling before it. Hidden children take
 * no space in either pass.
 */
#include "kit/Layout.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/Log.h"
#include "kit/Attr.h"
#include "kit/Window.h"

namespace qz4 {

namespace {

// One scale serves both axes: 0 is left or top, 1 the middle, 2 right or bottom. An unknown word
// gives 0.
int Gravity(std::string_view s) {
  if (s == "center" || s == "middle") return 1;
  if (s == "right" || s == "bottom") return 2;
  return 0;
}

int ChildSizeValue(const SWindow* c, bool vertical, int fill, int avail) {
  const int v = vertical ? c->Layout().height : c->Layout().width;
  if (v >= 0) return v;
  if (v == kSizeFill) return std::max(0, fill);
  const QSize fit = c->MeasureContent(vertical ? -1 : avail);
  return vertical ? fit.height() : fit.width();
}

// Works in two passes, because a weighted child's share is known only after the fixed sizes,
// extends and intervals of all visible children have been summed.
void LayoutBox(SWindow& parent, const QRect& area, bool vertical) {
  const LayoutParams& own = parent.Layout();
  std::vector<SWindow*> kids;
  for (SWindow* c : parent.Children())
    if (!c->isHidden()) kids.push_back(c);
  const int avail = vertical ? area.height() : area.width();
  const int crossAvail = vertical ? area.width() : area.height();
  std::vector<int> along(kids.size(), 0);
  std::vector<float> weight(kids.size(), 0.f);
  int fixed = own.interval * std::max(0, static_cast<int>(kids.size()) - 1);
  float totalWeight = 0;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    SWindow* c = kids[i];
    const int v = vertical ? c->Layout().height : c->Layout().width;
    // Extends along the axis are reserved before the weight test, so weighted children keep theirs
    // too.
    fixed += vertical ? c->Layout().extend[1] + c->Layout().extend[3] : c->Layout().extend[0] + c->Layout().extend[2];
    // A positive weight overrides the child's own size on this axis: weight 2 with height 40
    // ignores the 40. A fill size without a weight counts as weight 1.
    weight[i] = c->Layout().weight > 0 ? c->Layout().weight : (v == kSizeFill ? 1.f : 0.f);
    if (weight[i] > 0) {
      totalWeight += weight[i];
      continue;
    }
    along[i] = ChildSizeValue(c, vertical, avail, crossAvail);
    fixed += along[i];
  }
  // When the fixed parts exceed the area, weighted children shrink to 0 and the others run past
  // the far edge.
  const int free = std::max(0, avail - fixed);
  int pos = vertical ? area.top() : area.left();
  for (std::size_t i = 0; i < kids.size(); ++i) {
    SWindow* c = kids[i];
    // Shares are rounded down: 100 free pixels with weights 1 and 2 give 33 and 66, and the last
    // pixel stays empty at the end. The division is reached only with a positive weight, so the
    // total is not zero.
    if (weight[i] > 0) along[i] = static_cast<int>(free * weight[i] / totalWeight);
    const int nearExt = vertical ? c->Layout().extend[1] : c->Layout().extend[0];
    const int farExt = vertical ? c->Layout().extend[3] : c->Layout().extend[2];
    const int crossNear = vertical ? c->Layout().extend[0] : c->Layout().extend[1];
    const int crossFar = vertical ? c->Layout().extend[2] : c->Layout().extend[3];
    const int crossRoom = crossAvail - crossNear - crossFar;
    const int crossValue = vertical ? c->Layout().width : c->Layout().height;
    int cross = 0;
    if (crossValue >= 0)
      cross = crossValue;
    else if (crossValue == kSizeFill)
      cross = crossRoom;
    else {
      const QSize fit = c->MeasureContent(vertical ? crossRoom : -1);
      cross = vertical ? fit.width() : fit.height();
    }
    // A negative layoutGravity means the child set none and follows the parent's gravity.
    const int g = c->Layout().layoutGravity >= 0 ? c->Layout().layoutGravity : own.gravity;
    int crossPos = (vertical ? area.left() : area.top()) + crossNear;
    // A child larger than the room gets a negative offset: 70 in a room of 50, centred, starts 10
    // before the near edge.
    if (g == 1)
      crossPos += (crossRoom - cross) / 2;
    else if (g == 2)
      crossPos += crossRoom - cross;
    pos += nearExt;
    const QRect r = vertical ? QRect(crossPos, pos, cross, along[i]) : QRect(pos, crossPos, along[i], cross);
    c->setGeometry(r);
    c->LayoutChildren();
    pos += along[i] + farExt + own.interval;
  }
}

}  // namespace

QMargins ParseMargins(std::string_view text) {
  int q[4] = {0, 0, 0, 0};
  ParseQuad(text, q);
  return QMargins(q[0], q[1], q[2], q[3]);
}

// Returns true for a known name even when its value cannot be read, and false only for a name that
// is not a layout attribute.
bool LayoutParams::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "pos") {
    // Parsed into a local so that an unreadable value leaves the earlier pos in place.
    PosSpec parsed;
    if (ParsePos(value, parsed))
      pos = parsed;
    else
      QZ4_LOG("pos \"%.*s\" cannot be read", static_cast<int>(value.size()), value.data());
  } else if (name == "size") {
    int w = 0, h = 0;
    if (ParseIntPair(value, w, h)) {
      width = w;
      height = h;
    }
  } else if (name == "width") {
    if (int n = 0; ParseInt(value, n)) width = n;
  } else if (name == "height") {
    if (int n = 0; ParseInt(value, n)) height = n;
  } else if (name == "weight") {
    // The copy gives strtof the terminating null that a string_view lacks. Text that is not a
    // number and negative values both end up as 0, which means no weight.
    weight = std::max(0.f, std::strtof(std::string(value).c_str(), nullptr));
  } else if (name == "extend") {
    const QMargins m = ParseMargins(value);
    extend[0] = m.left(), extend[1] = m.top(), extend[2] = m.right(), extend[3] = m.bottom();
  } else if (name == "extend_left") {
    ParseInt(value, extend[0]);
  } else if (name == "extend_top") {
    ParseInt(value, extend[1]);
  } else if (name == "extend_right") {
    ParseInt(value, extend[2]);
  } else if (name == "extend_bottom") {
    ParseInt(value, extend[3]);
  } else if (name == "layout_gravity") {
    layoutGravity = Gravity(value);
  } else if (name == "layout") {
    layout = value == "vbox" ? LayoutKind::VBox : value == "hbox" ? LayoutKind::HBox : LayoutKind::Absolute;
  } else if (name == "gravity") {
    gravity = Gravity(value);
  } else if (name == "interval") {
    ParseInt(value, interval);
  } else if (name == "padding") {
    padding = ParseMargins(value);
  } else if (name == "padding_left") {
    if (int n = 0; ParseInt(value, n)) padding.setLeft(n);
  } else if (name == "padding_top") {
    if (int n = 0; ParseInt(value, n)) padding.setTop(n);
  } else if (name == "padding_right") {
    if (int n = 0; ParseInt(value, n)) padding.setRight(n);
  } else if (name == "padding_bottom") {
    if (int n = 0; ParseInt(value, n)) padding.setBottom(n);
  } else if (name == "margin") {
    margin = ParseMargins(value);
  } else {
    return false;
  }
  return true;
}

QSize MeasureChildren(const SWindow& parent, int widthHint) {
  const LayoutParams& own = parent.Layout();
  int w = 0, h = 0;
  const auto kids = parent.Children();
  if (own.layout == LayoutKind::Absolute) {
    PosFrame f;
    // The height is still to be found, so the frame has none; a negative hint counts as width 0.
    f.parent = Rect{0, 0, std::max(0, widthHint), 0};
    for (SWindow* c : kids) {
      if (c->isHidden()) continue;
      const QSize fit = (c->Layout().width < 0 || c->Layout().height < 0) ? c->MeasureContent(widthHint) : QSize();
      const int cw = c->Layout().width == kSizeUnset ? kSizeFit : c->Layout().width;
      const int ch = c->Layout().height == kSizeUnset ? kSizeFit : c->Layout().height;
      const Rect r = PlaceChild(c->Layout().pos, f, cw, ch, fit.width(), fit.height());
      w = std::max(w, r.right);
      h = std::max(h, r.bottom);
      f.hasPrev = true;
      // A hidden child never becomes the previous one, so positions relative to a sibling refer to
      // the last visible child.
      f.prev = r;
    }
    return {w, h};
  }
  const bool vertical = own.layout == LayoutKind::VBox;
  int count = 0;
  for (SWindow* c : kids) {
    if (c->isHidden()) continue;
    // A column passes its width on to each child; in a row the single widths are not known yet, so
    // there is no hint.
    const int cross = vertical ? widthHint : -1;
    const QSize fit = c->MeasureContent(cross);
    const int cw = c->Layout().width >= 0 ? c->Layout().width : fit.width();
    const int ch = c->Layout().height >= 0 ? c->Layout().height : fit.height();
    const int ew = c->Layout().extend[0] + c->Layout().extend[2], eh = c->Layout().extend[1] + c->Layout().extend[3];
    if (vertical) {
      w = std::max(w, cw + ew);
      h += ch + eh;
    } else {
      w += cw + ew;
      h = std::max(h, ch + eh);
    }
    ++count;
  }
  // Intervals lie only between visible children: a column of heights 30 and 20 with interval 5
  // measures 55.
  if (count > 1) (vertical ? h : w) += own.interval * (count - 1);
  return {w, h};
}

void PlaceChildren(SWindow& parent, const QRect& area) {
  const LayoutParams& own = parent.Layout();
  if (own.layout != LayoutKind::Absolute) {
    LayoutBox(parent, area, own.layout == LayoutKind::VBox);
    return;
  }
  PosFrame f;
  // Right and bottom are one past the last pixel, so they are computed rather than taken from
  // QRect::right(): left 10 and width 100 give 110, not 109.
  f.parent = Rect{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
  for (SWindow* c : parent.Children()) {
    if (c->isHidden()) continue;
    int cw = c->Layout().width, ch = c->Layout().height;
    // No size given: fill without a pos, fit with a two-value pos.
    if (cw == kSizeUnset) cw = c->Layout().pos.count == 0 ? kSizeFill : kSizeFit;
    if (ch == kSizeUnset) ch = c->Layout().pos.count == 0 ? kSizeFill : kSizeFit;
    QSize fit;
    // Content is measured only when a fit size needs it; a four-value pos skips this.
    if (c->Layout().pos.count != 4 && (cw == kSizeFit || ch == kSizeFit)) {
      const int hint = cw >= 0 ? cw : (f.parent.right - f.parent.left);
      fit = c->MeasureContent(hint);
    }
    const Rect r = PlaceChild(c->Layout().pos, f, cw, ch, fit.width(), fit.height());
    c->setGeometry(r.left, r.top, r.Width(), r.Height());
    c->LayoutChildren();
    f.hasPrev = true;
    f.prev = r;
  }
}

}  // namespace qz4
