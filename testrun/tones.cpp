#include "testrun/tones.h"

#include "screen/attr.h"
#include "screen/box.h"
#include "screen/checked.h"
#include "screen/console.h"
#include "screen/cp852.h"

bool SoundOn;

// The tone ends by itself when its time is up, so a pause stretched by a
// blocked write cannot stretch it.
void PlayTone(unsigned hz, unsigned units) {
  auto ms = Narrow<uint16_t>(units * ToneUnitMs);
  if (SoundOn) StartTone(hz, ms);
  Pause(ms);
}

namespace {

struct Indicator {
  Rect frame;
  uint8_t shownAttr;  // blanked in black on black
  const char* text;   // UTF-8
  int textX;          // on the middle row of the box
  int firstTone, toneStep;
};

constexpr int ToneRunLength = 6;

const Indicator CorrectIndicator = {
    {1, 20, 19, 24}, Attr(Blue, Green, Blinking), "S p r á v n ě", 3, 2500, 500};
const Indicator WrongIndicator = {
    {61, 20, 79, 24}, Attr(White, Red, Blinking), "Š p a t n ě", 4, 5000, -500};

void ShowIndicator(const Indicator& ind, bool on) {
  uint8_t a = on ? ind.shownAttr : Attr(Black, Black);
  TextAttr = a;
  DrawBox(ind.frame, a);
  MoveCursor(ind.textX, 2);
  PutText(Cp852(ind.text));
  if (!on) return;
  for (int m = 0; m < ToneRunLength; ++m) PlayTone(ind.firstTone + m * ind.toneStep, 1);
}

}  // namespace

void ShowCorrect(bool on) { ShowIndicator(CorrectIndicator, on); }

void ShowWrong(bool on) { ShowIndicator(WrongIndicator, on); }
