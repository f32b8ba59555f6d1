// Draws the console model on a terminal through its terminfo capabilities:
// a shadow of what the terminal shows, and for each update only the cells
// that changed, with the shortest cursor moves and colour changes.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/palette.h"
#include "platform/terminal.h"
#include "screen/console.h"
#include "screen/cp852.h"

// Last: term.h defines a macro for every capability name.
#include <term.h>

int TermColumns = ScreenWidth, TermRows = ScreenHeight;

namespace {

// The pen of a cell: colours as indices into the classic 16-colour palette
// (-1 where the terminal has no colours), bold and blink.
struct Pen {
  int fg = -1, bg = -1;
  bool bold = false, blink = false;
  bool operator==(const Pen&) const = default;
};

// What a terminal cell shows; attr -1 when it is not known.
struct Shown {
  int16_t ch = ' ';
  int16_t attr = -1;
};

// The ANSI numbers of the VGA colours.
constexpr int kVgaAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

enum ColourMode { Mono, Eight, Sixteen, Full };

// Capabilities.
std::string Cup, Clear, Ed, Hpa, Vpa, Cuf, Cuf1, Cub, Cub1, Cr, Cuu, Cuu1, Cud, Home;
std::string Civis, Cnorm, Sgr0, Bold, Blink;
bool Bce, AutoMargin, LateWrap, HasRep;
ColourMode Colours = Mono;
std::string FgSeq[16], BgSeq[8];  // the colour sequences by palette index
// All colour and mode sequences are "ESC [ params m": they are combined into
// one, from these params.
bool CombinedSgr;
std::string FgParams[16], BgParams[8], BoldParams, BlinkParams;

Pen Pens[256];  // the pen of each attribute

// The restore bytes for the signal handlers, made in advance.
std::string RestoreModes;
std::string CupTable[ScreenHeight][ScreenWidth];

// What the terminal shows.
Shown Shadow[ScreenHeight][ScreenWidth];
bool Drawn;                    // cleared and described by Shadow
Pen Current;                   // the terminal's pen...
bool PenKnown;                 // ...when this is set
int CurRow = -1, CurCol = -1;  // the terminal's cursor, 0-based; -1 unknown
bool CursorVisible = true;
volatile bool Started;  // the screen has been drawn at least once

// Without terminfo's delays ("$<5>", "$<2*/>"): the strings are written as
// they stand, not through tputs, which alone knows to leave them out.
std::string WithoutPadding(std::string s) {
  for (size_t at = s.find("$<"); at != std::string::npos; at = s.find("$<", at)) {
    size_t end = at + 2;
    while (end < s.size() && ((s[end] >= '0' && s[end] <= '9') || s[end] == '.' || s[end] == '*' || s[end] == '/'))
      ++end;
    if (end > at + 2 && end < s.size() && s[end] == '>')
      s.erase(at, end + 1 - at);
    else
      at += 2;
  }
  return s;
}

std::string Cap(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return WithoutPadding(s);
}

std::string Param(const std::string& cap, int a, int b = 0) {
  if (cap.empty()) return {};
  const char* s = tiparm(cap.c_str(), a, b);
  return s ? s : std::string();
}

bool Flag(const char* name) { return tigetflag(name) > 0; }

// The params of a sequence "ESC [ params m"; false when it is of another form.
bool SgrParams(std::string_view seq, std::string& params) {
  if (seq.size() < 3 || seq.substr(0, 2) != "\x1b[" || seq.back() != 'm') return false;
  seq = seq.substr(2, seq.size() - 3);
  for (char c : seq)
    if (!(c >= '0' && c <= '9') && c != ';') return false;
  params = seq;
  return true;
}

// The reset as params: sgr0 may also select the ASCII character set, which
// this renderer never leaves.
bool ResetIsPlain(std::string seq) {
  for (const char* charset : {"\x0f", "\x1b(B"})
    for (auto at = seq.find(charset); at != std::string::npos; at = seq.find(charset))
      seq.erase(at, std::strlen(charset));
  return seq == "\x1b[m" || seq == "\x1b[0m";
}

void ChooseColours() {
  const std::string setaf = Cap("setaf"), setab = Cap("setab");
  const std::string setf = Cap("setf"), setb = Cap("setb");
  const int colors = tigetnum("colors");
  const bool ansi = !setaf.empty() && !setab.empty();
  const bool pc = !ansi && !setf.empty() && !setb.empty();  // numbered like the VGA palette
  if (!ansi && !pc)
    Colours = Mono;
  else if (ansi && colors >= 256)
    Colours = Full;
  else if (colors >= 16)
    Colours = Sixteen;
  else if (colors >= 8)
    Colours = Eight;
  else
    Colours = Mono;
  if (Colours == Mono) return;
  auto number = [&](int vga) {
    if (Colours == Full) return kVga256[vga];
    if (Colours == Eight) vga &= 7;
    return pc ? vga : kVgaAnsi[vga];
  };
  for (int v = 0; v < 16; ++v) FgSeq[v] = Param(ansi ? setaf : setf, number(v));
  for (int v = 0; v < 8; ++v) BgSeq[v] = Param(ansi ? setab : setb, number(v));
}

void MakePens() {
  for (int a = 0; a < 256; ++a) {
    Pen& p = Pens[a];
    int fg = a & 15, bg = (a >> 4) & 7;
    p = {};
    if (Colours != Mono) {
      p.fg = Colours == Eight ? fg & 7 : fg;
      p.bg = bg;
    }
    p.bold = (Colours == Eight || Colours == Mono) && fg >= 8 && !Bold.empty();
    p.blink = (a & 128) && !Blink.empty();
  }
}

void CheckCombined() {
  CombinedSgr = ResetIsPlain(Sgr0);
  for (int v = 0; v < 16 && CombinedSgr && Colours != Mono; ++v) CombinedSgr = SgrParams(FgSeq[v], FgParams[v]);
  for (int v = 0; v < 8 && CombinedSgr && Colours != Mono; ++v) CombinedSgr = SgrParams(BgSeq[v], BgParams[v]);
  if (CombinedSgr && !Bold.empty()) CombinedSgr = SgrParams(Bold, BoldParams);
  if (CombinedSgr && !Blink.empty()) CombinedSgr = SgrParams(Blink, BlinkParams);
}

bool Blank(int ch) { return ch == ' ' || ch == 0; }

// Whether the terminal cell already looks like the model's cell: a blank
// shows only its background.
bool Same(const Shown& s, const Cell& c) {
  if (s.attr < 0) return false;
  const Pen& a = Pens[s.attr];
  const Pen& b = Pens[c.attr];
  if (Blank(s.ch) && Blank(c.ch)) return a.bg == b.bg;
  return s.ch == c.ch && a == b;
}

// The pen a cell is drawn with: a blank keeps the current foreground and
// modes, which it does not show.
Pen PenFor(const Cell& c) {
  if (Blank(c.ch) && PenKnown) {
    Pen p = Current;
    p.bg = Pens[c.attr].bg;
    return p;
  }
  return Pens[c.attr];
}

void SetPen(std::string& out, const Pen& to) {
  if (PenKnown && Current == to) return;
  bool reset = !PenKnown || (Current.bold && !to.bold) || (Current.blink && !to.blink);
  if (Sgr0.empty()) reset = false;
  bool fg = to.fg >= 0 && (reset || !PenKnown || Current.fg != to.fg);
  bool bg = to.bg >= 0 && (reset || !PenKnown || Current.bg != to.bg);
  bool bold = to.bold && (reset || !Current.bold);
  bool blink = to.blink && (reset || !Current.blink);
  if (CombinedSgr) {
    std::string params;
    auto add = [&](const std::string& p) {
      if (!params.empty()) params += ';';
      params += p;
    };
    if (reset) add("0");
    if (fg) add(FgParams[to.fg]);
    if (bg) add(BgParams[to.bg]);
    if (bold) add(BoldParams);
    if (blink) add(BlinkParams);
    if (!params.empty()) out += "\x1b[" + params + "m";
  } else {
    if (reset) out += Sgr0;
    if (fg) out += FgSeq[to.fg];
    if (bg) out += BgSeq[to.bg];
    if (bold) out += Bold;
    if (blink) out += Blink;
  }
  Current = to;
  PenKnown = true;
}

std::string Repeat(const std::string& cap, int n) {
  if (cap.empty() || n > 8) return {};
  std::string s;
  for (int i = 0; i < n; ++i) s += cap;
  return s;
}

// The glyphs of cells from..to-1 of a row, when writing them again moves
// the cursor over them without changing what they show.
std::string Rewrite(int row, int from, int to) {
  if (!PenKnown || to - from > 6) return {};
  std::string s;
  for (int x = from; x < to; ++x) {
    const Cell& c = Screen[row][x];
    if (!Same(Shadow[row][x], c) || !(PenFor(c) == Current)) return {};
    s += GlyphUtf8(c.ch);
  }
  return s;
}

// Moves the cursor to a cell by the shortest sequence the terminal has.
void MoveTo(std::string& out, int row, int col) {
  if (row == CurRow && col == CurCol) return;
  std::string best = Param(Cup, row, col);
  auto consider = [&](std::string s) {
    if (!s.empty() && s.size() < best.size()) best = std::move(s);
  };
  if (CurRow >= 0 && row == CurRow) {
    consider(Param(Hpa, col));
    int n = col - CurCol;
    if (n > 0) {
      consider(Param(Cuf, n));
      consider(Repeat(Cuf1, n));
      consider(Rewrite(row, CurCol, col));
    } else {
      consider(Param(Cub, -n));
      consider(Repeat(Cub1, -n));
      if (col == 0) consider(Cr);
    }
  } else if (CurRow >= 0 && col == CurCol) {
    consider(Param(Vpa, row));
    int n = row - CurRow;
    if (n > 0) {
      consider(Param(Cud, n));
    } else {
      consider(Param(Cuu, -n));
      consider(Repeat(Cuu1, -n));
    }
  }
  if (row == 0 && col == 0) consider(Home);
  out += best;
  CurRow = row;
  CurCol = col;
}

// The cursor has moved on to column col of row: past the last column it
// waits for the next glyph to wrap, and where it stands is not known.
void Advance(int row, int col) {
  if (col < TermColumns) {
    CurRow = row;
    CurCol = col;
  } else {
    CurRow = CurCol = -1;
  }
}

// Draws the cell at the cursor, and with the terminal's repeat the same
// glyph in the cells after it. Returns the last column drawn. The repeat is
// kept to ASCII glyphs: some terminals (tmux) repeat nothing else.
int DrawCells(std::string& out, int row, int col) {
  const Cell& c = Screen[row][col];
  Shadow[row][col] = {c.ch, c.attr};
  // A glyph in the bottom-right corner of a terminal that wraps at once
  // would scroll it: that cell is left as it is.
  if (AutoMargin && !LateWrap && col == TermColumns - 1 && row == TermRows - 1) return col;
  SetPen(out, PenFor(c));
  std::string_view glyph = GlyphUtf8(c.ch);
  out += glyph;
  int last = col;
  if (HasRep && glyph.size() == 1) {
    int end = col + 1, changed = col;
    while (end < ScreenWidth) {
      const Cell& n = Screen[row][end];
      if (!(Blank(n.ch) ? Blank(c.ch) : n.ch == c.ch) || !(PenFor(n) == Current)) break;
      if (!Same(Shadow[row][end], n)) changed = end;
      ++end;
    }
    int count = changed - col;
    std::string rep = "\x1b[" + std::to_string(count) + "b";
    if (count > 0 && static_cast<size_t>(count) * glyph.size() > rep.size()) {
      out += rep;
      for (int x = col + 1; x <= changed; ++x) Shadow[row][x] = {Screen[row][x].ch, Screen[row][x].attr};
      last = changed;
    }
  }
  Advance(row, last + 1);
  return last;
}

void HideCursor(std::string& out) {
  if (!CursorVisible) return;
  out += Civis;
  CursorVisible = false;
}

// Clears the terminal in black and starts the shadow afresh.
void Start(std::string& out) {
  HideCursor(out);
  PenKnown = false;
  SetPen(out, Pens[0]);
  if (!Clear.empty())
    out += Clear;
  else
    out += Param(Cup, 0, 0) + Ed;
  CurRow = CurCol = 0;
  // A terminal that clears in the current background shows black blanks.
  Shown blank{' ', static_cast<int16_t>(Bce || Colours == Mono ? 0 : -1)};
  for (auto& row : Shadow)
    for (auto& cell : row) cell = blank;
  Drawn = true;
  Started = true;
}

}  // namespace

