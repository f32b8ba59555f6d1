/*
 * Draws the time bar, then repeats one step: pause, blank the rightmost remaining cell, beep, and
 * look for a key. An answer key or the last cell ends the loop.
 */
#include "testrun/countdown.h"

#include <algorithm>

#include "screen/attr.h"
#include "screen/box.h"
#include "testrun/tones.h"

namespace {

constexpr Char BarGlyph = 176;  // ░

// The beep of a step while stepsLeft cells remain: rising from 31 Hz at
// the first step to 2850 Hz at the last.
constexpr int StepToneScaleHz = 6000, StepToneOffsetHz = 150;
unsigned StepToneHz(int stepsLeft) { return StepToneScaleHz / (stepsLeft + 1) - StepToneOffsetHz; }

Char UpCase(Char c) { return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c; }

}  // namespace

Char AskAnswer(int limit) {
  limit = std::clamp(limit, 0, LimitMax);

  DrawBox(CountdownFrame, CountdownAttr);
  PutText("Limit:");
  for (int x = BarFirstX + BarCells - 1; x >= BarFirstX; --x) {
    // Drawing runs right to left, so the switch at column 12 colours columns 12 to 7, the cells
    // eaten last.
    if (x == BarFirstX + BarWarningCells - 1) TextAttr = BarWarningAttr;
    MoveCursor(x, 1);
    PutText(BarGlyph);
  }

  // A limit of 50 gives 200 ms a step, 6.4 s of pauses over 32 steps.
  const unsigned stepPause = static_cast<unsigned>(limit) * StepMsPerLimit;
  TextAttr = BarEatenAttr;
  for (int stepsLeft = BarCells;;) {
    Pause(stepPause);
    MoveCursor(BarFirstX + stepsLeft - 1, 1);
    PutText(' ');
    PlayTone(StepToneHz(stepsLeft), 1);
    --stepsLeft;
    Char key;
    if (stepsLeft == 0) {
      // Time running out wins over a key typed during the last step, which stays unread.
      key = ' ';
    } else if (!KeyWaiting()) {
      continue;
    } else {
      key = UpCase(ReadKeyCode());
    }
    if (key == 'Z') SoundOn = !SoundOn;
    if (key == 'A' || key == 'B' || key == 'C' || key == 'D' || key == 'K' || stepsLeft == 0) return key;
  }
}
