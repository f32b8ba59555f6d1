// Draws the console model on a terminal through its terminfo capabilities:
// a shadow of what the terminal shows, and for each update only the cells
// that changed, with the shortest cursor moves and colour changes.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "devices/shared/palette.h"
#include "devices/terminal/terminal.h"
#include "devices/terminal/terminal_charset.h"
#include "screen/attr.h"
#include "screen/console.h"
#include "screen/cp852.h"

// Last: term.h defines a macro for every capability name.
#include <term.h>

namespace {

// The pen of a cell: colours as indices into the classic 16-colour palette
// (-1 where the terminal has no colours), bold, blink, reverse video and
// underline.
struct Pen {
  int fg = -1, bg = -1;
  bool bold = false, blink = false, reverse = false, underline = false;
  bool operator==(const Pen&) const = default;
};

// A foreground not yet known: the cell has not been written or cleared.
constexpr int16_t UnknownFg = -2;

// What a terminal cell shows (attr -1 when it is not known), and the
// foreground it was last written or cleared with, which a blank does not
// show but a terminal may paint its cursor in.
struct ShadowCell {
  int16_t ch = ' ';
  int16_t attr = -1;
  int16_t fg = UnknownFg;
};

enum ColourMode { Mono, Eight, Sixteen, Full };

// The capabilities the renderer uses, kept as tmux keeps them: an
// enumerator each, their terminfo names in one table, their values in one
// array of the state.
enum TermCode {
  CodeCup, CodeClear, CodeEd, CodeHpa, CodeVpa, CodeCuf, CodeCuf1, CodeCub, CodeCub1, CodeCr, CodeCuu, CodeCuu1,
  CodeCud, CodeHome, CodeCivis, CodeCnorm, CodeSgr0, CodeBold, CodeBlink, CodeRep, CodeSetaf, CodeSetab, CodeSetf,
  CodeSetb, CodeRev, CodeSmul, CodeSmacs, CodeRmacs, CodeEnacs, CodeAcsc, CodeBce, CodeAm, CodeXenl, CodeHc,
  CodeCount
};
enum CodeType { StringCode, FlagCode };
struct TermCodeEntry {
  TermCode code;
  CodeType type;
  const char* name;
};
constexpr TermCodeEntry TermCodes[] = {
    {CodeCup, StringCode, "cup"},     {CodeClear, StringCode, "clear"}, {CodeEd, StringCode, "ed"},
    {CodeHpa, StringCode, "hpa"},     {CodeVpa, StringCode, "vpa"},     {CodeCuf, StringCode, "cuf"},
    {CodeCuf1, StringCode, "cuf1"},   {CodeCub, StringCode, "cub"},     {CodeCub1, StringCode, "cub1"},
    {CodeCr, StringCode, "cr"},       {CodeCuu, StringCode, "cuu"},     {CodeCuu1, StringCode, "cuu1"},
    {CodeCud, StringCode, "cud"},     {CodeHome, StringCode, "home"},   {CodeCivis, StringCode, "civis"},
    {CodeCnorm, StringCode, "cnorm"}, {CodeSgr0, StringCode, "sgr0"},   {CodeBold, StringCode, "bold"},
    {CodeBlink, StringCode, "blink"}, {CodeRep, StringCode, "rep"},     {CodeSetaf, StringCode, "setaf"},
    {CodeSetab, StringCode, "setab"}, {CodeSetf, StringCode, "setf"},   {CodeSetb, StringCode, "setb"},
    {CodeRev, StringCode, "rev"},     {CodeSmul, StringCode, "smul"},   {CodeSmacs, StringCode, "smacs"},
    {CodeRmacs, StringCode, "rmacs"}, {CodeEnacs, StringCode, "enacs"}, {CodeAcsc, StringCode, "acsc"},
    {CodeBce, FlagCode, "bce"},       {CodeAm, FlagCode, "am"},         {CodeXenl, FlagCode, "xenl"},
    {CodeHc, FlagCode, "hc"},
};
static_assert(std::size(TermCodes) == CodeCount);

enum CharSet { SetPlain, SetLineDrawing, SetUnknown };

struct TermCodeValue {
  std::string string;  // empty when the terminal lacks it
  bool flag = false;
};

// Everything the renderer knows: the terminal's capabilities, the pens made
// from them, and what the terminal shows.
struct RendererState {
  TermCodeValue codes[CodeCount];
  size_t leastSizes[CodeCount] = {};  // the fewest bytes each code can expand to
  bool hasRep = false;  // the repeat of ECMA-48 (CSI n b), the only form written
  ColourMode colours = Mono;
  std::string fgSeq[16], bgSeq[8];  // the colour sequences by palette index
  // All colour and mode sequences are "ESC [ params m": they are combined
  // into one, from these params.
  bool combinedSgr = false;
  std::string fgParams[16], bgParams[8], boldParams, blinkParams, reverseParams, underlineParams;
  Pen pens[256];       // the pen of each attribute
  bool hidden[256]{};  // its glyphs show as blanks (foreground = background, no colours)
  OutGlyph glyphs[256];  // the bytes of each glyph
  bool lineDrawing = false;      // some glyphs go out in the alternate set...
  CharSet charSet = SetUnknown;  // ...and the set the terminal has selected

