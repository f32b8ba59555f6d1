// Draws the console model on a terminal through its terminfo capabilities:
// a shadow of what the terminal shows, and for each update only the cells
// that changed, with the shortest cursor moves and colour changes.
#include <unistd.h>

#include <csignal>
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

int TermColumns = ScreenWidth, TermRows = ScreenHeight;

namespace {

// The pen of a cell: colours as indices into the classic 16-colour palette
// (-1 where the terminal has no colours), bold, blink and reverse video.
struct Pen {
  int fg = -1, bg = -1;
  bool bold = false, blink = false, reverse = false;
  bool operator==(const Pen&) const = default;
};

// What a terminal cell shows; attr -1 when it is not known.
struct ShadowCell {
  int16_t ch = ' ';
  int16_t attr = -1;
};

enum ColourMode { Mono, Eight, Sixteen, Full };

// The capabilities the renderer uses, kept as tmux keeps them: an
// enumerator each, their terminfo names in one table, their values in one
// array of the state.
enum TermCode {
  CodeCup, CodeClear, CodeEd, CodeHpa, CodeVpa, CodeCuf, CodeCuf1, CodeCub, CodeCub1, CodeCr, CodeCuu, CodeCuu1,
  CodeCud, CodeHome, CodeCivis, CodeCnorm, CodeSgr0, CodeBold, CodeBlink, CodeRep, CodeSetaf, CodeSetab, CodeSetf,
  CodeSetb, CodeRev, CodeSmacs, CodeRmacs, CodeEnacs, CodeAcsc, CodeBce, CodeAm, CodeXenl, CodeHc, CodeCount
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
    {CodeRev, StringCode, "rev"},     {CodeSmacs, StringCode, "smacs"}, {CodeRmacs, StringCode, "rmacs"},
    {CodeEnacs, StringCode, "enacs"}, {CodeAcsc, StringCode, "acsc"},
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
  bool hasRep = false;  // the repeat of ECMA-48 (CSI n b), the only form written
  ColourMode colours = Mono;
  std::string fgSeq[16], bgSeq[8];  // the colour sequences by palette index
  // All colour and mode sequences are "ESC [ params m": they are combined
  // into one, from these params.
  bool combinedSgr = false;
  std::string fgParams[16], bgParams[8], boldParams, blinkParams, reverseParams;
  Pen pens[256];       // the pen of each attribute
  bool hidden[256]{};  // its glyphs show as blanks (foreground = background, no colours)
  OutGlyph glyphs[256];  // the bytes of each glyph
  bool lineDrawing = false;      // some glyphs go out in the alternate set...
  CharSet charSet = SetUnknown;  // ...and the set the terminal has selected

  // The restore bytes for the signal handlers, made in advance.
  std::string restoreModes;
  std::string belowScreen;  // to the start of the line below the screen

