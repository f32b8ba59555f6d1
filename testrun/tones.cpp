#include "testrun/tones.h"

#include "screen/box.h"
#include "screen/console.h"
#include "screen/runerror.h"

bool SoundOn;

// The tone ends by itself when its time is up, so a pause stretched by a
// blocked write cannot stretch it.
void PlayTone(unsigned hz, unsigned units) {
  auto ms = Narrow<uint16_t>(units * 50);
  if (SoundOn) StartTone(hz, ms);
  Pause(ms);
}

namespace {

struct Indicator {
  int x1, x2;
  int shownAttr;
  const char* text;  // UTF-8
  int textX;
  int firstTone, toneStep;
};

void ShowIndicator(const Indicator& ind, bool on) {
  int a = (on ? 1 : 0) * ind.shownAttr;
  TextAttr = static_cast<uint8_t>(a);
  DrawBox(ind.x1, 20, ind.x2, 24, a);
  MoveCursor(ind.textX, 2);
  PutText(Cp852(ind.text));
  if (!on) return;
  for (int m = 0; m < 6; ++m) PlayTone(ind.firstTone + m * ind.toneStep, 1);
}

}  // namespace

void ShowCorrect(bool on) { ShowIndicator({1, 19, 161, "S p r á v n ě", 3, 2500, 500}, on); }

void ShowWrong(bool on) { ShowIndicator({61, 79, 207, "Š p a t n ě", 4, 5000, -500}, on); }
