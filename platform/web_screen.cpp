// Draws the console model into an RGBA frame that the page copies into its
// canvas: 8 x 16 glyphs of a console font, the terminal device's palette,
// blinking cells (attribute bit 7) and the cursor at the VGA's rates. Only
// cells that look different are drawn, and only the rectangle around them
// is handed to the page.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>

#include "platform/device.h"
#include "platform/palette.h"
#include "platform/web.h"
#include "screen/console.h"
#include "web_font.inc"

namespace {

constexpr int GlyphWidth = 8, GlyphHeight = 16;
constexpr int FrameWidth = ScreenWidth * GlyphWidth, FrameHeight = ScreenHeight * GlyphHeight;
// The VGA's underline cursor: the two scan lines above the cell's last.
constexpr int CursorTop = 13, CursorBottom = 14;
constexpr uint8_t BlinkBit = 0x80;

// What a cell of the frame shows. Blinking cells in their off phase and
// the cursor's cell are drawn differently, so those are part of it.
struct Shown {
  int ch = -1;
  int attr = -1;
  bool blankedByBlink = false;
  bool cursor = false;
  bool operator==(const Shown&) const = default;
};

uint32_t Frame[FrameHeight][FrameWidth];  // RGBA bytes in memory order
Shown Drawn[ScreenHeight][ScreenWidth];
uint32_t Colour[16];

bool CursorWanted;          // waiting for a key
int CursorCol, CursorRow;   // 0-based, where it was shown
bool CursorPhaseOn = true;  // the blink phases, set by the page's ticks
bool BlinkPhaseOn = true;
int DirtyX1, DirtyY1, DirtyX2, DirtyY2;  // cells, inclusive; X1 > X2 when clean

EM_JS(void, WebPaintJs, (const void* frame, int x, int y, int w, int h), {
  Module.host.paint(frame, x, y, w, h);
});
EM_JS(void, WebBlinkingJs, (int on), { Module.host.blinking(on); });

uint32_t Rgba(uint32_t rgb) {
  // Little-endian memory order R, G, B, A.
  return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16 | 0xFF000000u;
}

void MakeColours() {
  for (int i = 0; i < 16; ++i) Colour[i] = Rgba(Xterm256Rgb(Vga256[i]));
}

void MarkDirty(int col, int row) {
  DirtyX1 = std::min(DirtyX1, col);
  DirtyY1 = std::min(DirtyY1, row);
  DirtyX2 = std::max(DirtyX2, col);
  DirtyY2 = std::max(DirtyY2, row);
}

void DrawCell(int col, int row, const Shown& s) {
  const uint32_t fg = Colour[s.attr & 15], bg = Colour[(s.attr >> 4) & 7];
  const unsigned char* glyph = WebFont[s.blankedByBlink ? 0 : s.ch];
  for (int y = 0; y < GlyphHeight; ++y) {
    unsigned bits = glyph[y];
    if (s.cursor && y >= CursorTop && y <= CursorBottom) bits = 0xFF;
    uint32_t* px = &Frame[row * GlyphHeight + y][col * GlyphWidth];
    for (int x = 0; x < GlyphWidth; ++x) px[x] = (bits & (0x80u >> x)) ? fg : bg;
  }
  Drawn[row][col] = s;
  MarkDirty(col, row);
}

Shown Wanted(int col, int row) {
  const Cell& c = Screen[row][col];
  Shown s{c.ch, c.attr, (c.attr & BlinkBit) && !BlinkPhaseOn, false};
  s.cursor = CursorWanted && CursorPhaseOn && col == CursorCol && row == CursorRow;
  return s;
}

// Draws every cell that looks different; returns whether any cell of the
// model itself changed (not only a blink phase or the cursor).
bool Update() {
  bool changed = false, blinking = false;
  for (int row = 0; row < ScreenHeight; ++row)
    for (int col = 0; col < ScreenWidth; ++col) {
      Shown s = Wanted(col, row);
      if (s.attr & BlinkBit) blinking = true;
      const Shown& d = Drawn[row][col];
      if (s == d) continue;
      if (s.ch != d.ch || s.attr != d.attr) changed = true;
      DrawCell(col, row, s);
    }
  static int wasBlinking = -1;
  int want = blinking || CursorWanted;
  if (want != wasBlinking) WebBlinkingJs(want);
  wasBlinking = want;
  return changed;
}

void Paint() {
  if (DirtyX1 > DirtyX2) return;
  WebPaintJs(Frame, DirtyX1 * GlyphWidth, DirtyY1 * GlyphHeight, (DirtyX2 - DirtyX1 + 1) * GlyphWidth,
             (DirtyY2 - DirtyY1 + 1) * GlyphHeight);
  DirtyX1 = DirtyY1 = 1 << 20;
  DirtyX2 = DirtyY2 = -1;
}

void Start() {
  static bool started;
  if (started) return;
  started = true;
  MakeColours();
  DirtyX1 = DirtyY1 = 1 << 20;
  DirtyX2 = DirtyY2 = -1;
}

}  // namespace

// The page's blink clock: the cursor's and the blinking cells' phases.
extern "C" EMSCRIPTEN_KEEPALIVE void WebBlink(int cursorOn, int blinkOn) {
  CursorPhaseOn = cursorOn != 0;
  BlinkPhaseOn = blinkOn != 0;
  Update();
  Paint();
}

void DeviceShow() {
  Start();
  // As on the terminal, the cursor goes when the screen changes.
  bool wasShown = CursorWanted;
  CursorWanted = false;
  bool changed = Update();
  if (wasShown && !changed) {
    CursorWanted = true;
    Update();
  }
  Paint();
}

void WebScreenShowCursor() {
  Start();
  CursorWanted = CursorX >= 1 && CursorX <= ScreenWidth && CursorY >= 1 && CursorY <= ScreenHeight;
  CursorCol = CursorX - 1;
  CursorRow = CursorY - 1;
  Update();
  Paint();
}
