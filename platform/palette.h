// The 16 colours of the PC's text mode as terminal colour numbers: the
// entries of the 256-colour cube and grey ramp closest to them, and the
// ANSI numbers of the 16-colour terminals.
#pragma once

constexpr int Vga256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
constexpr int VgaAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
