// The 16 colours of the PC's text mode as terminal colour numbers: the
// entries of the 256-colour cube and grey ramp closest to them, and the
// ANSI numbers of the 16-colour terminals. Devices that draw their own
// pixels (the web page) take the RGB of those 256-colour entries.
#pragma once

#include <cstdint>

constexpr int Vga256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
constexpr int VgaAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// 0xRRGGBB of an entry 16-255 of the xterm 256-colour palette.
constexpr uint32_t Xterm256Rgb(int index) {
  constexpr int CubeLevels[6] = {0, 95, 135, 175, 215, 255};
  constexpr int CubeStart = 16, GreyStart = 232, GreyBase = 8, GreyStep = 10;
  if (index >= GreyStart) {
    auto v = static_cast<uint32_t>(GreyBase + GreyStep * (index - GreyStart));
    return v << 16 | v << 8 | v;
  }
  int i = index - CubeStart;
  return static_cast<uint32_t>(CubeLevels[i / 36] << 16 | CubeLevels[i / 6 % 6] << 8 | CubeLevels[i % 6]);
}
