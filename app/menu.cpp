#include "app/menu.h"

#include <string>

#include "screen/box.h"
#include "screen/console.h"

namespace {

std::string ItemTexts[6];  // items 1-5 of the menu being shown

void DrawMenuItem(uint8_t i, bool highlighted) {
  MoveCursor(18, 2 * i + 1);
  TextAttr = highlighted ? 143 : 9;
  PutText(ItemTexts[i]);
}

}  // namespace

int16_t ChooseLevel() {
  static const std::string word = Cp852("Obtížnost  ");
  for (int i = 1; i <= 4; ++i) ItemTexts[i] = word + static_cast<char>('0' + i);
  ItemTexts[5] = "   Konec";

  DrawBox(17, 7, 63, 20, 94);
  uint8_t selection = 1;
  for (uint8_t i = 1; i <= 5; ++i) DrawMenuItem(i, false);
  DrawMenuItem(1, true);

  int16_t result = selection;
  Char key;
  do {
    key = ReadKeyCode();
    if (key == 80) {
      DrawMenuItem(selection, false);
      selection = selection == 5 ? 1 : selection + 1;
      DrawMenuItem(selection, true);
    }
    if (key == 72) {
      DrawMenuItem(selection, false);
      selection = selection == 1 ? 5 : selection - 1;
      DrawMenuItem(selection, true);
    }
    result = selection;
  } while (key != 13);

  SetWindow(1, 1, 76, 20);
  ClearWindow();
  return result;
}
