#include "app/title.h"

#include <string_view>

#include "screen/attr.h"
#include "screen/box.h"
#include "screen/console.h"
#include "screen/cp852.h"

namespace {

// The title word, by letter: the first six run down the left, the last four
// down the right.
constexpr std::string_view TitleText = "QUORVANDEL";
constexpr int LeftLetters = 6, RightLetters = 4;
constexpr int LeftColumn = 5, LeftTopRow = 10;    // on every other row
constexpr int RightColumn = 75, RightTopRow = 12;

constexpr Rect TitleWindow = {1, 1, 75, 25};
constexpr Rect FooterFrame = {21, 22, 59, 24};
constexpr Rect TopFrame = {11, 1, 69, 5};

constexpr uint8_t TitleAttr = Attr(LightGreen, Black);  // letters and hint
constexpr uint8_t FrameAttr = Attr(White, Blue);        // both boxes
constexpr uint8_t CreditAttr = Attr(Yellow, Black);
constexpr int CreditX = 4, HintX = 7, HintY = 2;  // in their boxes

}  // namespace

void DrawTitleScreen() {
  static const std::string credit = Cp852("Test znalostí Pascalu, verze 1.0");
  static const std::string hint = Cp852("Obtížnost se projeví na čase určeném na odpověď");

  SetWindow(TitleWindow);
  TextAttr = Attr(Black, Black);
  ClearWindow();
  TextAttr = TitleAttr;
  for (int i = 1; i <= LeftLetters; ++i) {
    MoveCursor(LeftColumn, LeftTopRow + 2 * (i - 1));
    PutText(TitleText[i - 1]);
  }
  for (int i = 1; i <= RightLetters; ++i) {
    MoveCursor(RightColumn, RightTopRow + 2 * (i - 1));
    PutText(TitleText[i + LeftLetters - 1]);
  }
  DrawBox(FooterFrame, FrameAttr);
  MoveCursor(CreditX, 1);
  TextAttr = CreditAttr;
  PutText(credit);
  DrawBox(TopFrame, FrameAttr);
  MoveCursor(HintX, HintY);
  TextAttr = TitleAttr;
  PutText(hint);
}
