#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/console.h"
#include "screen/cp852.h"
#include "tests/lib/support.h"
#include "testrun/questionfile.h"
#include "testrun/testrun.h"

namespace {

// A question of 25 characters (150 ms a countdown step at level 1).
std::string Question(const std::string& text, char letter) {
  return text + std::string(24 - text.size(), '.') + "%" + letter + "\r\n";
}

void ExpectCounters(const SimScreen& s, const std::string& ok, const std::string& wrong) {
  EXPECT_EQ(CounterText(s, RightCounterX), ok);
  EXPECT_EQ(CounterText(s, WrongCounterX), wrong);
}

// The start of the question shown in the question area.
std::string QuestionStart(const SimScreen& s, size_t cells) {
  const int x = QuestionFrame.x1 + 1;
  return s.Text(x, x + static_cast<int>(cells) - 1, QuestionFrame.y1 + 1);
}

// Two test runs. The first: right, wrong, time-out, right, then the end of
// the data. The second: right, wrong, then K, which ends it with 0. Every
// countdown starts 1000 ms after the answer before it (1000 after 4800 for
// a time-out).
TEST(TestRun, RightWrongTimedOutAndK) {
  TempDir dir;
  dir.Write("Data.txt", Question("Question 1", 'A') + Question("Question 2", 'B') + Question("Question 3", 'C') +
                            Question("Question 4", 'D'));
  std::string keys =
      "0 Enter\n10 A\n1160 C\n8110 d\n"
      "10000 Enter\n10000 Enter\n10010 A\n11160 A\n12310 K\n";
  std::vector<std::string> dumps = {"50", "1200", "2350", "8150", "9500", "10050", "11200", "12350", "12440"};
  std::vector<std::string> options = {"--events"};
  for (const auto& d : dumps) {
    options.push_back("--dump-at");
    options.push_back(d);
  }
  SimRun run = RunSim(dir.path, keys, options);
  EXPECT_EQ(VerdictTrace(run),
            (std::vector<std::string>{"0 key 13", "150 key 65", "150 right", "1300 key 67", "1300 wrong", "7100 wrong",
                                      "8250 key 100", "8250 right", "10000 key 13", "10150 key 65", "10150 right",
                                      "11300 key 65", "11300 wrong", "12450 key 75"}));
  EXPECT_EQ(run.endLine, "end 12450 waiting");
  ASSERT_EQ(run.screens.size(), dumps.size() + 1);
  struct {
    size_t screen;
    const char* question;
    const char* ok;
    const char* wrong;
  } passes[] = {{0, "Question 1", "OK: 0", "Chyb: 0"}, {1, "Question 2", "OK: 1", "Chyb: 0"},
                {2, "Question 3", "OK: 1", "Chyb: 1"}, {3, "Question 4", "OK: 1", "Chyb: 2"},
                {5, "Question 1", "OK: 0", "Chyb: 0"}, {6, "Question 2", "OK: 1", "Chyb: 0"},
                {7, "Question 3", "OK: 1", "Chyb: 1"}, {8, "Question 3", "OK: 1", "Chyb: 1"}};
  for (auto p : passes) {
    const SimScreen& s = run.screens[p.screen];
    SCOPED_TRACE("screen " + std::to_string(s.time));
    EXPECT_EQ(QuestionStart(s, std::string(p.question).size()), p.question);
    ExpectCounters(s, p.ok, p.wrong);
  }
  // The two result screens: 2 of 4, and 0 after K.
  EXPECT_EQ(ShownScore(run.screens[4]), "50 %");
  EXPECT_EQ(ShownScore(run.Final()), "0 %");
}

TEST(TestRun, AnswerLetters) {
  struct {
    const char* name;
    std::string data;
    const char* keys;  // after the menu's Enter at 0
    std::vector<std::string> trace;
    const char* scoreLine;
  } cases[] = {
      // K as the letter: the question is shown but not asked; the run ends
      // as at the end of the data.
      {"K in the file", Question("one", 'A') + Question("two", 'K') + Question("three", 'B'), "10 A\n",
       {"150 key 65", "150 right"}, "100 %"},
      {"K as the first letter", Question("one", 'K') + Question("two", 'A'), "", {}, "0 %"},
      // Space: a time-out is right, an answer key wrong. Lower case: never
      // right.
      {"space and lower-case letters",
       Question("one", ' ') + Question("two", ' ') + Question("three", 'b') + Question("four", 'c'),
       "5810 A\n6960 b\n", {"4800 right", "5950 key 65", "5950 wrong", "7100 key 98", "7100 wrong", "12900 wrong"},
       "25 %"},
      {"empty file", "", "", {}, "0 %"},
      {"no %", "text without an answer line\r\n", "", {}, "0 %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("Data.txt", c.data);
    SimRun run = RunSim(dir.path, std::string("0 Enter\n") + c.keys, {"--events"});
    auto trace = VerdictTrace(run);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(std::vector<std::string>(trace.begin() + 1, trace.end()), c.trace);
    EXPECT_EQ(ShownScore(run.Final()), c.scoreLine);
  }
}

TEST(TestRun, CountdownIsGivenTheLengthDividedByTheLevel) {
  struct {
    int length, level, pause;
  } cases[] = {{100, 3, 132}, {3, 4, 0},       {100, 1, 400},     {101, 2, 200},     {7, 4, 4},
               {1, 1, 4},     {40000, 1, 32764}, {20000, 2, 32764}, {40000, 4, 32764}, {32000, 4, 32000}};
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " at level " + std::to_string(c.level));
    TempDir dir;
    dir.Write("Data.txt", std::string(c.length - 1, 'x') + "%A\r\n");
    std::string keys;
    for (int i = 1; i < c.level; ++i) keys += "0 Down\n";
    SimRun run = RunSim(dir.path, keys + "0 Enter\n", {"--events"});
    auto pauses = EventsOf(run, "pause");
    ASSERT_FALSE(pauses.empty());
    EXPECT_EQ(pauses.front(), "0 pause " + std::to_string(c.pause));
  }
}

