#include <string>

#include "app/driver.h"
#include "screen/box.h"
#include "screen/console.h"

namespace {

std::string TitleText;

}  // namespace

void DrawTitleScreen() {
  static const std::string credit = Cp852("Test znalostí Pascalu, verze 1.0");
  static const std::string hint = Cp852("Obtížnost se projeví na čase určeném na odpověď");

  SetWindow(1, 1, 75, 25);
  TextAttr = 0;
  ClearWindow();
  TextAttr = 10;
  TitleText = "QUORVANDEL";
  for (int i = 1; i <= 6; ++i) {
    MoveCursor(5, 2 * i + 8);
    PutText(TitleText[i - 1]);
  }
  for (int i = 1; i <= 4; ++i) {
    MoveCursor(75, 2 * i + 10);
    PutText(TitleText[i + 5]);
  }
  DrawBox(21, 22, 59, 24, 31);
  MoveCursor(4, 1);
  TextAttr = 14;
  PutText(credit);
  DrawBox(11, 1, 69, 5, 31);
  MoveCursor(7, 2);
  TextAttr = 10;
  PutText(hint);
}
