// Framed boxes: every element of every screen is drawn with DrawBox.
#pragma once

#include "screen/console.h"

// Draws a single-line frame in attr at absolute screen cells (x1,y1)-(x2,y2),
// clears the interior in the caller's TextAttr (restored afterwards) and
// leaves the window at the interior with the cursor in its top-left cell.
void DrawBox(int x1, int y1, int x2, int y2, int attr);
inline void DrawBox(const Rect& frame, int attr) { DrawBox(frame.x1, frame.y1, frame.x2, frame.y2, attr); }

// Rows 1-20, columns 1-76: the area that the menu, the test run and the
// result screen clear and draw in. The title screen's footer box lies below
// it and stays visible under all of them.
constexpr Rect UpperArea = {1, 1, 76, 20};