TEST(TestRun, EndItemAfterAnAbort) {
  TempDir dir;
  dir.Write("Data.txt", Question("one", 'A'));
  SimRun run = RunSim(dir.path, "0 Enter\n10 K\n1000 Enter\n1100 Up\n1200 Enter\n");
  EXPECT_EQ(run.endLine, "end 1200 exit 0");
}

// In-process: the file's state across test runs.
TEST(TestRun, FileIsReopenedForEveryRunAndLeftAloneByLevel5) {
  TempDir dir;
  std::string path = dir.path + "/Data.txt";
  dir.Write("Data.txt", "%A\r\n%B\r\n");
  AssignFile(QuestionFile, path);

  // K at the first question: 0 without any division, the file left open.
  StartInProcess({{0, 'K'}});
  Score s = RunTest(1);
  EXPECT_FALSE(IsBelowZero(s));
  EXPECT_EQ(RoundScore(s), 0);
  ASSERT_GE(QuestionFile.fd, 0);
  int fd = QuestionFile.fd, pos = QuestionFile.bufferPos;

  // Level 5: only the clearing, the file untouched.
  StartInProcess();
  for (auto& row : Screen)
    for (auto& cell : row) cell = {'#', 0x4E};
  SetWindow(1, 1, 76, 20);
  TextAttr = 143;
  EXPECT_TRUE(IsBelowZero(RunTest(5)));
  EXPECT_TRUE(IsBelowZero(RunTest(200)));
  EXPECT_EQ(QuestionFile.fd, fd);
  EXPECT_EQ(QuestionFile.bufferPos, pos);
  EXPECT_EQ(ModelText(1, 76, 20), std::string(76, ' '));
  EXPECT_EQ(Screen[19][75].attr, 143);
  EXPECT_EQ(ModelText(77, 80, 20) + ModelText(1, 4, 21), "########");
  EXPECT_EQ(SimClock(), 0u);

  // The file edited: the next run reads it anew from its first byte (C is
  // right only there), and closes it at the end of the data.
  dir.Write("Data.txt", "new%C\r\n");
  StartInProcess({{0, 'C'}});
  s = RunTest(2);
  EXPECT_EQ(RoundScore(s), 100);
  EXPECT_EQ(QuestionFile.fd, -1);
}

TEST(TestRun, BoxesAfterAnAbortShowTheCountsFromBefore) {
  TempDir dir;
  dir.Write("Data.txt", "%A\r\n%B\r\n%C\r\n");
  AssignFile(QuestionFile, dir.path + "/Data.txt");
  // Wrong at 54, time-out from 1054 to 2782, K at the first check of the
  // third question (3836).
  StartInProcess({{0, 'B'}, {3000, 'K'}});
  Score s = RunTest(1);
  EXPECT_EQ(RoundScore(s), 0);
  EXPECT_EQ(SimClock(), 3836u);
  EXPECT_EQ(ModelText(5, 14, 16), "OK: 0     ");
  EXPECT_EQ(ModelText(65, 74, 16), "Chyb: 2   ");
}

TEST(TestRun, LargeWrongCountsStayInTheirBox) {
  struct {
    int questions;
    const char* text;
  } cases[] = {{999, "Chyb: 999 "}, {1000, "Chyb:1000 "}, {10000, "Chyb10000 "}};
  for (auto c : cases) {
    SCOPED_TRACE(c.questions);
    TempDir dir;
    std::string data;
    for (int i = 0; i < c.questions; ++i) data += "%A\r\n";
    dir.Write("Data.txt", data);
    AssignFile(QuestionFile, dir.path + "/Data.txt");
    StartInProcess();
    SimSetEvents(false);
    Score s = RunTest(1);  // all timed out
    EXPECT_EQ(RoundScore(s), 0);
    const int textX = WrongCounterX + 1, lastX = WrongCounterX + CounterCells - 1;
    EXPECT_EQ(ModelText(textX, lastX - 1, CounterTop + 1), c.text);
    // The frame did not scroll.
    EXPECT_EQ(GlyphUtf8(Screen[CounterTop - 1][WrongCounterX - 1].ch), std::string("┌"));
    EXPECT_EQ(GlyphUtf8(Screen[CounterBottom - 1][lastX - 1].ch), std::string("┘"));
  }
}

}  // namespace
