// One test run over all questions of QuestionFile.
#pragma once

#include <cstdint>

#include "screen/attr.h"
#include "screen/console.h"
#include "testrun/score.h"

// The menu's last item, which ends the program instead of running a test.
constexpr uint8_t LevelEnd = 5;

// The question area's frame; its interior holds one question at a time.
constexpr Rect QuestionFrame = {4, 1, 75, 13};
constexpr uint8_t QuestionAreaAttr = Attr(Yellow, Blue);

// The two one-row counter boxes, right answers left, wrong ones right.
constexpr int RightCounterX = 4, WrongCounterX = 64, CounterCells = 12;  // frame included
constexpr int CounterTop = 15, CounterBottom = 17;

// Level 1-4 runs a test and returns its score; 5 or more returns the end of
// the program marker without touching the file.
Score RunTest(uint8_t Level);
