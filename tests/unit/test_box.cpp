/*
 * Checks what DrawBox leaves in the console's global screen, window, cursor and TextAttr, and how
 * it ends on a bad rectangle or attribute. The good cases set up that state, draw, and compare the
 * result with expected values worked out separately. The bad ones run in a child process, because
 * a range error ends the program with code 201.
 */
#include <gtest/gtest.h>

#include <string>

#include "screen/box.h"
#include "screen/console.h"
#include "tests/lib/support.h"

namespace {

// Neighbouring cells differ in letter and attribute, so a stray write outside the box shows up.
// The attribute wraps at a byte: cell 80,25 gives 265, stored as 9.
Cell Pattern(int x, int y) { return {static_cast<Char>('a' + (x + y) % 26), static_cast<uint8_t>(x * 3 + y)}; }

// Valid for frame cells only: an interior cell would get 179 too, so the caller must test for the
// frame first.
int FrameChar(int x, int y, int x1, int y1, int x2, int y2) {
  if (y == y1) return x == x1 ? 218 : x == x2 ? 191 : 196;
  if (y == y2) return x == x1 ? 192 : x == x2 ? 217 : 196;
  return 179;
}

struct BoxCase {
  const char* use;
  int x1, y1, x2, y2, attr;
  int callerAttr;
};

// Rectangles at the edges that matter; which box each screen draws is in
// the recorded screens (tests/screens).
const BoxCase Boxes[] = {
    {"one interior row", 4, 15, 15, 17, 27, 14},
    {"bottom edge on row 24", 1, 20, 19, 24, 161, 161},
    {"right edge on column 79", 61, 20, 79, 24, 207, 0},
    {"whole screen above row 25", 1, 1, 80, 24, 0x17, 0xF0},
    {"smallest, in the corner", 78, 22, 80, 24, 255, 1},
    {"frame and interior in attribute 0", 61, 20, 79, 24, 0, 0},
};

TEST(DrawBox, FrameInteriorWindowAndAttribute) {
  for (const BoxCase& b : Boxes) {
    SCOPED_TRACE(b.use);
    InitConsole();
    FillModel(Pattern);
    // Window and cursor before the call play no part.
    SetWindow(30, 10, 50, 12);
    MoveCursor(5, 2);
    TextAttr = static_cast<uint8_t>(b.callerAttr);

    DrawBox(b.x1, b.y1, b.x2, b.y2, b.attr);

    auto want = [&](int x, int y) {
      bool frame =
          (y == b.y1 || y == b.y2 || x == b.x1 || x == b.x2) && x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2;
      bool inside = x > b.x1 && x < b.x2 && y > b.y1 && y < b.y2;
      return frame    ? Cell{static_cast<Char>(FrameChar(x, y, b.x1, b.y1, b.x2, b.y2)), static_cast<uint8_t>(b.attr)}
             : inside ? Cell{' ', static_cast<uint8_t>(b.callerAttr)}
                      : Pattern(x, y);
    };
    EXPECT_EQ(ModelDifferences(want), "");
    EXPECT_EQ(TextAttr, b.callerAttr);
    // The window becomes the interior, with the cursor at its top left: box 4,15 to 15,17 gives
    // window 5,16 to 14,16 and cursor 5,16.
    EXPECT_EQ(ModelWindowAndCursor(), WindowAndCursor(b.x1 + 1, b.y1 + 1, b.x2 - 1, b.y2 - 1, b.x1 + 1, b.y1 + 1));
  }
}

TEST(DrawBox, BlankingInAttributeZeroBlacksOutAnEarlierBox) {
  InitConsole();
  TextAttr = 207;
  DrawBox(61, 20, 79, 24, 207);
  PutText("text");
  // The interior is blanked in TextAttr and the frame drawn in the attr argument, so both must be
  // 0 to black out everything.
  TextAttr = 0;
  DrawBox(61, 20, 79, 24, 0);
  for (int y = 20; y <= 24; ++y)
    for (int x = 61; x <= 79; ++x) EXPECT_EQ(Screen[y - 1][x - 1].attr, 0) << x << "," << y;
  EXPECT_EQ(Screen[24][60].attr, 7);  // row 25 untouched
}

TEST(DrawBoxDeathTest, BadRectangleOrAttributeIsARangeError) {
  struct {
    int x1, y1, x2, y2, attr;
  } cases[] = {
      {10, 5, 10, 8, 7},   // no width
      {10, 5, 9, 8, 7},    // x2 < x1
      {10, 5, 20, 5, 7},   // no height
      {10, 5, 20, 4, 7},   // y2 < y1
      {10, 5, 20, 8, 256}, // attribute beyond a byte
  };
  // If DrawBox returned, the child would reach _Exit(0) and fail the check for code 201.
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + "," + std::to_string(c.x2) + "," +
                 std::to_string(c.y2) + " attr " + std::to_string(c.attr));
    // The line, then the screen as it was: nothing of the box drawn.
    EXPECT_EXIT(
        {
          StartInProcess({}, stderr);
          DrawBox(c.x1, c.y1, c.x2, c.y2, c.attr);
          std::_Exit(0);
        },
        testing::ExitedWithCode(201),
        "^stdout Runtime error 201 at [0-9A-F]{4}:[0-9A-F]{4}\\.\nscreen 0\n(\\| {80}\\|\n){25}attr\n");
  }
}

}  // namespace
