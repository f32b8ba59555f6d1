// Draws the console model into two RGBA frames that the page copies into
// its stacked canvases: 8 x 16 glyphs of a console font in the terminal
// device's palette. The lower frame holds every cell, blinking ones
// (attribute bit 7) in their off phase; the upper one only the glyphs of
// blinking cells, on transparent pixels. The page blinks the upper canvas
// and the cursor by CSS animations at the VGA's rates, so that at rest no
// frame is drawn and no script runs. Only cells that changed are drawn,
// and only the rectangle around them is handed to the page.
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
constexpr uint8_t BlinkBit = 0x80;
constexpr uint32_t Transparent = 0;
constexpr int NoCursor = -1;

// What a cell of the frames shows.
struct Shown {
  int ch = -1;
  int attr = -1;
  bool operator==(const Shown&) const = default;
};

uint32_t Frame[FrameHeight][FrameWidth];       // RGBA bytes in memory order
uint32_t BlinkFrame[FrameHeight][FrameWidth];  // the glyphs of blinking cells
Shown Drawn[ScreenHeight][ScreenWidth];
uint32_t Colour[16];

bool CursorWanted;         // waiting for a key
int CursorCol, CursorRow;  // 0-based, where it was shown
int ShownCursorCol = NoCursor, ShownCursorRow = NoCursor;
uint32_t ShownCursorColour;
int DirtyX1, DirtyY1, DirtyX2, DirtyY2;  // cells, inclusive; X1 > X2 when clean

EM_JS(void, WebPaintJs, (const void* frame, const void* blinkFrame, int x, int y, int w, int h), {
  Module.host.paint(frame, blinkFrame, x, y, w, h);
});
EM_JS(void, WebBlinkingJs, (int on), { Module.host.blinking(on); });
EM_JS(void, WebCursorJs, (int col, int row, uint32_t rgba), { Module.host.cursor(col, row, rgba); });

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
  const bool blinks = (s.attr & BlinkBit) != 0;
  const unsigned char* glyph = WebFont[s.ch];
  for (int y = 0; y < GlyphHeight; ++y) {
    const unsigned bits = glyph[y];
    uint32_t* px = &Frame[row * GlyphHeight + y][col * GlyphWidth];
    uint32_t* blinkPx = &BlinkFrame[row * GlyphHeight + y][col * GlyphWidth];
    for (int x = 0; x < GlyphWidth; ++x) {
      const bool set = (bits & (0x80u >> x)) != 0;
      px[x] = set && !blinks ? fg : bg;
      blinkPx[x] = set && blinks ? fg : Transparent;
    }
  }
  Drawn[row][col] = s;
  MarkDirty(col, row);
}

// Draws every cell that changed; returns whether any did.
bool Update() {
  bool changed = false, blinking = false;
  for (int row = 0; row < ScreenHeight; ++row)
    for (int col = 0; col < ScreenWidth; ++col) {
      const Cell& c = Screen[row][col];
      const Shown s{c.ch, c.attr};
      if (s.attr & BlinkBit) blinking = true;
      if (s == Drawn[row][col]) continue;
      changed = true;
      DrawCell(col, row, s);
    }
  static int wasBlinking = -1;
  if (int(blinking) != wasBlinking) WebBlinkingJs(blinking);
  wasBlinking = blinking;
  return changed;
}

void Paint() {
  if (DirtyX1 > DirtyX2) return;
  WebPaintJs(Frame, BlinkFrame, DirtyX1 * GlyphWidth, DirtyY1 * GlyphHeight, (DirtyX2 - DirtyX1 + 1) * GlyphWidth,
             (DirtyY2 - DirtyY1 + 1) * GlyphHeight);
  DirtyX1 = DirtyY1 = 1 << 20;
  DirtyX2 = DirtyY2 = -1;
}

// Tells the page where the cursor is and in which colour (the cell's
// foreground), when that has changed.
void PlaceCursor() {
  int col = NoCursor, row = NoCursor;
  uint32_t colour = 0;
  if (CursorWanted) {
    col = CursorCol;
    row = CursorRow;
    colour = Colour[Screen[row][col].attr & 15];
  }
  if (col == ShownCursorCol && row == ShownCursorRow && colour == ShownCursorColour) return;
  ShownCursorCol = col;
  ShownCursorRow = row;
  ShownCursorColour = colour;
  WebCursorJs(col, row, colour);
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

void DeviceShow() {
  Start();
  // As on the terminal, the cursor goes when the screen changes.
  if (Update()) CursorWanted = false;
  Paint();
  PlaceCursor();
}

void WebScreenShowCursor() {
  Start();
  CursorWanted = CursorX >= 1 && CursorX <= ScreenWidth && CursorY >= 1 && CursorY <= ScreenHeight;
  CursorCol = CursorX - 1;
  CursorRow = CursorY - 1;
  Update();
  Paint();
  PlaceCursor();
}
