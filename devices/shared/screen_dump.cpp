/*
 * Builds the whole dump as one string by walking Screen twice, first for the glyphs and then for
 * the attributes. It only reads the console model, and ms serves just as the number in the
 * heading.
 */
#include "devices/shared/screen_dump.h"

#include "screen/console.h"
#include "screen/cp852.h"

std::string ScreenDump(uint64_t ms) {
  std::string text = "screen " + std::to_string(ms) + "\n";
  for (const auto& row : Screen) {
    text += '|';
    for (const Cell& cell : row) text += GlyphUtf8(cell.ch);
    text += "|\n";
  }
  text += "attr\n";
  static constexpr char HexDigits[] = "0123456789ABCDEF";
  for (const auto& row : Screen) {
    for (const Cell& cell : row) {
      // The high four bits come first, so attribute 0x1F prints as 1F.
      text += HexDigits[cell.attr >> 4];
      text += HexDigits[cell.attr & 15];
    }
    text += '\n';
  }
  text += "cursor " + std::to_string(CursorX) + " " + std::to_string(CursorY) + " window " +
          std::to_string(Window.x1) + " " + std::to_string(Window.y1) + " " +
          std::to_string(Window.x2) + " " + std::to_string(Window.y2) + " textattr " +
          std::to_string(TextAttr) + "\n";
  return text;
}
