#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/evaluation.h"
#include "screen/console.h"
#include "screen/cp852.h"
#include "tests/lib/support.h"
#include "testrun/score.h"

namespace {

// The input line of the result screen.
constexpr int InputY = RatingWindow.y1 + PromptY;

const char* const BandLines[5] = {
    "100 % ......... Vaše znalosti Pascalu jsou docela vyhovující.",
    "95 % - 99 % ... Až na malé výjimky základy zvládáte.",
    "80 % - 94 % ... Neškodilo by trošku si Pascal zopakovat.",
    "50 % - 79 % ... Je to dosti slabé. Máte značné mezery.",
    "0 % - 49 % .... Patrně s Pascalem teprve začínáte. Tak hodně štěstí.",
};

Cell Pattern(int x, int y) { return {static_cast<Char>('a' + (x + 2 * y) % 26), static_cast<uint8_t>(x ^ y)}; }

void FillPattern() { FillModel(Pattern); }

// The expected console model, painted from the layout table.
struct Model {
  Cell cell[25][80];
  Model() {
    for (int y = 1; y <= 25; ++y)
      for (int x = 1; x <= 80; ++x) cell[y - 1][x - 1] = Pattern(x, y);
    Fill(1, 1, 76, 20, 10);
  }
  void Fill(int x1, int y1, int x2, int y2, int attr) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) cell[y - 1][x - 1] = {' ', static_cast<uint8_t>(attr)};
  }
  void Text(int x, int y, const std::string& utf8, int attr) {
    for (char c : Cp852(utf8)) cell[y - 1][x++ - 1] = {static_cast<Char>(c), static_cast<uint8_t>(attr)};
  }
  void Box(int x1, int y1, int x2, int y2, int frame, int inside) {
    Fill(x1, y1, x2, y2, inside);
    for (int x = x1; x <= x2; ++x) {
      cell[y1 - 1][x - 1] = {static_cast<Char>(x == x1 ? 218 : x == x2 ? 191 : 196), static_cast<uint8_t>(frame)};
      cell[y2 - 1][x - 1] = {static_cast<Char>(x == x1 ? 192 : x == x2 ? 217 : 196), static_cast<uint8_t>(frame)};
    }
    for (int y = y1 + 1; y < y2; ++y) {
      cell[y - 1][x1 - 1] = {179, static_cast<uint8_t>(frame)};
      cell[y - 1][x2 - 1] = {179, static_cast<uint8_t>(frame)};
    }
  }
  void Expect() const {
    EXPECT_EQ(ModelDifferences([this](int x, int y) { return cell[y - 1][x - 1]; }), "");
  }
};

TEST(Evaluation, ResultScreenWithEachBandLit) {
  struct {
    int right, asked;
    const char* shown;
    int band;
  } cases[] = {{3, 3, "100", 1}, {19, 20, "95", 2}, {199, 200, "100", 2}, {4, 5, "80", 3},
               {1, 2, "50", 4},  {0, 4, "0", 5},    {1, 8, "13", 5}};
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.right) + " of " + std::to_string(c.asked));
    StartInProcess({{0, 13}});
    FillPattern();
    SetWindow(30, 22, 40, 24);
    TextAttr = 0x5A;
    EXPECT_FALSE(ShowEvaluation(ScoreFromCounts(c.right, c.asked)));

    Model m;
    m.Box(13, 4, 68, 6, 29, 10);
    m.Text(23, 5, std::string("Vaše dosažená úspěšnost byla   ") + c.shown + " %", 10);
    m.Text(4, 9, std::string(28, ' ') + "H O D N O C E N Í", 13);
    for (int b = 1; b <= 5; ++b) m.Text(4, 10 + b, BandLines[b - 1], b == c.band ? 14 : 11);
    m.Text(33, 18, "Stiskni ENTER", 136);
    m.Expect();
    EXPECT_EQ(ModelWindowAndCursor(), WindowAndCursor(4, 9, 75, 22, 4, 20));
    EXPECT_EQ(TextAttr, 136);
  }
}

TEST(Evaluation, ScoreBelowZeroOnlyClearsTheUpperScreen) {
  StartInProcess({{0, 'x'}});
  FillPattern();
  TextAttr = 0x5A;
  EXPECT_TRUE(ShowEvaluation(EndOfProgramScore()));
  Model().Expect();
  EXPECT_EQ(ModelWindowAndCursor(), WindowAndCursor(1, 1, 76, 20, 1, 1));
  EXPECT_EQ(TextAttr, 10);
  // No key awaited: the key typed is still there.
  EXPECT_EQ(SimClock(), 0u);
  EXPECT_EQ(ReadKeyCode(), 'x');
}

