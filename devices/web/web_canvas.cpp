// Draws the console model into two RGBA frames that the page copies into
// its stacked canvases: 8 x 16 glyphs of a console font in the terminal
// device's palette. The lower frame holds every cell, blinking ones
// (attribute bit 7) in their off phase; the upper one only the glyphs of
// blinking cells, on transparent pixels. The page blinks the upper canvas
// and the cursor by compositor animations at the VGA's rates: at rest no
// frame is drawn and no script runs. Only cells that changed are drawn,
// and only the rectangle around them is handed to the page.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "devices/device.h"
#include "devices/shared/palette.h"
#include "devices/web/web.h"
#include "screen/attr.h"
#include "screen/console.h"
#include "web_font.inc"

namespace {

constexpr int GlyphWidth = 8, GlyphHeight = 16;
constexpr int FrameWidth = ScreenWidth * GlyphWidth, FrameHeight = ScreenHeight * GlyphHeight;
constexpr uint32_t Transparent = 0;
constexpr int NoCursor = -1;

// What a cell of the frames shows.
struct Shown {
  int ch = -1;
  int attr = -1;
  bool operator==(const Shown&) const = default;
};

constexpr uint32_t Rgba(uint32_t rgb) {
  // Little-endian memory order R, G, B, A.
  return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16 | 0xFF000000u;
}

// The terminal device's palette as pixels.
constexpr std::array<uint32_t, 16> PaletteRgba = [] {
  std::array<uint32_t, 16> rgba{};
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = Rgba(Xterm256Rgb(Vga256[i]));
  return rgba;
}();

// A rectangle of changed cells, inclusive; x1 > x2 when clean.
struct Dirty {
  int x1, y1, x2, y2;
};
constexpr Dirty Clean{1 << 20, 1 << 20, -1, -1};

// What the canvas shows and what is still to be painted.
struct CanvasState {
  uint32_t frame[FrameHeight][FrameWidth];       // RGBA bytes in memory order
  uint32_t blinkFrame[FrameHeight][FrameWidth];  // the glyphs of blinking cells
  Shown drawn[ScreenHeight][ScreenWidth];
  Dirty frameDirty = Clean, blinkDirty = Clean;
  int wasBlinking = -1;      // whether some cell blinked at the last update; -1 before it
  bool cursorWanted = false; // waiting for a key
  int cursorCol = 0, cursorRow = 0;  // 0-based, where it is to be shown
  int shownCursorCol = NoCursor, shownCursorRow = NoCursor;
  uint32_t shownCursorColour = 0;
};
CanvasState Canvas;

EM_JS(void, WebPaintJs, (const void* frame, const void* blinkFrame, const int* rects), {
  Module.host.paint(frame, blinkFrame, HEAP32.subarray(rects >> 2, (rects >> 2) + 8));
});
EM_JS(void, WebBlinkingJs, (int on), { Module.host.blinking(on); });
EM_JS(void, WebCursorJs, (int col, int row, uint32_t rgba), { Module.host.cursor(col, row, rgba); });

void MarkDirty(Dirty& d, int col, int row) {
  d.x1 = std::min(d.x1, col);
  d.y1 = std::min(d.y1, row);
  d.x2 = std::max(d.x2, col);
  d.y2 = std::max(d.y2, row);
}

bool IsClean(const Dirty& d) { return d.x1 > d.x2; }

// The rectangle in frame pixels: x, y, width, height; empty when clean.
void PixelRect(const Dirty& d, int* rect) {
  const bool clean = IsClean(d);
  rect[0] = clean ? 0 : d.x1 * GlyphWidth;
  rect[1] = clean ? 0 : d.y1 * GlyphHeight;
  rect[2] = clean ? 0 : (d.x2 - d.x1 + 1) * GlyphWidth;
  rect[3] = clean ? 0 : (d.y2 - d.y1 + 1) * GlyphHeight;
}

// Draws one glyph's pixels: set ones in on, the others in off.
void DrawGlyph(uint32_t (&frame)[FrameHeight][FrameWidth], int col, int row, const unsigned char* glyph, uint32_t on,
               uint32_t off) {
  for (int y = 0; y < GlyphHeight; ++y) {
    const unsigned bits = glyph ? glyph[y] : 0;
    uint32_t* px = &frame[row * GlyphHeight + y][col * GlyphWidth];
    for (int x = 0; x < GlyphWidth; ++x) px[x] = (bits & (0x80u >> x)) ? on : off;
  }
}

// A blinking cell is blank below and its glyph on the blinking layer; the
// blinking layer is drawn only where a cell blinks or blinked.
void DrawCell(int col, int row, const Shown& s) {
  const uint32_t fg = PaletteRgba[s.attr & 15], bg = PaletteRgba[(s.attr >> 4) & 7];
  const bool blinks = (s.attr & BlinkBit) != 0;
  const Shown& was = Canvas.drawn[row][col];
  const bool blinked = was.attr >= 0 && (was.attr & BlinkBit) != 0;
  DrawGlyph(Canvas.frame, col, row, blinks ? nullptr : WebFont[s.ch], fg, bg);
  if (blinks || blinked) {
    DrawGlyph(Canvas.blinkFrame, col, row, blinks ? WebFont[s.ch] : nullptr, fg, Transparent);
    MarkDirty(Canvas.blinkDirty, col, row);
  }
  Canvas.drawn[row][col] = s;
  MarkDirty(Canvas.frameDirty, col, row);
}

// Draws every cell that changed; returns whether any did.
bool Update() {
  bool changed = false, blinking = false;
  for (int row = 0; row < ScreenHeight; ++row)
    for (int col = 0; col < ScreenWidth; ++col) {
      const Cell& c = Screen[row][col];
      const Shown s{c.ch, c.attr};
      if (s.attr & BlinkBit) blinking = true;
      if (s == Canvas.drawn[row][col]) continue;
      changed = true;
      DrawCell(col, row, s);
    }
  if (int(blinking) != Canvas.wasBlinking) WebBlinkingJs(blinking);
  Canvas.wasBlinking = blinking;
  return changed;
}

void Paint() {
  if (IsClean(Canvas.frameDirty)) return;
  int rects[8];
  PixelRect(Canvas.frameDirty, rects);
  PixelRect(Canvas.blinkDirty, rects + 4);
  WebPaintJs(Canvas.frame, Canvas.blinkFrame, rects);
  Canvas.frameDirty = Canvas.blinkDirty = Clean;
}

// Tells the page where the cursor is and in which colour (the cell's
// foreground), when that has changed.
void PlaceCursor() {
  int col = NoCursor, row = NoCursor;
  uint32_t colour = 0;
  if (Canvas.cursorWanted) {
    col = Canvas.cursorCol;
    row = Canvas.cursorRow;
    colour = PaletteRgba[Screen[row][col].attr & 15];
  }
  if (col == Canvas.shownCursorCol && row == Canvas.shownCursorRow && colour == Canvas.shownCursorColour) return;
  Canvas.shownCursorCol = col;
  Canvas.shownCursorRow = row;
  Canvas.shownCursorColour = colour;
  WebCursorJs(col, row, colour);
}

}  // namespace

void DeviceShow() {
  // As on the terminal, the cursor goes when the screen changes.
  if (Update()) Canvas.cursorWanted = false;
  Paint();
  PlaceCursor();
}

void WebScreenShowCursor() {
  Canvas.cursorWanted = CursorX >= 1 && CursorX <= ScreenWidth && CursorY >= 1 && CursorY <= ScreenHeight;
  Canvas.cursorCol = CursorX - 1;
  Canvas.cursorRow = CursorY - 1;
  Update();
  Paint();
  PlaceCursor();
}
