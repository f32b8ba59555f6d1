// A small model of a terminal that knows only the sequences the quiz's
// renderer writes and records everything else as a violation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct PtyCell {
  std::string glyph = " ";
  int fg = -1, bg = -1;  // palette numbers, -1 the terminal's default
  bool bold = false, blink = false, reverse = false, underline = false;
};

// The character set the program's output is read in: UTF-8, ISO 8859-2, or
// 7-bit ASCII; with each, the VT100 line-drawing set when selected.
enum class PtyCharset { Utf8, Latin2, Ascii };

// The terminal's screen as the output has drawn it, xterm's rules: the
// wrap waits for the next glyph, a clear fills with the current background
// where bce is set.
struct PtyScreen {
  int cols = 80, rows = 25;
  std::vector<std::vector<PtyCell>> cells;
  int x = 0, y = 0;  // the cursor, 0-based
  bool wrapPending = false;
  PtyCell pen;
  bool cursorVisible = true;
  bool bce = true;
  PtyCharset charset = PtyCharset::Utf8;
  bool g1LineDrawing = false;   // ESC ) 0
  bool g0LineDrawing = false;   // ESC ( 0
  bool shiftedOut = false;      // SO: G1 in use
  std::string lastGlyph;
  std::string pending;                  // an incomplete sequence or character
  std::vector<std::string> violations;  // what no renderer of the quiz writes
  std::string ansi;                     // the last full CSI sequence, for tracing

  // The text of row y (1-based), all its glyphs.
  std::string Row(int y) const;
  bool Contains(const std::string& text) const;
};

void PtyScreenResize(PtyScreen& screen, int cols, int rows);
void PtyScreenFeed(PtyScreen& screen, std::string_view bytes);

// The colour a direct (RGB) colour is taken as: no palette has it.
constexpr int DirectColour = 1000;

// Applies the parameters of an SGR sequence (ESC[...m) to pen; returns those
// it does not take from the quiz's renderers, direct colours among them.
std::vector<int> ApplySgr(PtyCell& pen, const std::string& params);

// Bytes as text for a message: ESC by name, other controls and bytes
// outside ASCII as <XX>.
std::string PtyPrintable(std::string_view bytes);
