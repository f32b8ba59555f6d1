/*
 * Draws the menu inside its box and moves a highlight with the arrow keys until Enter, then
 * returns the item number and leaves the cleared upper area as the window.
 */
#include "app/menu.h"

#include <string>

#include "screen/attr.h"
#include "screen/box.h"
#include "screen/console.h"
#include "screen/cp852.h"
#include "testrun/testrun.h"

namespace {

constexpr int ItemCount = LevelEnd;  // four levels and the end item
constexpr uint8_t MenuFrameAttr = Attr(Yellow, Magenta);

// Item i (1-based): a level, the end item last.
std::string ItemText(uint8_t i) {
  static const std::string word = Cp852("Obtížnost  ");
  // The level is appended as one character, so this works up to 9: i = 3 gives '0' + 3, the digit
  // 3.
  return i < ItemCount ? word + static_cast<char>('0' + i) : "   Konec";
}

void DrawMenuItem(uint8_t i, bool highlighted) {
  MoveCursor(MenuItemX, 2 * i + 1);
  TextAttr = highlighted ? MenuHighlightAttr : MenuItemAttr;
  PutText(ItemText(i));
}

}  // namespace

int16_t ChooseLevel() {
  DrawBox(MenuFrame, MenuFrameAttr);
  uint8_t selection = 1;
  for (uint8_t i = 1; i <= ItemCount; ++i) DrawMenuItem(i, false);
  DrawMenuItem(1, true);

  Char key;
  do {
    key = ReadKeyCode();
    if (key == ScanDown) {
      DrawMenuItem(selection, false);
      // Down on the last item wraps to 1, as Up on 1 wraps to the last.
      selection = selection == ItemCount ? 1 : selection + 1;
      DrawMenuItem(selection, true);
    }
    if (key == ScanUp) {
      DrawMenuItem(selection, false);
      selection = selection == 1 ? ItemCount : selection - 1;
      DrawMenuItem(selection, true);
    }
  } while (key != CR);

  SetWindow(UpperArea);
  ClearWindow();
  return selection;
}
