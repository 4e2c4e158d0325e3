/*
 * Pins down the position notation and the small attribute parsers. A text is parsed into a
 * PosSpec, and PlaceChild turns that, together with the parent, the previous sibling and the size
 * values, into a rectangle. The tables cover ordinary placement, defaults without a position,
 * malformed text and numbers near the integer limits. The parsers share one rule that the tests
 * rely on: a failure is reported by the return value.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kit/Attr.h"
#include "kit/Pos.h"

namespace qz4 {
namespace {

// Parent 0..400 × 0..300; the previous sibling sits at 10,20 - 110,70.
constexpr Rect kParent{0, 0, 400, 300};
constexpr Rect kPrev{10, 20, 110, 70};

// One placement: the notation, the size attributes and the measured content go in, and the
// rectangle is given as left, top, right, bottom.
struct PosCase {
  const char* pos;
  int width, height;  // size values
  // Used when a size is kSizeFit: "-38,0" with a fit of 38 by 25 starts at 400 - 38 = 362 and ends
  // at 400, 25.
  int fitW, fitH;     // what the content measures
  bool hasPrev;
  Rect expected;
};

TEST(Pos, PlacesChildrenByTheNotation) {
  // Worked rows: "6,[9,-6,-2" puts the top 9 below the sibling's bottom, 70 + 9 = 79, and the
  // right and bottom edges at 400 - 6 = 394 and 300 - 2 = 298. "|-50,|-20,|50,|20" counts from the
  // centre 200, 150. With two values the pair is the top left corner even when counted from the
  // far side: "-100,10" at width 89 spans 300 to 389.
  const PosCase cases[] = {
      // four values
      {"5,3,-5,-7", kSizeUnset, kSizeUnset, 0, 0, false, {5, 3, 395, 293}},
      {"0,0,-0,-0", kSizeUnset, kSizeUnset, 0, 0, false, {0, 0, 400, 300}},
      {"0,0,-0,54", kSizeUnset, kSizeUnset, 0, 0, false, {0, 0, 400, 54}},
      {"15,0,-15,@3", kSizeUnset, kSizeUnset, 0, 0, false, {15, 0, 385, 3}},
      {"8,0,@32,@32", kSizeUnset, kSizeUnset, 0, 0, false, {8, 0, 40, 32}},
      {"6,[9,-6,-2", kSizeUnset, kSizeUnset, 0, 0, true, {6, 79, 394, 298}},
      {"0,[0,-0,-0", kSizeUnset, kSizeUnset, 0, 0, true, {0, 70, 400, 300}},
      {"0,-60,-0,-0", kSizeUnset, kSizeUnset, 0, 0, false, {0, 240, 400, 300}},
      {"|-50,|-20,|50,|20", kSizeUnset, kSizeUnset, 0, 0, false, {150, 130, 250, 170}},
      {"0,39,@101,@16", kSizeUnset, kSizeUnset, 0, 0, false, {0, 39, 101, 55}},
      // a right edge left of the left one collapses to nothing
      {"300,0,-200,10", kSizeUnset, kSizeUnset, 0, 0, false, {300, 0, 300, 10}},
      // two values with a size
      {"-38,0", kSizeFit, kSizeFit, 38, 25, false, {362, 0, 400, 25}},
      {"-100,10", 89, 41, 0, 0, false, {300, 10, 389, 51}},
      {"48,13", 250, 14, 0, 0, false, {48, 13, 298, 27}},
      {"[5,0", 320, kSizeFit, 0, 30, true, {115, 0, 435, 30}},
      {"[5,0", 320, kSizeFit, 0, 30, false, {5, 0, 325, 30}},  // no previous sibling: the parent's edge
      {"[-27,{0", 101, 47, 0, 0, true, {83, 20, 184, 67}},     // overlapping neighbour, level with it
      {" 0,[0", 101, 47, 0, 0, true, {0, 70, 101, 117}},       // a new row
      {"0,[0", kSizeFill, 20, 0, 0, true, {0, 70, 400, 90}},   // spacer: full width
      {"|0,5", 40, 10, 0, 0, false, {200, 5, 240, 15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pos);
    PosSpec parsed;
    ASSERT_TRUE(ParsePos(c.pos, parsed));
    // kPrev is passed even when hasPrev is false, so the "[5,0" row that expects a left edge of 5
    // and not 115 also proves that the flag decides.
    PosFrame frame{kParent, c.hasPrev, kPrev};
    EXPECT_EQ(PlaceChild(parsed, frame, c.width, c.height, c.fitW, c.fitH), c.expected);
  }
}

TEST(Pos, WithoutPosFillsOrTakesTheSize) {
  // A default PosSpec stands for a child without a position: it starts at the parent's top left
  // corner.
  const PosSpec none;
  const PosFrame frame{kParent, false, {}};
  EXPECT_EQ(PlaceChild(none, frame, kSizeFill, kSizeFill, 0, 0), (Rect{0, 0, 400, 300}));
  // The two directions are independent: the width is the given 30, the height the measured 12.
  EXPECT_EQ(PlaceChild(none, frame, 30, kSizeFit, 0, 12), (Rect{0, 0, 30, 12}));
}

// A leading minus selects the far edge and is not part of the value, so "-12" gives 12 and "-0"
// differs from "0". After a bracket, brace or bar it is an ordinary sign: "[-27" gives -27.
TEST(Pos, ParsesItemsAndRejectsMalformedText) {
  struct ItemCase {
    const char* text;
    bool ok;
    PosRef ref;
    int value;
  };
  const ItemCase items[] = {
      {"12", true, PosRef::Near, 12},    {"-12", true, PosRef::Far, 12},       {"-0", true, PosRef::Far, 0},
      {"[9", true, PosRef::PrevFar, 9},  {"[-27", true, PosRef::PrevFar, -27}, {"{0", true, PosRef::PrevNear, 0},
      {"|-5", true, PosRef::Center, -5}, {"@32", true, PosRef::Extent, 32},    {" 7 ", true, PosRef::Near, 7},
      {"", false, PosRef::Near, 0},      {"x", false, PosRef::Near, 0},        {"--1", false, PosRef::Near, 0},
      {"[", false, PosRef::Near, 0},     {"5px", false, PosRef::Near, 0},
  };
  for (const auto& c : items) {
    SCOPED_TRACE(c.text);
    PosItem item;
    ASSERT_EQ(ParsePosItem(c.text, item), c.ok);
    // For rejected texts the ref and value columns are only fillers and are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(item.ref, c.ref);
    EXPECT_EQ(item.value, c.value);
  }
  PosSpec parsed;
  EXPECT_FALSE(ParsePos("1,2,3", parsed));      // three values
  EXPECT_FALSE(ParsePos("1,2,3,4,5", parsed));  // five
  EXPECT_FALSE(ParsePos("@1,2", parsed));       // an extent needs an edge to start from
  EXPECT_EQ(parsed.count, 0);                   // untouched by failures
}

// Coordinates are held within plus and minus kCoordLimit. In the row
// "|2147483647,0,-2147483647,-0" the left edge stops at the upper limit, the right edge would lie
// left of it, and the width collapses to nothing, giving kCoordLimit for both.
TEST(Pos, HugeNumbersSaturateInsteadOfOverflowing) {
  // A parent just 5 units wide and high at the very limit: a child of huge width starts at
  // kCoordLimit - 5 and must still end at kCoordLimit.
  const Rect farAway{kCoordLimit - 5, kCoordLimit - 5, kCoordLimit, kCoordLimit};
  const struct {
    const char* pos;
    Rect parent;
    bool hasPrev;
    int width, height;
    Rect expected;
  } cases[] = {
      {"2147483647,2147483647,@2147483647,@2147483647",
       kParent,
       false,
       0,
       0,
       {kCoordLimit, kCoordLimit, kCoordLimit, kCoordLimit}},
      {"-2147483647,-2147483647",
       kParent,
       false,
       10,
       10,
       {-kCoordLimit, -kCoordLimit, -kCoordLimit + 10, -kCoordLimit + 10}},
      {"[2147483647,{2147483647",
       kParent,
       true,
       2147483647,
       2147483647,
       {kCoordLimit, kCoordLimit, kCoordLimit, kCoordLimit}},
      {"|2147483647,0,-2147483647,-0", kParent, false, 0, 0, {kCoordLimit, 0, kCoordLimit, 300}},
      {"0,0", farAway, false, 2147483647, kSizeFill, {kCoordLimit - 5, kCoordLimit - 5, kCoordLimit, kCoordLimit}},
      {"[-2147483647,0", kParent, true, 5, 5, {-kCoordLimit, 0, -kCoordLimit + 5, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pos);
    PosSpec pos;
    ASSERT_TRUE(ParsePos(c.pos, pos));
    // The sibling sits at the upper limit, so adding a positive offset to its edges would go
    // beyond it, while a huge negative one must end at the lower limit.
    const Rect prev{kCoordLimit, kCoordLimit, kCoordLimit, kCoordLimit};
    EXPECT_EQ(PlaceChild(pos, PosFrame{c.parent, c.hasPrev, c.hasPrev ? prev : Rect{}}, c.width, c.height, 0, 0),
              c.expected);
  }
  // Beyond the integer range a number is refused, not wrapped.
  PosItem item;
  // One more than the largest 32-bit signed integer; the cases above show that the largest itself
  // is accepted and then limited during placement.
  EXPECT_FALSE(ParsePosItem("2147483648", item));
  EXPECT_FALSE(ParsePosItem("-99999999999", item));
}

TEST(Attr, OneIntegerAndOneBooleanRule) {
  // Decimal and 0x numbers are accepted with one sign and blanks around them; the whole text must
  // be used up, so "12px" and "1 2" fail. The smallest integer is written as -2147483647 - 1
  // because 2147483648 alone does not fit an int.
  const struct {
    const char* text;
    bool ok;
    int value;
  } ints[] = {
      {"12", true, 12},
      {"-3", true, -3},
      {"+4", true, 4},
      {" 7\t", true, 7},
      {"0x25", true, 0x25},
      {"0X1f", true, 0x1f},
      {"-0x10", true, -16},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"", false, 0},
      {"12px", false, 0},
      {"--1", false, 0},
      {"+-1", false, 0},
      {"0x", false, 0},
      {"1 2", false, 0},
      {"x", false, 0},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.text);
    // A value that no row contains, so a parser that wrote to its output before failing would be
    // noticed.
    int v = -99;
    EXPECT_EQ(ParseInt(c.text, v), c.ok);
    EXPECT_EQ(v, c.ok ? c.value : -99);  // untouched on failure
    EXPECT_EQ(ToInt(c.text, -99), c.ok ? c.value : -99);
  }
  for (const char* yes : {"1", "true", "TRUE", "yes", " Yes "}) EXPECT_TRUE(ParseBool(yes)) << yes;
  // Whatever is not a known yes counts as false, including "2" and "on".
  for (const char* no : {"0", "false", "", "2", "no", "on"}) EXPECT_FALSE(ParseBool(no)) << no;

  int a = 1, b = 2, q[4] = {9, 9, 9, 9};
  EXPECT_TRUE(ParseIntPair(" 3, -4 ", a, b));
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, -4);
  EXPECT_FALSE(ParseIntPair("3", a, b));
  EXPECT_FALSE(ParseIntPair("3,4,5", a, b));
  // One value fills all four places, two values repeat as a pair: "1,2" gives 1, 2, 1, 2. Three
  // are refused and leave the array as it was, which the last check shows.
  EXPECT_TRUE(ParseQuad("5", q));
  EXPECT_EQ((std::vector<int>(q, q + 4)), (std::vector<int>{5, 5, 5, 5}));
  EXPECT_TRUE(ParseQuad("1,2", q));
  EXPECT_EQ((std::vector<int>(q, q + 4)), (std::vector<int>{1, 2, 1, 2}));
  EXPECT_FALSE(ParseQuad("1,2,3", q));
  EXPECT_EQ((std::vector<int>(q, q + 4)), (std::vector<int>{1, 2, 1, 2}));
}

}  // namespace
}  // namespace qz4
