// Framed boxes: every element of every screen is drawn with DrawBox.
#pragma once

// Draws a single-line frame in attr at absolute screen cells (x1,y1)-(x2,y2),
// clears the interior in the caller's TextAttr (restored afterwards) and
// leaves the window at the interior with the cursor in its top-left cell.
void DrawBox(int x1, int y1, int x2, int y2, int attr);
