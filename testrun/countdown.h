// The answer countdown with its 32-cell time bar.
#pragma once

#include "screen/attr.h"
#include "screen/console.h"

// The step pause is limit x StepMsPerLimit ms, the limit held at LimitMax
// so that the pause stays within 0..32767 ms.
constexpr int StepMsPerLimit = 4;
constexpr int LimitMax = 8191;
constexpr int BarCells = 32;  // one cell goes per step

constexpr Rect CountdownFrame = {20, 15, 60, 17};
constexpr uint8_t CountdownAttr = Attr(Yellow, Blue);  // frame, text and bar
constexpr uint8_t BarWarningAttr = Attr(LightRed, Blue);
constexpr uint8_t BarEatenAttr = Attr(Blue, Blue);
// The bar follows "Limit:" in the box; its last cells, eaten last, warn.
constexpr int BarFirstX = 7;
constexpr int BarWarningCells = 6;

// Counts down with a step pause of limit x 4 ms; returns 'A'-'D' or 'K'
// (upper-cased) as soon as one is read, or ' ' when the time has run out.
Char AskAnswer(int limit);
