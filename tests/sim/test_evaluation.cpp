#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/shared/screen_dump.h"
#include "evaluation/evaluation.h"
#include "screen/box.h"
#include "screen/console.h"
#include "screen/cp852.h"
#include "tests/lib/support.h"
#include "testrun/score.h"

namespace {

// The input line of the result screen.
constexpr int InputY = RatingWindow.y1 + PromptY;

Cell Pattern(int x, int y) { return {static_cast<Char>('a' + (x + 2 * y) % 26), static_cast<uint8_t>(x ^ y)}; }

void FillPattern() { FillModel(Pattern); }

// The pattern outside the upper area, and inside it what the console
// model holds or, with cleared set, blanks in the upper area's clear.
std::string DifferencesFromPattern(bool cleared) {
  return ModelDifferences([cleared](int x, int y) {
    const bool upper = x >= UpperArea.x1 && x <= UpperArea.x2 && y >= UpperArea.y1 && y <= UpperArea.y2;
    if (!upper) return Pattern(x, y);
    return cleared ? Cell{' ', ScoreAttr} : Screen[y - 1][x - 1];
  });
}

// The result screen's layout is that of tests/screens/run/out at 25008 (50 %,
// band 4, a line typed); here, for each score, the number shown, the band
// lit, the rest as recorded, and nothing drawn outside the upper area.
TEST(Evaluation, ResultScreenWithEachBandLit) {
  const SimScreen recorded = RecordedRun("run").screens.at(5);
  ASSERT_EQ(recorded.time, 25008u);
  const int scoreY = 5;
  int numberX = UpperArea.x1;  // where the recorded score's number starts
  while (numberX < UpperArea.x2 && !recorded.Text(UpperArea.x1, numberX - 1, scoreY).ends_with("byla   ")) ++numberX;
  ASSERT_LT(numberX, UpperArea.x2);
  struct {
    int right, asked;
    const char* shown;
    int band;
  } cases[] = {{3, 3, "100 %", 1}, {19, 20, "95 %", 2}, {199, 200, "100 %", 2}, {4, 5, "80 %", 3},
               {1, 2, "50 %", 4},  {0, 4, "0 %", 5},    {1, 8, "13 %", 5}};
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.right) + " of " + std::to_string(c.asked));
    StartInProcess({{0, 13}});
    FillPattern();
    SetWindow(30, 22, 40, 24);
    TextAttr = 0x5A;
    EXPECT_FALSE(ShowEvaluation(ScoreFromCounts(c.right, c.asked)));

    const SimScreen s = ParseSimOutput(ScreenDump(0)).screens.at(0);
    EXPECT_EQ(ShownScore(s), c.shown);
    EXPECT_EQ(RowDifferences(s, recorded, scoreY, scoreY, UpperArea.x1, numberX - 1), "");
    EXPECT_EQ(s.Text(numberX, numberX + static_cast<int>(std::string(c.shown).size()) - 1, scoreY), c.shown);
    for (int b = 1; b <= BandCount; ++b) {
      const int y = RatingWindow.y1 + 1 + b;
      EXPECT_EQ(s.Text(UpperArea.x1, UpperArea.x2, y), recorded.Text(UpperArea.x1, UpperArea.x2, y));
      EXPECT_EQ(s.Attr(RatingWindow.x1, y), b == c.band ? LitBandAttr : BandAttr) << b;
    }
    for (int y = UpperArea.y1; y <= UpperArea.y2; ++y) {
      if (y == scoreY || y == InputY || (y > RatingWindow.y1 + 1 && y <= RatingWindow.y1 + 1 + BandCount)) continue;
      EXPECT_EQ(RowDifferences(s, recorded, y, y, UpperArea.x1, UpperArea.x2), "");
    }
    EXPECT_EQ(DifferencesFromPattern(false), "");
    EXPECT_EQ(ModelWindowAndCursor(), WindowAndCursor(RatingWindow.x1, RatingWindow.y1, RatingWindow.x2,
                                                      RatingWindow.y2, RatingWindow.x1, InputY + 1));
    EXPECT_EQ(TextAttr, PromptAttr);
  }
}

TEST(Evaluation, ScoreBelowZeroOnlyClearsTheUpperScreen) {
  StartInProcess({{0, 'x'}});
  FillPattern();
  TextAttr = 0x5A;
  EXPECT_TRUE(ShowEvaluation(EndOfProgramScore()));
  EXPECT_EQ(DifferencesFromPattern(true), "");
  EXPECT_EQ(ModelWindowAndCursor(),
            WindowAndCursor(UpperArea.x1, UpperArea.y1, UpperArea.x2, UpperArea.y2, UpperArea.x1, UpperArea.y1));
  EXPECT_EQ(TextAttr, ScoreAttr);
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