// Whole runs of N one-character questions with the answer A, each answered
// by a key typed during the question before: the key queue holds 15.
TEST(Evaluation, ScoresOfWholeTestRuns) {
  struct {
    int right, asked;
    const char* line;
    int band;
  } cases[] = {{199, 200, "100 %", 2}, {1, 8, "13 %", 5},   {61, 200, "30 %", 5}, {2, 3, "67 %", 4},
               {21, 40, "52 %", 4},    {23, 40, "58 %", 4}, {5, 5, "100 %", 1}, {0, 3, "0 %", 5}};
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.right) + " of " + std::to_string(c.asked));
    TempDir dir;
    // An answered question lasts 1054 ms: the answer at the first check,
    // then the verdict's 1000 ms.
    constexpr int QuestionMs = 1054;
    std::string data, keys = "0 Enter\n";
    for (int i = 0; i < c.asked; ++i) {
      data += "%A\r\n";
      keys += std::to_string(i * QuestionMs) + (i < c.right ? " A\n" : " B\n");
    }
    dir.Write("Data.txt", data);
    SimRun run = RunSim(dir.path, keys);
    ASSERT_EQ(run.endLine.rfind(" waiting"), run.endLine.size() - 8) << run.endLine;
    const SimScreen& s = run.Final();
    EXPECT_EQ(ShownScore(s), c.line);
    for (int b = 1; b <= BandCount; ++b)
      EXPECT_EQ(s.Attr(RatingWindow.x1, RatingWindow.y1 + 1 + b), b == c.band ? LitBandAttr : BandAttr) << b;
  }
}

TEST(Evaluation, KeysTypedDuringTheLastVerdict) {
  TempDir dir;
  dir.Write("Data.txt", "%A\r\n");
  // Answer at 54; the verdict lasts to 1054. Typed meanwhile: x, y echoed.
  SimRun run = RunSim(dir.path, "0 Enter\n0 A\n100 x\n101 y\n");
  EXPECT_EQ(run.endLine, "end 1054 waiting");
  EXPECT_EQ(run.Final().Text(RatingWindow.x1, RatingWindow.x1 + 2, InputY), "xy ");
  EXPECT_EQ(run.Final().Attr(RatingWindow.x1, InputY), PromptAttr);
  // An Enter typed then ends the result screen as soon as it is shown.
  run = RunSim(dir.path, "0 Enter\n0 A\n100 Enter\n");
  EXPECT_EQ(run.endLine, "end 1054 waiting");
  EXPECT_EQ(LitMenuItems(run.Final()), std::vector<int>{1});  // the menu again
}

TEST(Evaluation, LongInputStaysAboveTheFooter) {
  TempDir dir;
  dir.Write("Data.txt", "%A\r\n");
  std::string keys = "0 Enter\n0 K\n";
  std::string typed;
  for (int i = 0; i < 130; ++i) {
    char c = static_cast<char>('A' + i % 26);
    typed += c;
    keys += std::to_string(100 + i) + " " + c + "\n";
  }
  SimRun run = RunSim(dir.path, keys);
  ASSERT_EQ(run.endLine, "end 229 waiting");
  const SimScreen& s = run.Final();
  const int width = RatingWindow.x2 - RatingWindow.x1 + 1;
  EXPECT_EQ(s.Text(RatingWindow.x1, RatingWindow.x2, InputY), typed.substr(0, width));
  // The input line takes 126 characters; the rest of the row stays blank.
  const std::string second = typed.substr(width, 126 - width);
  EXPECT_EQ(s.Text(RatingWindow.x1, RatingWindow.x2 + 1, InputY + 1),
            second + std::string(width + 1 - second.size(), ' '));
  for (int x = RatingWindow.x1; x <= RatingWindow.x2; ++x) EXPECT_EQ(s.Attr(x, InputY), PromptAttr);
  // The footer box below is the title screen's, untouched.
  const SimScreen title = RecordedRun("title").screens.at(0);
  EXPECT_EQ(RowDifferences(s, title, RatingWindow.y2, 25), "");
  EXPECT_EQ(s.cursorX, 58);
  EXPECT_EQ(s.cursorY, 20);
}

}  // namespace
