// The difficulty menu.
#pragma once

#include <cstdint>

// Shows the menu and returns the chosen item: 1-4 a level, 5 the end.
int16_t ChooseLevel();