  // What the terminal shows.
  ShadowCell shadow[ScreenHeight][ScreenWidth];
  bool drawn = false;                // cleared and described by shadow
  Pen current;                       // the terminal's pen...
  bool penKnown = false;             // ...when this is set
  int curRow = -1, curCol = -1;      // the terminal's cursor, 0-based; -1 unknown
  bool cursorVisible = true;
};

RendererState R;
volatile std::sig_atomic_t Started;      // the screen has been drawn at least once
volatile std::sig_atomic_t NoticeShown;  // the notice's line is the last written

// The move to the console's cursor as last drawn, for the restore in the
// signal handlers: made in one buffer while the handlers read the other.
struct CursorMove {
  char bytes[32];
  size_t size = 0;
  int row = -1, col = -1;
};
CursorMove CursorMoves[2];
volatile std::sig_atomic_t CursorMoveShown = 0;  // the one the handlers read

const std::string& Code(TermCode code) { return R.codes[code].string; }
bool HasFlag(TermCode code) { return R.codes[code].flag; }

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

void ReadCodes() {
  for (const TermCodeEntry& e : TermCodes) {
    TermCodeValue& v = R.codes[e.code];
    if (e.type == StringCode)
      v.string = CapString(e.name);
    else
      v.flag = tigetflag(e.name) > 0;
  }
  // Modes that only sgr0 can end are of no use without it.
  if (Code(CodeSgr0).empty())
    R.codes[CodeBold].string = R.codes[CodeBlink].string = R.codes[CodeRev].string = {};
  R.hasRep = Code(CodeRep) == "%p1%c\x1b[%p2%{1}%-%db";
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
    R.colours = Mono;
  else if (ansi && colors >= 256)
    R.colours = Full;
  else if (colors >= 16)
    R.colours = Sixteen;
  else if (colors >= 8)
    R.colours = Eight;
  else
    R.colours = Mono;
  if (R.colours == Mono) return;
  auto number = [&](int vga) {
    if (R.colours == Full) return Vga256[vga];
    if (R.colours == Eight) vga &= 7;
    return pc ? vga : VgaAnsi[vga];
  };
  for (int v = 0; v < 16; ++v) R.fgSeq[v] = Param(ansi ? setaf : setf, number(v));
  for (int v = 0; v < 8; ++v) R.bgSeq[v] = Param(ansi ? setab : setb, number(v));
}

void MakePens() {
  for (int a = 0; a < 256; ++a) {
    Pen& p = R.pens[a];
    int fg = a & 15, bg = (a >> 4) & 7;
    p = {};
    if (R.colours != Mono) {
      p.fg = R.colours == Eight ? fg & 7 : fg;
      p.bg = bg;
    }
    p.bold = (R.colours == Eight || R.colours == Mono) && fg >= 8 && !Code(CodeBold).empty();
    const bool blinking = (a & BlinkBit) != 0;
    p.blink = blinking && !Code(CodeBlink).empty();
    // Without colours a highlight is reverse video, and so is blink where
    // the terminal has none (the menu's highlight differs from the other
    // items only by it); what the colours would hide stays hidden.
    if (R.colours == Mono) {
      p.reverse = (bg != 0 || (blinking && !p.blink)) && !Code(CodeRev).empty();
      R.hidden[a] = fg == bg;
    }
  }
}

// The model's cell as the terminal is to show it.
Cell ModelCell(int row, int col) {
  Cell c = Screen[row][col];
  if (R.hidden[c.attr]) c.ch = ' ';
  return c;
}

void CheckCombined() {
  const bool colours = R.colours != Mono;
  bool& ok = R.combinedSgr;
  ok = ResetIsPlain(Code(CodeSgr0));
  for (int v = 0; v < 16 && ok && colours; ++v) ok = SgrParams(R.fgSeq[v], R.fgParams[v]);
  for (int v = 0; v < 8 && ok && colours; ++v) ok = SgrParams(R.bgSeq[v], R.bgParams[v]);
  if (ok && !Code(CodeBold).empty()) ok = SgrParams(Code(CodeBold), R.boldParams);
  if (ok && !Code(CodeBlink).empty()) ok = SgrParams(Code(CodeBlink), R.blinkParams);
  if (ok && !Code(CodeRev).empty()) ok = SgrParams(Code(CodeRev), R.reverseParams);
}

bool Blank(int ch) { return ch == ' ' || ch == 0; }

// Whether the terminal cell already looks like the model's cell: a blank
// shows only its background.
bool LooksAlike(const ShadowCell& s, const Cell& c) {
  if (s.attr < 0) return false;
  const Pen& a = R.pens[s.attr];
  const Pen& b = R.pens[c.attr];
  if (Blank(s.ch) && Blank(c.ch)) return a.bg == b.bg && a.reverse == b.reverse;
  return s.ch == c.ch && a == b;
}

// The pen a cell is drawn with: a blank keeps the current foreground and
// modes, which it does not show.
Pen PenFor(const Cell& c) {
  if (Blank(c.ch) && R.penKnown) {
    Pen p = R.current;
    p.bg = R.pens[c.attr].bg;
    p.reverse = R.pens[c.attr].reverse;
    return p;
  }
  return R.pens[c.attr];
}

void SetPen(std::string& out, const Pen& to) {
  const Pen& now = R.current;
  if (R.penKnown && now == to) return;
  bool reset = !R.penKnown || (now.bold && !to.bold) || (now.blink && !to.blink) || (now.reverse && !to.reverse);
  if (Code(CodeSgr0).empty()) reset = false;
  bool fg = to.fg >= 0 && (reset || !R.penKnown || now.fg != to.fg);
  bool bg = to.bg >= 0 && (reset || !R.penKnown || now.bg != to.bg);
  bool bold = to.bold && (reset || !now.bold);
  bool blink = to.blink && (reset || !now.blink);
  bool reverse = to.reverse && (reset || !now.reverse);
  if (R.combinedSgr) {
    std::string params;
    auto add = [&](const std::string& p) {
      if (!params.empty()) params += ';';
      params += p;
    };
    if (reset) add("0");
    if (fg) add(R.fgParams[to.fg]);
    if (bg) add(R.bgParams[to.bg]);
    if (bold) add(R.boldParams);
    if (blink) add(R.blinkParams);
    if (reverse) add(R.reverseParams);
    if (!params.empty()) out += "\x1b[" + params + "m";
  } else {
    if (reset) {
      out += Code(CodeSgr0);
      R.charSet = SetUnknown;  // sgr0 may select the plain set too
    }
    if (fg) out += R.fgSeq[to.fg];
    if (bg) out += R.bgSeq[to.bg];
    if (bold) out += Code(CodeBold);
    if (blink) out += Code(CodeBlink);
    if (reverse) out += Code(CodeRev);
  }
  R.current = to;
  R.penKnown = true;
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
  if (!R.penKnown || to - from > 6 || (R.lineDrawing && R.charSet != SetPlain)) return {};
  std::string s;
  for (int x = from; x < to; ++x) {
    const Cell c = ModelCell(row, x);
    const OutGlyph& g = R.glyphs[c.ch];
    if (!LooksAlike(R.shadow[row][x], c) || !(PenFor(c) == R.current) || g.lineDrawing) return {};
    s += g.bytes;
  }
  return s;
}

// Moves the cursor to a cell by the shortest sequence the terminal has.
void MoveTo(std::string& out, int row, int col) {
  if (row == R.curRow && col == R.curCol) return;
  std::string best = Param(Code(CodeCup), row, col);
  auto consider = [&](std::string s) {
    if (!s.empty() && s.size() < best.size()) best = std::move(s);
  };
  if (R.curRow >= 0 && row == R.curRow) {
    consider(Param(Code(CodeHpa), col));
    int n = col - R.curCol;
    if (n > 0) {
      consider(Param(Code(CodeCuf), n));
      consider(Repeat(Code(CodeCuf1), n));
      consider(Rewrite(row, R.curCol, col));
    } else {
      consider(Param(Code(CodeCub), -n));
      consider(Repeat(Code(CodeCub1), -n));
      if (col == 0) consider(Code(CodeCr));
    }
  } else if (R.curRow >= 0 && col == R.curCol) {
    consider(Param(Code(CodeVpa), row));
    int n = row - R.curRow;
    if (n > 0) {
      consider(Param(Code(CodeCud), n));
    } else {
      consider(Param(Code(CodeCuu), -n));
      consider(Repeat(Code(CodeCuu1), -n));
    }
  }
  if (row == 0 && col == 0) consider(Code(CodeHome));
  out += best;
  R.curRow = row;
  R.curCol = col;
}

// The cursor has moved on to column col of row: past the last column it
// waits for the next glyph to wrap, and where it stands is not known.
void Advance(int row, int col) {
  if (col < TermColumns) {
    R.curRow = row;
    R.curCol = col;
  } else {
    R.curRow = R.curCol = -1;
  }
}

// Writes a glyph, switching to or from the alternate set as it needs.
void PutGlyph(std::string& out, const OutGlyph& g) {
  const CharSet wanted = g.lineDrawing ? SetLineDrawing : SetPlain;
  if (R.lineDrawing && R.charSet != wanted) {
    out += g.lineDrawing ? Code(CodeSmacs) : Code(CodeRmacs);
    R.charSet = wanted;
  }
  out += g.bytes;
}

// Draws the cell at the cursor, and with the terminal's repeat the same
// glyph in the cells after it. Returns the last column drawn. The repeat is
// kept to ASCII glyphs: some terminals (tmux) repeat nothing else.
int DrawCells(std::string& out, int row, int col) {
  const Cell c = ModelCell(row, col);
  R.shadow[row][col] = {c.ch, c.attr};
  // A glyph in the bottom-right corner of a terminal that wraps at once
  // would scroll it: that cell is left as it is.
  if (HasFlag(CodeAm) && !HasFlag(CodeXenl) && col == TermColumns - 1 && row == TermRows - 1) return col;
  SetPen(out, PenFor(c));
  const OutGlyph& glyph = R.glyphs[c.ch];
  PutGlyph(out, glyph);
  int last = col;
  if (R.hasRep && glyph.bytes.size() == 1 && !glyph.lineDrawing) {
    int end = col + 1, changed = col;
    while (end < ScreenWidth) {
      const Cell n = ModelCell(row, end);
      if (!(Blank(n.ch) ? Blank(c.ch) : n.ch == c.ch) || !(PenFor(n) == R.current)) break;
      if (!LooksAlike(R.shadow[row][end], n)) changed = end;
      ++end;
    }
    int count = changed - col;
    std::string rep = "\x1b[" + std::to_string(count) + "b";
    if (count > 0 && static_cast<size_t>(count) > rep.size()) {
      out += rep;
      for (int x = col + 1; x <= changed; ++x) {
        const Cell n = ModelCell(row, x);
        R.shadow[row][x] = {n.ch, n.attr};
      }
      last = changed;
    }
  }
  Advance(row, last + 1);
  return last;
}

void HideCursor(std::string& out) {
  if (!R.cursorVisible) return;
  out += Code(CodeCivis);
  R.cursorVisible = false;
}

// Clears the terminal, or the top-left of it when it lacks clear.
std::string ClearCode() {
  return Code(CodeClear).empty() ? Param(Code(CodeCup), 0, 0) + Code(CodeEd) : Code(CodeClear);
}

// Clears the terminal in black and starts the shadow afresh.
void ClearAndStart(std::string& out) {
  HideCursor(out);
  if (R.lineDrawing) out += Code(CodeEnacs);
  // After a stop the restore has left the line-drawing set, and the shell
  // may have chosen any: the first glyph selects its set again.
  R.charSet = SetUnknown;
  R.penKnown = false;
  SetPen(out, R.pens[0]);
  out += ClearCode();
  R.curRow = R.curCol = 0;
  // A terminal that clears in the current background shows black blanks.
  ShadowCell blank{' ', static_cast<int16_t>(HasFlag(CodeBce) || R.colours == Mono ? 0 : -1)};
  for (auto& row : R.shadow)
    for (auto& cell : row) cell = blank;
  R.drawn = true;
  Started = 1;
  NoticeShown = 0;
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
  MakeGlyphs(canSwitch ? Code(CodeAcsc) : std::string(), R.glyphs);
  for (const OutGlyph& g : R.glyphs) R.lineDrawing = R.lineDrawing || g.lineDrawing;

  R.restoreModes = Code(CodeSgr0) + (R.lineDrawing ? Code(CodeRmacs) : std::string()) + Code(CodeCnorm);
  R.belowScreen = Param(Code(CodeCup), ScreenHeight - 1, 0) + "\r\n";
  return true;
}

namespace {

// Makes the restore's move for the console's cursor, when it has moved.
void KeepCursorMove() {
  const int row = CursorY - 1, col = CursorX - 1;
  const CursorMove& shown = CursorMoves[CursorMoveShown];
  if (shown.row == row && shown.col == col) return;
  if (row < 0 || row >= ScreenHeight || col < 0 || col >= ScreenWidth) return;
  const int next = 1 - CursorMoveShown;
  CursorMove& m = CursorMoves[next];
  std::string cup = Param(Code(CodeCup), row, col);
  if (cup.size() > sizeof m.bytes) return;
  cup.copy(m.bytes, cup.size());
  m.size = cup.size();
  m.row = row;
  m.col = col;
  CursorMoveShown = next;
}

// Draws the cells of row y from column from to column to - 1 that changed.
void DrawRow(std::string& out, int y, int from = 0, int to = ScreenWidth) {
  for (int x = from; x < to; ++x) {
    if (LooksAlike(R.shadow[y][x], ModelCell(y, x))) continue;
    HideCursor(out);
    MoveTo(out, y, x);
    x = DrawCells(out, y, x);
  }
}

}  // namespace

// What the program wrote last goes last: the row of the console's cursor,
// and in it the part in the window. The program writes next where it wrote
// last (the countdown's bar, a line of input), and there the terminal's
// cursor and pen then already are.
void TermScreenDraw(std::string& out) {
  if (!R.drawn) ClearAndStart(out);
  const int last = CursorY - 1;
  for (int y = 0; y < ScreenHeight; ++y)
    if (y != last) DrawRow(out, y);
  if (last >= 0 && last < ScreenHeight) {
    const int x1 = Window.x1 - 1, x2 = Window.x2;
    DrawRow(out, last, 0, x1);
    DrawRow(out, last, x2, ScreenWidth);
    DrawRow(out, last, x1, x2);
  }
  KeepCursorMove();
}

// What the terminal shows is not known, nor whether it shows the cursor: a
// stop gives the terminal to the shell.
void TermScreenForget() {
  R.drawn = false;
  R.cursorVisible = true;
}

void TermScreenNotice(std::string& out) {
  HideCursor(out);
  out += Code(CodeSgr0);
  if (R.lineDrawing) out += Code(CodeRmacs);
  R.charSet = SetPlain;
  R.penKnown = false;
  out += ClearCode();
  std::string text = "Zvětšete terminál na " + std::to_string(ScreenWidth) + " × " + std::to_string(ScreenHeight) +
                     " znaků (teď " + std::to_string(TermColumns) + " × " + std::to_string(TermRows) + ").";
  // At most one row, so that nothing wraps or scrolls.
  std::string_view rest = text;
  for (int n = 0; n < TermColumns - 1 && !rest.empty(); ++n) {
    char32_t cp;
    int len = DecodeUtf8(rest, cp);
    if (len <= 0) break;
    int code = Cp852FromCodePoint(cp);
    const OutGlyph* g = code > 0 ? &R.glyphs[code] : nullptr;
    out += g && !g->lineDrawing ? g->bytes : "?";
    rest.remove_prefix(len);
  }
  R.curRow = R.curCol = -1;
  R.drawn = false;
  NoticeShown = 1;
}

void TermScreenShowCursor(std::string& out) {
  if (!R.drawn) return;
  MoveTo(out, CursorY - 1, CursorX - 1);
  if (!R.cursorVisible) out += Code(CodeCnorm);
  R.cursorVisible = true;
}

void TermScreenRestore(int fd, bool cancel, RestorePlace place) {
  if (cancel) WriteAll(fd, "\x18");  // CAN: ends a control sequence cut short
  WriteAll(fd, R.restoreModes);
  const CursorMove& move = CursorMoves[CursorMoveShown];
  if (NoticeShown)
    WriteAll(fd, "\r\n");
  else if (Started && place == RestoreBelowScreen)
    WriteAll(fd, R.belowScreen);
  else if (Started)
    WriteAll(fd, std::string_view(move.bytes, move.size));
}
