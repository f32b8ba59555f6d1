// Parts of the terminal build in process: the renderer on a terminal one
// row short, where what the console's last row shows decides whether it
// fits; the end's last line and fresh line; typed bytes in a locale's
// charset.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/terminal/terminal.h"
#include "devices/terminal/terminal_charset.h"
#include "screen/attr.h"
#include "screen/console.h"
#include "tests/lib/pty.h"
#include "tests/lib/support.h"

// Last: term.h defines a macro for every capability name.
#include <term.h>

namespace {

// The renderer set up for the terminal type term, the terminfo entry read
// before freed.
bool OpenRenderer(const char* term) {
  if (cur_term != nullptr) del_curterm(cur_term);
  setenv("TERM", term, 1);
  std::string why;
  return TermScreenOpen(why);
}

TEST(RenderRows, TheLastRowDecidesWhether80x24Fits) {
  ASSERT_TRUE(OpenRenderer("xterm-256color"));
  struct Case {
    const char* name;
    int cols, rows;
    std::function<void()> change;  // to the console as InitConsole leaves it
    bool fits;
  };
  const Case cases[] = {
      {"blank in light grey on black", 80, 24, [] {}, true},
      {"blank with blink", 80, 24, [] { Screen[24][10].attr = Attr(White, Black, Blinking); }, true},
      {"a NUL", 80, 24, [] { Screen[24][10].ch = 0; }, true},
      {"a glyph in the last cell", 80, 24, [] { Screen[24][79].ch = 'x'; }, false},
      {"a glyph in the first cell", 80, 24, [] { Screen[24][0].ch = '.'; }, false},
      {"a blue background", 80, 24, [] { Screen[24][40].attr = Attr(Black, Blue); }, false},
      {"the cursor", 80, 24, [] { MoveCursor(1, 25); }, false},
      {"a glyph, 25 rows", 80, 25, [] { Screen[24][0].ch = 'x'; }, true},
      {"a glyph, 100 x 30", 100, 30, [] { Screen[24][0].ch = 'x'; }, true},
      {"79 x 25", 79, 25, [] {}, false},
      {"80 x 23", 80, 23, [] {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartInProcess();
    c.change();
    TermScreenSetSize(c.cols, c.rows);
    EXPECT_EQ(TermScreenFits(), c.fits);
  }
  TermScreenSetSize(ScreenWidth, ScreenHeight);
}

// Without colours a blank shows its background as reverse video, and blink
// as reverse video where the terminal has no blink: such a blank in the
// last row keeps the console from fitting 24 rows.
TEST(RenderRows, OnAMonochromeTerminalAReversedBlankShows) {
  if (!HaveTerminfo("xterm-mono")) GTEST_SKIP() << "no terminfo entry xterm-mono";
  ASSERT_TRUE(OpenRenderer("xterm-mono"));
  struct Case {
    const char* name;
    uint8_t attr;
    bool fits;
  };
  for (Case c : {Case{"plain", Attr(LightGray, Black), true}, Case{"bright", Attr(White, Black), true},
                 Case{"blinking", Attr(White, Black, Blinking), false}, Case{"on blue", Attr(Blue, Blue), false}}) {
    SCOPED_TRACE(c.name);
    StartInProcess();
    Screen[24][5].attr = c.attr;
    TermScreenSetSize(80, 24);
    EXPECT_EQ(TermScreenFits(), c.fits);
  }
  TermScreenSetSize(ScreenWidth, ScreenHeight);
  ASSERT_TRUE(OpenRenderer("xterm-256color"));
}

// At 80 x 24 the drawing shows rows 1-24 and never writes a 25th, which
// would scroll the terminal.
TEST(RenderRows, At80x24OnlyRows1To24AreDrawn) {
  ASSERT_TRUE(OpenRenderer("xterm-256color"));
  StartInProcess();
  FillModel([](int x, int y) { return Cell{static_cast<Char>('a' + (x + y) % 26), Attr(Yellow, Blue)}; });
  for (int x = 1; x <= ScreenWidth; ++x) Screen[24][x - 1] = {' ', Attr(LightGray, Black)};
  MoveCursor(1, 1);
  TermScreenSetSize(80, 24);
  ASSERT_TRUE(TermScreenFits());
  TermScreenForget();
  std::string out;
  TermScreenDraw(out);
  PtyScreen screen;
  PtyScreenResize(screen, 80, 24);
  PtyScreenFeed(screen, out);
  EXPECT_TRUE(screen.violations.empty());
  for (int y = 1; y <= 24; ++y) EXPECT_EQ(screen.Row(y), TrimRight(ModelText(1, 80, y))) << "row " << y;
  TermScreenSetSize(ScreenWidth, ScreenHeight);
  TermScreenForget();
}

// A capability expanded as the terminal would take it, without delays.
std::string Expanded(const char* name, int a, int b = 0) {
  const char* cap = tigetstr(name);
  if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return {};
  const char* s = tiparm(cap, a, b);
  std::string out = s ? s : "";
  for (size_t at; (at = out.find("$<")) != std::string::npos;) out.erase(at, out.find('>', at) + 1 - at);
  return out;
}

// The moves from the cell after (x0, y0) to the cell at (x, y), 0-based,
// that the terminal has: cup, and on the same row or column the absolute
// and relative moves and the one-cell moves repeated.
std::vector<std::string> MovesTheTerminalHas(int x0, int y0, int x, int y) {
  std::vector<std::string> moves = {Expanded("cup", y, x)};
  auto repeated = [](const char* name, int n) {
    std::string one = Expanded(name, 0), s;
    for (int i = 0; i < n && !one.empty(); ++i) s += one;
    return s;
  };
  if (y == y0) {
    moves.push_back(Expanded("hpa", x));
    moves.push_back(x > x0 ? Expanded("cuf", x - x0) : Expanded("cub", x0 - x));
    moves.push_back(x > x0 ? repeated("cuf1", x - x0) : repeated("cub1", x0 - x));
  } else if (x == x0) {
    moves.push_back(Expanded("vpa", y));
    moves.push_back(y > y0 ? Expanded("cud", y - y0) : Expanded("cuu", y0 - y));
    if (y < y0) moves.push_back(repeated("cuu1", y0 - y));
  }
  if (x == 0 && y == 0) moves.push_back(Expanded("home", 0));
  return moves;
}

// The renderer expands a parameterized move only where it can be shorter
// than the moves without parameters; none it makes is longer than a move
// the terminal has, on any of the types every Debian system has.
TEST(RenderRows, NoCursorMoveIsLongerThanOneTheTerminalHas) {
  const char* terms[] = {"xterm-256color", "xterm-mono", "vt100", "vt52", "linux", "screen", "tmux-256color",
                         "rxvt-unicode", "ansi", "sun", "cons25", "Eterm", "pcansi", "hurd"};
  struct Target {
    const char* name;
    int x, y;  // 1-based; the cursor is after (59, 16)
  };
  const Target targets[] = {
      {"two cells left, as a countdown step", 58, 16}, {"forty cells left", 20, 16},
      {"the first column", 1, 16},                    {"the next cell", 61, 16},
      {"five cells right", 65, 16},                   {"fifteen cells right", 75, 16},
      {"the row below", 60, 17},                      {"three rows up", 60, 13},
      {"another row and column", 10, 3},              {"the top-left corner", 1, 1},
  };
  const uint8_t attr = Attr(LightGray, Black);
  for (const char* term : terms) {
    ASSERT_TRUE(OpenRenderer(term)) << term;
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(term) + ": " + t.name);
      StartInProcess();
      FillModel([&](int, int) { return Cell{'.', attr}; });
      TermScreenForget();
      std::string out;
      TermScreenDraw(out);
      TextAttr = attr;
      MoveCursor(59, 16);
      PutText('a');
      out.clear();
      TermScreenDraw(out);
      MoveCursor(t.x, t.y);
      PutText('b');
      out.clear();
      TermScreenDraw(out);
      ASSERT_FALSE(out.empty());
      ASSERT_EQ(out.back(), 'b');
      const std::string move = out.substr(0, out.size() - 1);
      for (const std::string& other : MovesTheTerminalHas(59, 15, t.x - 1, t.y - 1)) {
        if (other.empty()) continue;
        EXPECT_LE(move.size(), other.size()) << "moved by \"" << move << "\", not \"" << other << "\"";
      }
    }
  }
  TermScreenForget();
}

// What TermScreenEnd writes, on a screen of rows rows that showed the
// console: the line at the console's cursor, then the fresh line below the
// line or the lowest row that shows anything, whichever is lower.
PtyScreen EndOn(int rows, const std::string& line) {
  PtyScreen screen;
  PtyScreenResize(screen, 80, rows);
  TermScreenSetSize(80, rows);
  TermScreenForget();
  std::string out;
  TermScreenDraw(out);
  PtyScreenFeed(screen, out);
  TempDir dir;
  const std::string path = dir.path + "/end.out";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  TermScreenEnd(fd, line, fd, "");
  close(fd);
  PtyScreenFeed(screen, ReadFile(path));
  TermScreenSetSize(ScreenWidth, ScreenHeight);
  return screen;
}

TEST(TerminalParts, TheFreshLineIsBelowTheLastLineAndTheScreen) {
  ASSERT_TRUE(OpenRenderer("xterm-256color"));
  struct Case {
    const char* name;
    int shownRow;          // the lowest row with a glyph, 1-based
    int cursorX, cursorY;  // where the line goes
    int rows;
    int wantRow;           // the fresh line's row, 1-based
  };
  const Case cases[] = {
      {"the line above the screen's lowest row", 22, 10, 5, 25, 23},
      {"the line on the lowest row", 22, 10, 22, 25, 23},
      {"the line below it", 12, 1, 20, 25, 21},
      {"the line wrapping into the next row", 12, 70, 20, 25, 22},
      {"nothing above the line", 0, 1, 3, 25, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartInProcess();
    if (c.shownRow > 0) Screen[c.shownRow - 1][30] = {'x', Attr(LightGray, Black)};
    MoveCursor(c.cursorX, c.cursorY);
    const std::string line = "Runtime error 002 at 0000:0000.";
    PtyScreen screen = EndOn(c.rows, line);
    EXPECT_EQ(screen.y, c.wantRow - 1);
    EXPECT_EQ(screen.x, 0);
    EXPECT_TRUE(screen.violations.empty());
    std::string written;
    for (int x = c.cursorX; x <= 80 && written.size() < line.size(); ++x) written += screen.cells[c.cursorY - 1][x - 1].glyph;
    for (int x = 1; written.size() < line.size(); ++x) written += screen.cells[c.cursorY][x - 1].glyph;
    EXPECT_EQ(written, line);
  }
}

// Bytes in charsets other than ISO 8859-2: a byte the charset lacks is
// dropped and the rest kept; a character cut between two reads is whole
// once its rest comes.
TEST(TerminalParts, TypedBytesInTheLocalesCharset) {
  struct Case {
    const char* charset;
    std::vector<std::string> reads;
    std::string utf8;
  };
  const Case cases[] = {
      // 0x81 is no character of windows-1250.
      {"CP1250", {"a\x81\x9a" "b"}, "aš" "b"},
      {"CP1250", {"\x8a\x81", "\x81\x9e"}, "Šž"},
      // The three bytes of "ü" in EUC-JP (JIS X 0212), cut anywhere.
      {"EUC-JP", {"x\x8f", "\xab\xe4y"}, "xüy"},
      {"EUC-JP", {"\x8f\xab", "\xe4"}, "ü"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset + std::string(" ") + std::to_string(c.reads.size()) + " reads");
    KeyCharset charset;
    charset.convert = iconv_open("UTF-8", c.charset);
    if (charset.convert == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no " << c.charset;
    std::string out;
    for (const std::string& bytes : c.reads) KeyBytesToUtf8(charset, bytes, out);
    EXPECT_EQ(out, c.utf8);
    EXPECT_TRUE(charset.pending.empty());
    iconv_close(charset.convert);
  }
}

}  // namespace
