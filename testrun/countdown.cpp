#include "testrun/countdown.h"

#include <algorithm>

#include "screen/box.h"
#include "testrun/tones.h"

namespace {

Char UpCase(Char c) { return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 32) : c; }

}  // namespace

Char AskAnswer(int limit) {
  // The step pause must stay within 0..32767 ms.
  limit = std::clamp(limit, 0, 8191);

  DrawBox(20, 15, 60, 17, 30);
  PutText("Limit:");
  for (int column = 38; column >= 7; --column) {
    if (column == 12) TextAttr = 28;
    MoveCursor(column, 1);
    PutText(Char{176});
  }

  const unsigned stepPause = static_cast<unsigned>(limit) * 4;
  TextAttr = 17;
  int n = 33;
  for (;;) {
    Pause(stepPause);
    MoveCursor(n + 5, 1);
    PutText(' ');
    PlayTone(6000 / n - 150, 1);
    --n;
    Char key;
    if (n == 1) {
      key = ' ';
    } else if (!KeyWaiting()) {
      continue;
    } else {
      key = UpCase(ReadKeyCode());
    }
    if (key == 'Z') SoundOn = !SoundOn;
    if (key == 'A' || key == 'B' || key == 'C' || key == 'D' || key == 'K' || n == 1) return key;
  }
}
