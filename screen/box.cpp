#include "screen/box.h"

#include <cstdint>

#include "screen/console.h"
#include "screen/runerror.h"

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
  PutText(Char{218});
  for (int i = 0; i < edge; ++i) PutText(Char{196});
  PutText(Char{191});
  for (int j = 1; j <= sides; ++j) {
    MoveCursor(1, j + 1);
    PutText(Char{179});
    MoveCursor(w + 1, j + 1);
    PutText(Char{179});
  }
  MoveCursor(1, h + 1);
  PutText(Char{192});
  for (int i = 0; i < edge; ++i) PutText(Char{196});
  PutText(Char{217});

  TextAttr = saved;
  SetWindow(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  ClearWindow();
}
