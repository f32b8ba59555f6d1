#include "evaluation/evaluation.h"

#include <string>

#include "screen/box.h"
#include "screen/console.h"

namespace {

struct Band {
  const char* line;  // UTF-8
  int low, high;     // lit when low <= score < high; band 1 when score = 100
};

const Band kBands[5] = {
    {"100 % ......... Vaše znalosti Pascalu jsou docela vyhovující.", 100, 100},
    {"95 % - 99 % ... Až na malé výjimky základy zvládáte.", 95, 100},
    {"80 % - 94 % ... Neškodilo by trošku si Pascal zopakovat.", 80, 95},
    {"50 % - 79 % ... Je to dosti slabé. Máte značné mezery.", 50, 80},
    {"0 % - 49 % .... Patrně s Pascalem teprve začínáte. Tak hodně štěstí.", 0, 50},
};

bool BandHolds(const Band& band, Score score) {
  if (band.low == band.high) return CompareScore(score, band.low) == 0;
  return CompareScore(score, band.low) >= 0 && CompareScore(score, band.high) < 0;
}

}  // namespace

bool ShowEvaluation(Score score) {
  TextAttr = 10;
  SetWindow(1, 1, 76, 20);
  ClearWindow();
  if (IsBelowZero(score)) return true;

  DrawBox(13, 4, 68, 6, 29);
  MoveCursor(10, 1);
  PutText(Cp852("Vaše dosažená úspěšnost byla   "));
  PutText(RoundScore(score));
  PutText(" %");

  SetWindow(4, 9, 75, 22);
  TextAttr = 13;
  PutText(Cp852("                            H O D N O C E N Í"));
  NewLine();
  NewLine();
  for (const Band& band : kBands) {
    TextAttr = 11;
    if (BandHolds(band, score)) TextAttr = 14;
    PutText(Cp852(band.line));
    NewLine();
  }
  MoveCursor(30, 10);
  TextAttr = 136;
  PutText("Stiskni ENTER");
  NewLine();
  ReadInputLine();
  return false;
}