bool TermScreenOpen(std::string& why) {
  const char* term = std::getenv("TERM");
  int err = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &err) != 0) {
    why = err == 0 ? "unknown terminal type '" + std::string(term ? term : "") + "' (no terminfo entry)"
                   : std::string("no terminfo database found");
    return false;
  }
  Cup = Cap("cup");
  if (Cup.empty() || Flag("hc")) {
    why = "terminal type '" + std::string(term ? term : "") + "' cannot move the cursor";
    return false;
  }
  Clear = Cap("clear");
  Ed = Cap("ed");
  Hpa = Cap("hpa");
  Vpa = Cap("vpa");
  Cuf = Cap("cuf");
  Cuf1 = Cap("cuf1");
  Cub = Cap("cub");
  Cub1 = Cap("cub1");
  Cr = Cap("cr");
  Cuu = Cap("cuu");
  Cuu1 = Cap("cuu1");
  Cud = Cap("cud");
  Home = Cap("home");
  Civis = Cap("civis");
  Cnorm = Cap("cnorm");
  Sgr0 = Cap("sgr0");
  Bold = Sgr0.empty() ? std::string() : Cap("bold");
  Blink = Sgr0.empty() ? std::string() : Cap("blink");
  Bce = Flag("bce");
  AutoMargin = Flag("am");
  LateWrap = Flag("xenl");
  // The repeat of ECMA-48 (CSI n b), the only form this renderer writes.
  HasRep = Cap("rep") == "%p1%c\x1b[%p2%{1}%-%db";
  ChooseColours();
  MakePens();
  CheckCombined();

  RestoreModes = Sgr0 + Cnorm;
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x) CupTable[y][x] = Param(Cup, y, x);
  return true;
}

