/*
 * Clears the upper screen and, for a score not below zero, prints it in a frame with the rating
 * bands underneath, then waits for a line of input. The printed number goes through RoundScore,
 * while the bands are compared with the score as passed in.
 */
#include "evaluation/evaluation.h"

#include <string>

#include "screen/attr.h"
#include "screen/box.h"
#include "screen/console.h"
#include "screen/cp852.h"

namespace {

struct Band {
  const char* line;  // UTF-8
  int low, high;     // lit when low <= score < high; band 1 when score = 100
};

// Each band's high is the low of the one above, so a score from 0 to 100 lights exactly one.
const Band Bands[BandCount] = {
    {"100 % ......... Vaše znalosti Pascalu jsou docela vyhovující.", 100, 100},
    {"95 % - 99 % ... Až na malé výjimky základy zvládáte.", 95, 100},
    {"80 % - 94 % ... Neškodilo by trošku si Pascal zopakovat.", 80, 95},
    {"50 % - 79 % ... Je to dosti slabé. Máte značné mezery.", 50, 80},
    {"0 % - 49 % .... Patrně s Pascalem teprve začínáte. Tak hodně štěstí.", 0, 50},
};

constexpr Rect ScoreFrame = {13, 4, 68, 6};
constexpr uint8_t ScoreFrameAttr = Attr(LightMagenta, Blue);
constexpr int ScoreTextX = 10;

constexpr uint8_t HeadingAttr = Attr(LightMagenta, Black);

bool BandHolds(const Band& band, Score score) {
  // A half-open range from 100 to 100 would be empty, hence the equality test; 100 fails the
  // second band's upper bound.
  if (band.low == band.high) return CompareScore(score, band.low) == 0;
  return CompareScore(score, band.low) >= 0 && CompareScore(score, band.high) < 0;
}

}  // namespace

bool ShowEvaluation(Score score) {
  TextAttr = ScoreAttr;
  SetWindow(UpperArea);
  ClearWindow();
  if (IsBelowZero(score)) return true;

  DrawBox(ScoreFrame, ScoreFrameAttr);
  MoveCursor(ScoreTextX, 1);
  PutText(Cp852("Vaše dosažená úspěšnost byla   "));
  PutNumber(RoundScore(score));
  PutText(" %");

  SetWindow(RatingWindow);
  TextAttr = HeadingAttr;
  PutText(Cp852("                            H O D N O C E N Í"));
  NewLine();
  NewLine();
  for (const Band& band : Bands) {
    // Set afresh on each pass, or the lit colour would run on into the bands below.
    TextAttr = BandAttr;
    if (BandHolds(band, score)) TextAttr = LitBandAttr;
    PutText(Cp852(band.line));
    NewLine();
  }
  MoveCursor(PromptX, PromptY);
  TextAttr = PromptAttr;
  PutText("Stiskni ENTER");
  NewLine();
  ReadInputLine();
  return false;
}
