// The difficulty menu.
#pragma once

#include <cstdint>

#include "screen/attr.h"
#include "screen/console.h"

constexpr Rect MenuFrame = {17, 7, 63, 20};
constexpr int MenuItemX = 18;  // in the box; item i on row 2i + 1
constexpr uint8_t MenuItemAttr = Attr(LightBlue, Black);
constexpr uint8_t MenuHighlightAttr = Attr(White, Black, Blinking);

// The screen cell where item i starts.
constexpr int MenuItemScreenX = MenuFrame.x1 + MenuItemX;
constexpr int MenuItemScreenY(int i) { return MenuFrame.y1 + 2 * i + 1; }

// Shows the menu and returns the chosen item: 1-4 a level, 5 the end.
int16_t ChooseLevel();