  // The terminal's size, and how many rows of the console it shows.
  int width = ScreenWidth, height = ScreenHeight;
  int shownRows = ScreenHeight;

  // What the terminal shows; of each row drawn since the terminal was
  // cleared, the model's cells and the console's count of changes when it
  // was drawn: only the cells the model has changed since can differ.
  ShadowCell shadow[ScreenHeight][ScreenWidth];
  Cell drawnCells[ScreenHeight][ScreenWidth];
  uint64_t rowsDrawnAt[ScreenHeight] = {};
  bool rowDrawn[ScreenHeight] = {};
  bool drawn = false;                // cleared and described by shadow
  Pen current;                       // the terminal's pen...
  bool penKnown = false;             // ...when this is set
  int curRow = -1, curCol = -1;      // the terminal's cursor, 0-based; -1 unknown
  bool cursorVisible = true;
};

RendererState Renderer;

// The move to the start of a fresh line below the lowest row that shows
// anything, as last drawn, for the restore in the signal handlers: made in
// one buffer while the handlers read the other.
struct BelowMove {
  char bytes[40];
  size_t size = 0;
  int lowest = -2;  // the lowest row that shows anything, -1 none
};

// What the signal handlers read to give the terminal back.
struct RestoreState {
  std::string modes;  // default colours, the plain set, the cursor on; made at the start
  BelowMove moves[2];
  volatile std::sig_atomic_t moveShown = 0;  // the one the handlers read
  volatile std::sig_atomic_t started = 0;    // the screen has been drawn at least once
  volatile std::sig_atomic_t noticeShown = 0;  // the notice's lines are the last written
};

RestoreState Restore;

const std::string& Code(TermCode code) { return Renderer.codes[code].string; }
bool HasFlag(TermCode code) { return Renderer.codes[code].flag; }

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

std::string CapString(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return WithoutPadding(s);
}

bool OneOf(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

// The fewest bytes tiparm can make of cap: its plain bytes, and a digit for
// each number it formats. A choice (%?) may leave out any of them.
size_t LeastSize(std::string_view cap) {
  if (cap.find("%?") != std::string_view::npos) return 0;
  size_t least = 0;
  for (size_t i = 0; i < cap.size(); ++i) {
    if (cap[i] != '%') {
      ++least;
      continue;
    }
    if (++i == cap.size()) break;
    const char c = cap[i];
    if (c == '%') {
      ++least;
    } else if (c == 'p' || c == 'P' || c == 'g') {
      ++i;  // the parameter or variable
    } else if (c == '\'') {
      if (i + 2 >= cap.size() || cap[i + 2] != '\'') return 0;
      i += 2;  // a character constant
    } else if (c == '{') {
      i = cap.find('}', i);  // a number constant
      if (i == std::string_view::npos) return 0;
    } else {
      // A format (%d, %:-3x, %2d, %c, %s) or an operation (%+, %i, %l):
      // only a number is sure to make a byte.
      size_t end = i;
      if (cap[end] == ':')
        while (++end < cap.size() && OneOf("-+# ", cap[end])) {
        }
      while (end < cap.size() && OneOf(".0123456789", cap[end])) ++end;
      if (end == cap.size()) return 0;
      if (OneOf("doxX", cap[end])) ++least;
      i = end;
    }
  }
  return least;
}

void ReadCodes() {
  for (const TermCodeEntry& e : TermCodes) {
    TermCodeValue& v = Renderer.codes[e.code];
    if (e.type == StringCode)
      v.string = CapString(e.name);
    else
      v.flag = tigetflag(e.name) > 0;
  }
  // Modes that only sgr0 can end are of no use without it.
  if (Code(CodeSgr0).empty())
    for (TermCode mode : {CodeBold, CodeBlink, CodeRev, CodeSmul}) Renderer.codes[mode].string = {};
  Renderer.hasRep = Code(CodeRep) == "%p1%c\x1b[%p2%{1}%-%db";
  for (const TermCodeEntry& e : TermCodes) Renderer.leastSizes[e.code] = LeastSize(Code(e.code));
}

std::string Param(const std::string& cap, int a, int b = 0) {
  if (cap.empty()) return {};
  const char* s = tiparm(cap.c_str(), a, b);
  return s ? s : std::string();
}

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
  const std::string &setaf = Code(CodeSetaf), &setab = Code(CodeSetab);
  const std::string &setf = Code(CodeSetf), &setb = Code(CodeSetb);
  const int colors = tigetnum("colors");
  const bool ansi = !setaf.empty() && !setab.empty();
  const bool pc = !ansi && !setf.empty() && !setb.empty();  // numbered like the VGA palette
  if (!ansi && !pc)
    Renderer.colours = Mono;
  else if (ansi && colors >= 256)
    Renderer.colours = Full;
  else if (colors >= 16)
    Renderer.colours = Sixteen;
  else if (colors >= 8)
    Renderer.colours = Eight;
  else
    Renderer.colours = Mono;
  if (Renderer.colours == Mono) return;
  auto number = [&](int vga) {
    if (Renderer.colours == Full) return Vga256[vga];
    if (Renderer.colours == Eight) vga &= 7;
    return pc ? vga : VgaAnsi[vga];
  };
  for (int v = 0; v < 16; ++v) Renderer.fgSeq[v] = Param(ansi ? setaf : setf, number(v));
  for (int v = 0; v < 8; ++v) Renderer.bgSeq[v] = Param(ansi ? setab : setb, number(v));
}

void MakePens() {
  for (int a = 0; a < 256; ++a) {
    Pen& p = Renderer.pens[a];
    int fg = a & 15, bg = (a >> 4) & 7;
    p = {};
    if (Renderer.colours != Mono) {
      p.fg = Renderer.colours == Eight ? fg & 7 : fg;
      p.bg = bg;
    }
    p.bold = (Renderer.colours == Eight || Renderer.colours == Mono) && fg >= 8 && !Code(CodeBold).empty();
    const bool blinking = (a & BlinkBit) != 0;
    p.blink = blinking && !Code(CodeBlink).empty();
    // Without colours a highlight is reverse video, and so is blink where
    // the terminal has none (the menu's highlight differs from the other
    // items only by it); what the colours would hide stays hidden. The
    // brightest colours, yellow and white, are bold like the other bright
    // ones and underlined besides where they stand on black: the lit rating
    // band (yellow among light cyan ones) stands out as it does in colour.
    if (Renderer.colours == Mono) {
      p.reverse = (bg != 0 || (blinking && !p.blink)) && !Code(CodeRev).empty();
      p.underline = bg == 0 && (fg == Yellow || fg == White) && !Code(CodeSmul).empty();
    }
    Renderer.hidden[a] = Renderer.colours == Mono && fg == bg;
  }
}

// The model's cell as the terminal is to show it.
Cell ModelCell(int row, int col) {
  Cell c = Screen[row][col];
  if (Renderer.hidden[c.attr]) c.ch = ' ';
  return c;
}

void CheckCombined() {
  const bool colours = Renderer.colours != Mono;
  bool& ok = Renderer.combinedSgr;
  ok = ResetIsPlain(Code(CodeSgr0));
  for (int v = 0; v < 16 && ok && colours; ++v) ok = SgrParams(Renderer.fgSeq[v], Renderer.fgParams[v]);
  for (int v = 0; v < 8 && ok && colours; ++v) ok = SgrParams(Renderer.bgSeq[v], Renderer.bgParams[v]);
  if (ok && !Code(CodeBold).empty()) ok = SgrParams(Code(CodeBold), Renderer.boldParams);
  if (ok && !Code(CodeBlink).empty()) ok = SgrParams(Code(CodeBlink), Renderer.blinkParams);
  if (ok && !Code(CodeRev).empty()) ok = SgrParams(Code(CodeRev), Renderer.reverseParams);
  if (ok && !Code(CodeSmul).empty()) ok = SgrParams(Code(CodeSmul), Renderer.underlineParams);
}

bool Blank(int ch) { return ch == ' ' || ch == 0; }

// Whether the terminal cell already looks like the model's cell: a blank
// shows only its background.
bool LooksAlike(const ShadowCell& s, const Cell& c) {
  if (s.ch == c.ch && s.attr == c.attr) return true;  // as it was drawn
  if (s.attr < 0) return false;
  const Pen& a = Renderer.pens[s.attr];
  const Pen& b = Renderer.pens[c.attr];
  if (Blank(s.ch) && Blank(c.ch)) return a.bg == b.bg && a.reverse == b.reverse;
  return s.ch == c.ch && a == b;
}

// The pen a cell is drawn with: a blank keeps the current foreground and
// modes, which it does not show; it is never underlined, which it would.
Pen PenFor(const Cell& c) {
  if (Blank(c.ch) && Renderer.penKnown) {
    Pen p = Renderer.current;
    p.bg = Renderer.pens[c.attr].bg;
    p.reverse = Renderer.pens[c.attr].reverse;
    p.underline = false;
    return p;
  }
  Pen p = Renderer.pens[c.attr];
  if (Blank(c.ch)) p.underline = false;
  return p;
}

void SetPen(std::string& out, const Pen& to) {
  const Pen& now = Renderer.current;
  if (Renderer.penKnown && now == to) return;
  bool reset = !Renderer.penKnown || (now.bold && !to.bold) || (now.blink && !to.blink) ||
               (now.reverse && !to.reverse) || (now.underline && !to.underline);
  if (Code(CodeSgr0).empty()) reset = false;
  bool fg = to.fg >= 0 && (reset || !Renderer.penKnown || now.fg != to.fg);
  bool bg = to.bg >= 0 && (reset || !Renderer.penKnown || now.bg != to.bg);
  bool bold = to.bold && (reset || !now.bold);
  bool blink = to.blink && (reset || !now.blink);
  bool reverse = to.reverse && (reset || !now.reverse);
  bool underline = to.underline && (reset || !now.underline);
  if (Renderer.combinedSgr) {
    std::string params;
    auto add = [&](const std::string& p) {
      if (!params.empty()) params += ';';
      params += p;
    };
    if (reset) add("0");
    if (fg) add(Renderer.fgParams[to.fg]);
    if (bg) add(Renderer.bgParams[to.bg]);
    if (bold) add(Renderer.boldParams);
    if (blink) add(Renderer.blinkParams);
    if (reverse) add(Renderer.reverseParams);
    if (underline) add(Renderer.underlineParams);
    if (!params.empty()) out += "\x1b[" + params + "m";
  } else {
    if (reset) {
      out += Code(CodeSgr0);
      Renderer.charSet = SetUnknown;  // sgr0 may select the plain set too
    }
    if (fg) out += Renderer.fgSeq[to.fg];
    if (bg) out += Renderer.bgSeq[to.bg];
    if (bold) out += Code(CodeBold);
    if (blink) out += Code(CodeBlink);
    if (reverse) out += Code(CodeRev);
    if (underline) out += Code(CodeSmul);
  }
  Renderer.current = to;
  Renderer.penKnown = true;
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
  if (!Renderer.penKnown || to - from > 6 || (Renderer.lineDrawing && Renderer.charSet != SetPlain)) return {};
  std::string s;
  for (int x = from; x < to; ++x) {
    const Cell c = ModelCell(row, x);
    const OutGlyph& g = Renderer.glyphs[c.ch];
    if (!LooksAlike(Renderer.shadow[row][x], c) || !(PenFor(c) == Renderer.current) || g.lineDrawing) return {};
    s += g.bytes;
  }
  return s;
}

// Moves the cursor to a cell by the shortest sequence the terminal has;
// of sequences as short, the first of cup, hpa or vpa, the relative ones,
// home. The moves without parameters come first: a move through tiparm that
// cannot be shorter than the shortest of them is not made at all.
void MoveTo(std::string& out, int row, int col) {
  if (row == Renderer.curRow && col == Renderer.curCol) return;
  const bool sameRow = Renderer.curRow >= 0 && row == Renderer.curRow;
  const bool sameCol = Renderer.curRow >= 0 && !sameRow && col == Renderer.curCol;
  const int n = sameRow ? col - Renderer.curCol : row - Renderer.curRow;
  std::string steps, rewrite, back;
  if (sameRow && n > 0) {
    steps = Repeat(Code(CodeCuf1), n);
    rewrite = Rewrite(row, Renderer.curCol, col);
  } else if (sameRow) {
    steps = Repeat(Code(CodeCub1), -n);
    if (col == 0) back = Code(CodeCr);
  } else if (sameCol && n < 0) {
    steps = Repeat(Code(CodeCuu1), -n);
  }
  std::string home = row == 0 && col == 0 ? Code(CodeHome) : std::string();
  size_t bound = SIZE_MAX;
  for (const std::string* s : {&steps, &rewrite, &back, &home})
    if (!s->empty()) bound = std::min(bound, s->size());
  auto param = [bound](TermCode code, int a, int b = 0) {
    return Renderer.leastSizes[code] > bound ? std::string() : Param(Code(code), a, b);
  };

  std::string best = param(CodeCup, row, col);
  bool rewrites = false;  // best writes the glyphs of the cells passed over
  auto consider = [&](std::string s, bool rewrite = false) {
    if (s.empty() || (!best.empty() && s.size() >= best.size())) return;
    best = std::move(s);
    rewrites = rewrite;
  };
  if (sameRow) {
    consider(param(CodeHpa, col));
    if (n > 0) {
      consider(param(CodeCuf, n));
      consider(steps);
      consider(rewrite, true);
    } else {
      consider(param(CodeCub, -n));
      consider(steps);
      consider(back);
    }
  } else if (sameCol) {
    consider(param(CodeVpa, row));
    consider(n > 0 ? param(CodeCud, n) : param(CodeCuu, -n));
    consider(steps);
  }
  consider(home);
  if (rewrites)
    for (int x = Renderer.curCol; x < col; ++x) Renderer.shadow[row][x].fg = static_cast<int16_t>(Renderer.current.fg);
  out += best;
  Renderer.curRow = row;
  Renderer.curCol = col;
}

// The cursor has moved on to column col of row: past the last column it
// waits for the next glyph to wrap, and where it stands is not known.
void Advance(int row, int col) {
  if (col < Renderer.width) {
    Renderer.curRow = row;
    Renderer.curCol = col;
  } else {
    Renderer.curRow = Renderer.curCol = -1;
  }
}

// Writes a glyph, switching to or from the alternate set as it needs.
void PutGlyph(std::string& out, const OutGlyph& g) {
  const CharSet wanted = g.lineDrawing ? SetLineDrawing : SetPlain;
  if (Renderer.lineDrawing && Renderer.charSet != wanted) {
    out += g.lineDrawing ? Code(CodeSmacs) : Code(CodeRmacs);
    Renderer.charSet = wanted;
  }
  out += g.bytes;
}

// A glyph in the bottom-right corner of a terminal that wraps at once
// would scroll it: that cell is left as it is.
bool InLastCell(int row, int col) {
  return HasFlag(CodeAm) && !HasFlag(CodeXenl) && col == Renderer.width - 1 && row == Renderer.height - 1;
}

// Draws the cell at the cursor, and with the terminal's repeat the same
// glyph in the cells after it. Returns the last column drawn. The repeat is
// kept to ASCII glyphs: some terminals (tmux) repeat nothing else.
int DrawCells(std::string& out, int row, int col) {
  const Cell c = ModelCell(row, col);
  Renderer.shadow[row][col] = {c.ch, c.attr, UnknownFg};
  if (InLastCell(row, col)) return col;
  SetPen(out, PenFor(c));
  const auto fg = static_cast<int16_t>(Renderer.current.fg);
  Renderer.shadow[row][col].fg = fg;
  const OutGlyph& glyph = Renderer.glyphs[c.ch];
  PutGlyph(out, glyph);
  int last = col;
  if (Renderer.hasRep && glyph.bytes.size() == 1 && !glyph.lineDrawing) {
    int end = col + 1, changed = col;
    while (end < ScreenWidth) {
      // A cell like this one has its pen, the current one.
      const Cell n = ModelCell(row, end);
      const bool same = n.ch == c.ch && n.attr == c.attr;
      if (!same && (!(Blank(n.ch) ? Blank(c.ch) : n.ch == c.ch) || !(PenFor(n) == Renderer.current))) break;
      if (!LooksAlike(Renderer.shadow[row][end], n)) changed = end;
      ++end;
    }
    // Worth it only for more glyphs than its own bytes, at least 4 ("ESC [ n b").
    constexpr int LeastRepSize = 4;
    const int count = changed - col;
    const std::string rep = count > LeastRepSize ? "\x1b[" + std::to_string(count) + "b" : std::string();
    if (!rep.empty() && static_cast<size_t>(count) > rep.size()) {
      out += rep;
      for (int x = col + 1; x <= changed; ++x) {
        const Cell n = ModelCell(row, x);
        Renderer.shadow[row][x] = {n.ch, n.attr, fg};
      }
      last = changed;
    }
  }
  Advance(row, last + 1);
  return last;
}

void HideCursor(std::string& out) {
  if (!Renderer.cursorVisible) return;
  out += Code(CodeCivis);
  Renderer.cursorVisible = false;
}

// Clears the terminal, or the top-left of it when it lacks clear.
std::string ClearCode() {
  return Code(CodeClear).empty() ? Param(Code(CodeCup), 0, 0) + Code(CodeEd) : Code(CodeClear);
}

// Clears the terminal in black and starts the shadow afresh.
void ClearAndStart(std::string& out) {
  HideCursor(out);
  if (Renderer.lineDrawing) out += Code(CodeEnacs);
  // After a stop the restore has left the line-drawing set, and the shell
  // may have chosen any: the first glyph selects its set again.
  Renderer.charSet = SetUnknown;
  Renderer.penKnown = false;
  SetPen(out, Renderer.pens[0]);
  out += ClearCode();
  Renderer.curRow = Renderer.curCol = 0;
  // A terminal that clears in the current background shows black blanks.
  const bool known = HasFlag(CodeBce) || Renderer.colours == Mono;
  const ShadowCell blank{' ', static_cast<int16_t>(known ? 0 : -1),
                         static_cast<int16_t>(known ? Renderer.pens[0].fg : UnknownFg)};
  for (auto& row : Renderer.shadow)
    for (auto& cell : row) cell = blank;
  for (bool& row : Renderer.rowDrawn) row = false;
  Renderer.drawn = true;
  Restore.started = 1;
  Restore.noticeShown = 0;
}

// Whether a cell of the console shows nothing on this terminal: a blank in
// the look of the cleared screen.
bool ShowsNothing(const Cell& c) {
  const Pen& p = Renderer.pens[c.attr];
  const Pen& cleared = Renderer.pens[0];
  return Blank(c.ch) && p.bg == cleared.bg && p.reverse == cleared.reverse;
}

// The lowest row of the terminal that shows anything, -1 when none does.
int LowestShownRow() {
  for (int y = Renderer.shownRows - 1; y >= 0; --y)
    for (const ShadowCell& s : Renderer.shadow[y])
      if (s.attr < 0 || !ShowsNothing({static_cast<Char>(s.ch), static_cast<uint8_t>(s.attr)})) return y;
  return -1;
}

// The move to the start of a fresh line below row lowest (-1: the top-left
// corner). A line end on the terminal's last row scrolls it.
std::string MoveBelow(int lowest) {
  if (lowest < 0) return Param(Code(CodeCup), 0, 0);
  return Param(Code(CodeCup), std::min(lowest, Renderer.height - 1), 0) + "\r\n";
}

// Makes the restore's move below what the terminal shows, when that has
// changed: not when every row drawn since is above the lowest that shows
// anything.
void KeepBelowMove(int lowestDrawn) {
  if (lowestDrawn < Restore.moves[Restore.moveShown].lowest) return;
  const int lowest = LowestShownRow();
  if (Restore.moves[Restore.moveShown].lowest == lowest) return;
  const int next = 1 - Restore.moveShown;
  BelowMove& m = Restore.moves[next];
  const std::string move = MoveBelow(lowest);
  if (move.size() > sizeof m.bytes) return;
  move.copy(m.bytes, move.size());
  m.size = move.size();
  m.lowest = lowest;
  Restore.moveShown = next;
}

// Draws the cells of row y from column from to column to - 1 that changed.
void DrawRow(std::string& out, int y, int from = 0, int to = ScreenWidth) {
  if (Renderer.rowDrawn[y]) {
    // Passed over four cells at a time, then one.
    constexpr int Run = 4;
    const Cell *now = Screen[y], *was = Renderer.drawnCells[y];
    auto same = [&](int x, int n) { return std::memcmp(now + x, was + x, n * sizeof(Cell)) == 0; };
    while (to - from >= Run && same(from, Run)) from += Run;
    while (from < to && same(from, 1)) ++from;
    while (to - from >= Run && same(to - Run, Run)) to -= Run;
    while (to > from && same(to - 1, 1)) --to;
  }
  std::copy(Screen[y] + from, Screen[y] + to, Renderer.drawnCells[y] + from);
  for (int x = from; x < to; ++x) {
    const Cell c = ModelCell(y, x);
    ShadowCell& s = Renderer.shadow[y][x];
    if (LooksAlike(s, c)) {
      // Taken as the model's cell (a blank may show the same in another
      // foreground), it is found alike at once next time.
      s.ch = c.ch;
      s.attr = c.attr;
      continue;
    }
    HideCursor(out);
    MoveTo(out, y, x);
    x = DrawCells(out, y, x);
  }
}

// A foreground a cursor shows in on background bg.
int CursorForeground(int bg) { return bg == LightGray ? Black : LightGray; }

// Writes the cell at the cursor again where the terminal would paint the
// cursor in the colour of its background (rxvt-unicode paints it in the
// cell's foreground): a blank, or a glyph the colours hide, in a foreground
// that differs from the background. The cell looks as it did.
void MakeCursorCellVisible(std::string& out, int row, int col) {
  if (Renderer.colours == Mono || InLastCell(row, col)) return;
  ShadowCell& s = Renderer.shadow[row][col];
  if (s.attr < 0) return;
  const Pen& own = Renderer.pens[s.attr];
  if (s.fg >= 0 && s.fg != own.bg) return;
  Cell c = ModelCell(row, col);
  if (own.fg == own.bg) c.ch = ' ';
  Pen pen = PenFor(c);
  if (pen.fg == pen.bg) pen.fg = CursorForeground(pen.bg);
  MoveTo(out, row, col);
  SetPen(out, pen);
  PutGlyph(out, Renderer.glyphs[c.ch]);
  s.fg = static_cast<int16_t>(pen.fg);
  Advance(row, col + 1);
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
  ReadCodes();
  if (Code(CodeCup).empty() || HasFlag(CodeHc)) {
    why = "terminal type '" + std::string(term ? term : "") + "' cannot move the cursor";
    return false;
  }
  ChooseColours();
  MakePens();
  CheckCombined();
  const bool canSwitch = !Code(CodeSmacs).empty() && !Code(CodeRmacs).empty();
  MakeGlyphs(canSwitch ? Code(CodeAcsc) : std::string(), Renderer.glyphs);
  for (const OutGlyph& g : Renderer.glyphs) Renderer.lineDrawing = Renderer.lineDrawing || g.lineDrawing;

  Restore.modes = Code(CodeSgr0) + (Renderer.lineDrawing ? Code(CodeRmacs) : std::string()) + Code(CodeCnorm);
  return true;
}

void TermScreenSetSize(int width, int height) {
  Renderer.width = width;
  Renderer.height = height;
  Renderer.shownRows = std::min(height, ScreenHeight);
}

bool TermScreenFits() {
  if (Renderer.width < ScreenWidth || Renderer.height < ScreenHeight - 1) return false;
  if (Renderer.height >= ScreenHeight) return true;
  // One row short: the last row of the console must show nothing, nor hold
  // the cursor.
  if (CursorY == ScreenHeight) return false;
  for (int x = 0; x < ScreenWidth; ++x)
    if (!ShowsNothing(ModelCell(ScreenHeight - 1, x))) return false;
  return true;
}

// What the program wrote last goes last: the row of the console's cursor,
// and in it the part in the window. The program writes next where it wrote
// last (the countdown's bar, a line of input), and there the terminal's
// cursor and pen then already are.
void TermScreenDraw(std::string& out) {
  if (!Renderer.drawn) ClearAndStart(out);
  // A row the console has not changed since it was drawn is passed over.
  int lowestDrawn = -1;
  auto changed = [&lowestDrawn](int y) {
    const uint64_t at = ConsoleRowChanges(y + 1);
    if (Renderer.rowDrawn[y] && Renderer.rowsDrawnAt[y] == at) return false;
    Renderer.rowsDrawnAt[y] = at;
    lowestDrawn = std::max(lowestDrawn, y);
    return true;
  };
  const int last = CursorY - 1;
  for (int y = 0; y < Renderer.shownRows; ++y)
    if (y != last && changed(y)) {
      DrawRow(out, y);
      Renderer.rowDrawn[y] = true;
    }
  if (last >= 0 && last < Renderer.shownRows && changed(last)) {
    const int x1 = Window.x1 - 1, x2 = Window.x2;
    DrawRow(out, last, 0, x1);
    DrawRow(out, last, x2, ScreenWidth);
    DrawRow(out, last, x1, x2);
    Renderer.rowDrawn[last] = true;
  }
  KeepBelowMove(lowestDrawn);
}

// What the terminal shows is not known, nor whether it shows the cursor: a
// stop gives the terminal to the shell.
void TermScreenForget() {
  Renderer.drawn = false;
  Renderer.cursorVisible = true;
}

namespace {

// Appends text in the terminal's charset, cut to one row short of the
// terminal's width, so that nothing wraps or scrolls.
void AppendNoticeLine(std::string& out, std::string_view text) {
  for (int n = 0; n < Renderer.width - 1 && !text.empty(); ++n) {
    char32_t cp;
    int len = DecodeUtf8(text, cp);
    if (len <= 0) break;
    int code = Cp852FromCodePoint(cp);
    const OutGlyph* g = code > 0 ? &Renderer.glyphs[code] : nullptr;
    out += g && !g->lineDrawing ? g->bytes : "?";
    text.remove_prefix(len);
  }
}

}  // namespace

void TermScreenNotice(std::string& out) {
  HideCursor(out);
  out += Code(CodeSgr0);
  if (Renderer.lineDrawing) out += Code(CodeRmacs);
  Renderer.charSet = SetPlain;
  Renderer.penKnown = false;
  out += ClearCode();
  const std::string wanted = std::to_string(ScreenWidth) + " × " + std::to_string(ScreenHeight);
  const std::string now = std::to_string(Renderer.width) + " × " + std::to_string(Renderer.height);
  AppendNoticeLine(out, "Zvětšete terminál na " + wanted + " znaků (teď " + now + ").");
  if (Renderer.height > 1) {
    out += "\r\n";
    AppendNoticeLine(out, "Enlarge the terminal to " + wanted + " characters (now " + now + ").");
  }
  Renderer.curRow = Renderer.curCol = -1;
  Renderer.drawn = false;
  Restore.noticeShown = 1;
}

void TermScreenShowCursor(std::string& out) {
  if (!Renderer.drawn) return;
  const int row = CursorY - 1, col = CursorX - 1;
  if (row >= Renderer.shownRows) return;
  MakeCursorCellVisible(out, row, col);
  MoveTo(out, row, col);
  if (!Renderer.cursorVisible) out += Code(CodeCnorm);
  Renderer.cursorVisible = true;
}

void TermScreenRestore(int fd, bool cancel) {
  if (cancel) WriteAll(fd, "\x18");  // CAN: ends a control sequence cut short
  WriteAll(fd, Restore.modes);
  const BelowMove& move = Restore.moves[Restore.moveShown];
  if (Restore.noticeShown)
    WriteAll(fd, "\r\n");
  else if (Restore.started)
    WriteAll(fd, std::string_view(move.bytes, move.size));
}

void TermScreenEnd(int fd, std::string_view line, int noteFd, std::string_view note) {
  WriteAll(fd, Restore.modes);
  std::string out;
  if (Restore.noticeShown || !Restore.started) {
    if (Restore.noticeShown) out += "\r\n";
    if (!line.empty()) out += std::string(line) + "\r\n";
    WriteAll(fd, out);
    WriteAll(noteFd, note);
    return;
  }
  // The line at the console's cursor, the note on the rows after it; below
  // them, or below the screen, whichever is lower, a fresh line.
  int lowest = LowestShownRow();
  const int row = CursorY - 1, col = CursorX - 1;
  int end = row;
  if (!line.empty()) {
    out += Param(Code(CodeCup), row, col) + std::string(line);
    end = row + (col + static_cast<int>(line.size()) - 1) / Renderer.width;
  }
  if (!note.empty()) {
    out += Param(Code(CodeCup), ++end, 0);
    end += static_cast<int>(note.size() - 1) / Renderer.width;
  }
  WriteAll(fd, out);
  WriteAll(noteFd, note);
  WriteAll(fd, MoveBelow(std::max(lowest, end)));
}
