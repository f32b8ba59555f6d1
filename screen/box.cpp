#include "screen/box.h"

#include <cstdint>

#include "screen/checked.h"
#include "screen/console.h"

namespace {

// Code page 852's single-line box drawing characters.
constexpr Char FrameTopLeft = 218;      // ┌
constexpr Char FrameTopRight = 191;     // ┐
constexpr Char FrameBottomLeft = 192;   // └
constexpr Char FrameBottomRight = 217;  // ┘
constexpr Char FrameHorizontal = 196;   // ─
constexpr Char FrameVertical = 179;     // │

}  // namespace

void DrawBox(int x1, int y1, int x2, int y2, int attr) {
  auto w = Narrow<uint8_t>(Sub(x2, x1));
  auto h = Narrow<uint8_t>(Sub(y2, y1));
  auto edge = Narrow<uint8_t>(w - 1);
  auto sides = Narrow<uint8_t>(h - 1);
  uint8_t saved = TextAttr;
  TextAttr = Narrow<uint8_t>(attr);

  // One row taller than the frame, so the bottom-right corner wraps the
  // cursor into the spare row instead of scrolling the frame.
  SetWindow(x1, y1, x2, y2 + 1);
  PutText(FrameTopLeft);
  for (int i = 0; i < edge; ++i) PutText(FrameHorizontal);
  PutText(FrameTopRight);
  for (int j = 1; j <= sides; ++j) {
    MoveCursor(1, j + 1);
    PutText(FrameVertical);
    MoveCursor(w + 1, j + 1);
    PutText(FrameVertical);
  }
  MoveCursor(1, h + 1);
  PutText(FrameBottomLeft);
  for (int i = 0; i < edge; ++i) PutText(FrameHorizontal);
  PutText(FrameBottomRight);

  TextAttr = saved;
  SetWindow(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  ClearWindow();
}