void TermScreenDraw(std::string& out) {
  if (!Drawn) Start(out);
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x) {
      if (Same(Shadow[y][x], Screen[y][x])) continue;
      HideCursor(out);
      MoveTo(out, y, x);
      x = DrawCells(out, y, x);
    }
}

void TermScreenForget() { Drawn = false; }

void TermScreenNotice(std::string& out) {
  HideCursor(out);
  if (!Sgr0.empty()) out += Sgr0;
  PenKnown = false;
  out += Clear.empty() ? Param(Cup, 0, 0) + Ed : Clear;
  std::string text = "Zvětšete terminál na " + std::to_string(ScreenWidth) + " × " + std::to_string(ScreenHeight) +
                     " znaků (teď " + std::to_string(TermColumns) + " × " + std::to_string(TermRows) + ").";
  // At most one row, so that nothing wraps or scrolls.
  std::string_view rest = text;
  for (int n = 0; n < TermColumns - 1 && !rest.empty(); ++n) {
    char32_t cp;
    int len = DecodeUtf8(rest, cp);
    if (len <= 0) break;
    out += rest.substr(0, len);
    rest.remove_prefix(len);
  }
  CurRow = CurCol = -1;
  Drawn = false;
}

void TermScreenShowCursor(std::string& out) {
  if (!Drawn) return;
  MoveTo(out, CursorY - 1, CursorX - 1);
  if (!CursorVisible) out += Cnorm;
  CursorVisible = true;
}

void TermScreenRestore(int fd, bool cancel) {
  auto put = [fd](const char* s, size_t n) {
    while (n > 0) {
      ssize_t w = write(fd, s, n);
      if (w > 0) {
        s += w;
        n -= static_cast<size_t>(w);
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else {
        return;
      }
    }
  };
  if (cancel) put("\x18", 1);  // CAN: ends a control sequence cut short
  put(RestoreModes.data(), RestoreModes.size());
  int x = CursorX, y = CursorY;
  if (Started && x >= 1 && x <= ScreenWidth && y >= 1 && y <= ScreenHeight) {
    const std::string& cup = CupTable[y - 1][x - 1];
    put(cup.data(), cup.size());
  }
}
