// Parts of the terminal build in process: the renderer on a terminal one
// row short, where what the console's last row shows decides whether it
// fits; the end's last line and fresh line; typed bytes in a locale's
// charset.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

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
