// The classic 16 colours as the terminal device shows them: entries of the
// xterm 256-colour palette, and those entries as RGB for devices that draw
// their own pixels.
#pragma once

#include <cstdint>

// Palette entries of the 256-colour cube and grey ramp closest to the VGA
// colours.
constexpr int Vga256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};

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
