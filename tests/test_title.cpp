#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/cp852.h"
#include "support.h"

namespace {

// An expected screen, painted from the layout tables.
struct Picture {
  std::string glyph[25][80];
  int attr[25][80];

  Picture() {
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 80; ++x) {
        glyph[y][x] = " ";
        attr[y][x] = 0;
      }
  }
  void Fill(int x1, int y1, int x2, int y2, int a) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) {
        glyph[y - 1][x - 1] = " ";
        attr[y - 1][x - 1] = a;
      }
  }
  void Text(int x, int y, const std::string& utf8, int a) {
    std::string_view rest = utf8;
    while (!rest.empty()) {
      char32_t cp;
      int len = DecodeUtf8(rest, cp);
      glyph[y - 1][x - 1] = std::string(rest.substr(0, len));
      attr[y - 1][x - 1] = a;
      rest.remove_prefix(len);
      ++x;
    }
  }
  void Box(int x1, int y1, int x2, int y2, int frame, int inside) {
    Fill(x1 + 1, y1 + 1, x2 - 1, y2 - 1, inside);
    for (int x = x1; x <= x2; ++x) {
      Text(x, y1, x == x1 ? "┌" : x == x2 ? "┐" : "─", frame);
      Text(x, y2, x == x1 ? "└" : x == x2 ? "┘" : "─", frame);
    }
    for (int y = y1 + 1; y < y2; ++y) {
      Text(x1, y, "│", frame);
      Text(x2, y, "│", frame);
    }
  }
};

// The first screen: the title screen with the menu over it.
Picture TitleWithMenu() {
  Picture p;
  const char* left = "QUORVA";
  for (int i = 0; i < 6; ++i) p.Text(5, 10 + 2 * i, std::string(1, left[i]), 10);
  const char* right = "NDEL";
  for (int i = 0; i < 4; ++i) p.Text(75, 12 + 2 * i, std::string(1, right[i]), 10);
  p.Box(21, 22, 59, 24, 31, 10);
  p.Text(25, 23, "Test znalostí Pascalu, verze 1.0", 14);
  p.Box(11, 1, 69, 5, 31, 14);
  p.Text(18, 3, "Obtížnost se projeví na čase určeném na odpověď", 10);
  p.Box(17, 7, 63, 20, 94, 10);
  for (int i = 1; i <= 4; ++i) p.Text(35, 8 + 2 * i, "Obtížnost  " + std::to_string(i), i == 1 ? 143 : 9);
  p.Text(35, 18, "   Konec", 9);
  return p;
}

// A cell that shows nothing but black: black background, and a blank or a
// black foreground.
bool LooksBlack(const std::string& glyph, int attr) { return (attr & 0x70) == 0 && (glyph == " " || (attr & 0x0F) == 0); }

// Compares glyphs and attributes. Exactly: a glyph in attribute 0 is
// invisible and only its attribute counts. As seen: every cell that should
// look black only has to look black.
void ExpectScreen(const SimScreen& s, const Picture& p, bool exactly = true) {
  int wrong = 0;
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      int a = p.attr[y - 1][x - 1];
      const std::string& g = p.glyph[y - 1][x - 1];
      bool ok = exactly || !LooksBlack(g, a) ? s.Attr(x, y) == a && (a == 0 || s.Glyph(x, y) == g)
                                             : LooksBlack(s.Glyph(x, y), s.Attr(x, y));
      if (!ok && ++wrong <= 8)
        ADD_FAILURE() << "cell " << x << "," << y << ": '" << s.Glyph(x, y) << "' " << s.Attr(x, y) << ", want '"
                      << p.glyph[y - 1][x - 1] << "' " << a;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(TitleScreen, FirstScreenCellByCell) {
  TempDir dir;
  SimRun run = RunSim(dir.path, "");
  ASSERT_EQ(run.endLine, "end 0 waiting");
  const SimScreen& s = run.Final();
  ExpectScreen(s, TitleWithMenu());
  // Attribute 0 cells are blanks here: nothing has been drawn in them yet.
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(s.Text(76, 80, y), "     ") << y;
  EXPECT_EQ(WindowAndCursor(s), WindowAndCursor(18, 8, 62, 19, 47, 10));
  EXPECT_EQ(s.textAttr, 143);
}

TEST(TitleScreen, SameAfterTestRunsAndResultScreens) {
  TempDir dir;
  dir.Write("Data.txt", "One%A\r\nTwo%B\r\n");
  // A run with a wrong answer and a time-out (the wrong indicator leaves
  // glyphs in attribute 0 in columns 76-79), a result screen with typed
  // characters, then a run ended with K, and its result screen.
  std::string keys =
      "0 Enter\n10 C\n"
      "20000 x\n20001 y\n20002 Enter\n"
      "20010 Enter\n20020 K\n"
      "30000 a\n30001 Enter\n";
  SimRun run = RunSim(dir.path, keys, {"--dump-at", "20005", "--dump-at", "30005"});
  ASSERT_EQ(run.endLine, "end 30001 waiting");
  ASSERT_EQ(run.screens.size(), 3u);
  for (const SimScreen& s : run.screens) {
    SCOPED_TRACE("screen " + std::to_string(s.time));
    ExpectScreen(s, TitleWithMenu(), false);
    EXPECT_EQ(s.textAttr, 143);
  }
  // The blanked indicator is still there in attribute 0.
  EXPECT_EQ(run.Final().Glyph(79, 24), "┘");
}

}  // namespace
