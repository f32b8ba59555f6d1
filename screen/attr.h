// Text attributes: bit 7 blink, bits 6-4 the background colour 0-7, bits
// 3-0 the foreground colour 0-15.
#pragma once

#include <cstdint>

enum Colour : uint8_t {
  Black, Blue, Green, Cyan, Red, Magenta, Brown, LightGray,
  DarkGray, LightBlue, LightGreen, LightCyan, LightRed, LightMagenta, Yellow, White,
};

constexpr bool Blinking = true;

constexpr uint8_t BlinkBit = 0x80;
constexpr uint8_t BackgroundBits = 0x70;
constexpr uint8_t ForegroundBits = 0x0F;

// The attribute byte of fg on bg (bg one of the first eight colours).
constexpr uint8_t Attr(Colour fg, Colour bg, bool blink = false) {
  return static_cast<uint8_t>((blink ? BlinkBit : 0) | (bg & 7) << 4 | (fg & ForegroundBits));
}
