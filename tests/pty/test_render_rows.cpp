// The renderer of the terminal build in process, on a terminal one row
// short: whether the console fits is decided by what its last row shows.
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "devices/terminal/terminal.h"
#include "screen/attr.h"
#include "screen/console.h"
#include "tests/lib/pty.h"
#include "tests/lib/support.h"

namespace {

// The renderer set up for the terminal type term.
bool OpenRenderer(const char* term) {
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
  ResizeScreen(screen, 80, 24);
  FeedScreen(screen, out);
  EXPECT_TRUE(screen.violations.empty());
  for (int y = 1; y <= 24; ++y) EXPECT_EQ(screen.Row(y), TrimRight(ModelText(1, 80, y))) << "row " << y;
  TermScreenSetSize(ScreenWidth, ScreenHeight);
  TermScreenForget();
}

}  // namespace
