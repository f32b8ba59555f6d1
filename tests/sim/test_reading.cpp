#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/menu.h"
#include "screen/console.h"
#include "tests/lib/support.h"
#include "testrun/question.h"
#include "testrun/questionfile.h"

namespace {

// What one call of ShowQuestion gave: the letter, QuestionLength, the text
// in the question area (rows without trailing blanks, trailing empty rows
// dropped, joined by '|') and the window-relative cursor.
struct Shown {
  int letter;
  int length;
  std::string text;
  int x, y;
  bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
  return os << "{" << s.letter << ", " << s.length << ", \"" << s.text << "\", " << s.x << "," << s.y << "}";
}

std::string AreaText() {
  std::vector<std::string> rows;
  for (int y = 2; y <= 12; ++y) {
    rows.push_back(TrimRight(ModelText(5, 74, y)));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) out += (i ? "|" : "") + rows[i];
  return out;
}

// Opens the file and calls ShowQuestion until it returns 'K', each time in
// a freshly cleared question area, as the test runner does.
std::vector<Shown> ShowAll(const std::string& bytes) {
  TempDir dir;
  dir.Write("Data.txt", bytes);
  InitConsole();
  AssignFile(QuestionFile, dir.path + "/Data.txt");
  OpenForReading(QuestionFile);
  std::vector<Shown> out;
  for (int i = 0; i < 100; ++i) {
    SetWindow(5, 2, 74, 12);
    TextAttr = 30;
    ClearWindow();
    int16_t length = -1;
    Char letter = ShowQuestion(length);
    out.push_back({letter, length, AreaText(), CursorX - Window.x1 + 1, CursorY - Window.y1 + 1});
    if (letter == 'K') break;
  }
  CloseFile(QuestionFile);
  return out;
}

const Shown KEmpty{'K', 0, "", 1, 1};

struct ReadCase {
  const char* name;
  std::string bytes;
  size_t pivot;  // the byte that is placed at either side of a block boundary
  std::vector<Shown> shown;
};

const std::string x70(70, 'x');

const ReadCase Cases[] = {
    {"CR LF", "ab\r\ncd\r\n%B\r\n", 3, {{'B', 5, "ab|cd", 1, 3}, KEmpty}},
    {"bare CR", "ab\rcd\r%B\r", 3, {{'B', 5, "ab|cd", 1, 3}, KEmpty}},
    {"CR CR LF is a line and an empty line", "ab\r\r\ncd%C\r\n", 3, {{'C', 5, "ab||cd", 3, 3}, KEmpty}},
    {"LF only: one question, LFs counted, the rest skipped", "ab\ncd\n%A\nef\n%B\n", 2,
     {{'A', 7, "ab|  cd", 5, 3}, KEmpty}},
    {"% at the end of a line: CR is the letter, the next line is lost", "ab%\r\ncd\r\n%D\r\nx%A\r\n", 3,
     {{13, 3, "ab", 3, 1}, {'D', 1, "", 1, 1}, {'A', 2, "x", 2, 1}, KEmpty}},
    {"% as the last byte: Ctrl-Z is the letter", "ab%", 2, {{26, 3, "ab", 3, 1}, KEmpty}},
    {"% then Ctrl-Z: the Ctrl-Z is the letter and reading goes on", "ab%\x1a rest\r\ncd%A\r\n", 3,
     {{26, 3, "ab", 3, 1}, {'A', 3, "cd", 3, 1}, KEmpty}},
    {"Ctrl-Z at the start of a line", "ab\r\n\x1a" "cd%B\r\n", 4, {{'K', 2, "ab", 1, 2}}},
    {"Ctrl-Z at the start of a question", "ab%A\r\n\x1a" "cd%B\r\n", 6, {{'A', 3, "ab", 3, 1}, KEmpty}},
    {"Ctrl-Z inside text", "ab\x1a" "cd%A\r\n", 2, {{'K', 2, "ab", 1, 2}}},
    {"Ctrl-Z in the ignored rest", "ab%A x\x1ay\r\ncd%B\r\n", 6, {{'A', 3, "ab", 3, 1}, KEmpty}},
    {"empty file", "", 0, {KEmpty}},
    {"no %", "ab\r\ncd\r\n", 3, {{'K', 4, "ab|cd", 1, 3}}},
    {"12 + 20 + 5 characters, the % and a letter: 38", "aaaaaaaaaaaa\r\nbbbbbbbbbbbbbbbbbbbb\r\nccccc%Arest\r\n", 41,
     {{'A', 38, "aaaaaaaaaaaa|bbbbbbbbbbbbbbbbbbbb|ccccc", 6, 3}, KEmpty}},
    {"answer line without a line end", "ab%C", 3, {{'C', 3, "ab", 3, 1}, KEmpty}},
    {"empty lines after the last answer", "ab%A\r\n\r\n\r\n", 6, {{'A', 3, "ab", 3, 1}, {'K', 0, "", 1, 3}}},
    {"lines without % after the last answer", "ab%A\r\ncd\r\nef", 6,
     {{'A', 3, "ab", 3, 1}, {'K', 4, "cd|ef", 1, 3}}},
    {"control characters go to the console", "a\tb\x07" "c\x08" "d%A", 0, {{'A', 8, "a\tbd", 5, 1}, KEmpty}},
    {"bytes as they stand", "\xa7\xfd\x80%B", 0, {{'B', 4, "\xa7\xfd\x80", 4, 1}, KEmpty}},
    {"a line of exactly 70 characters leaves an empty row", x70 + "\r\n%A", 70, {{'A', 71, x70, 1, 3}, KEmpty}},
    {"more than 11 rows scroll", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\na\r\nb\r\nc\r\n%A\r\n", 0,
     {{'A', 13, "3|4|5|6|7|8|9|a|b|c", 1, 11}, KEmpty}},
    {"ten lines and the answer line fit", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\na\r\n%A\r\n", 0,
     {{'A', 11, "1|2|3|4|5|6|7|8|9|a", 1, 11}, KEmpty}},
};

TEST(Reading, Rules) {
  for (const ReadCase& c : Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShowAll(c.bytes), c.shown);
  }
}

// The same cases behind a question that puts the pivot byte last in one
// block of 128 bytes, or first in the next.
TEST(Reading, RulesAcrossBlockBoundaries) {
  for (const ReadCase& c : Cases) {
    for (size_t target : {127u, 128u}) {
      SCOPED_TRACE(std::string(c.name) + ", pivot at offset " + std::to_string(target));
      size_t pad = target - c.pivot;
      if (pad < 4) pad += 128;
      std::string padQuestion = std::string(pad - 4, 'p') + "%A\r\n";
      ASSERT_EQ(padQuestion.size() + c.pivot, pad + c.pivot);
      ASSERT_EQ((pad + c.pivot) % 128, target % 128);
      std::vector<Shown> shown = ShowAll(padQuestion + c.bytes);
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown.front().letter, 'A');
      EXPECT_EQ(shown.front().length, static_cast<int>(pad) - 3);
      EXPECT_EQ(std::vector<Shown>(shown.begin() + 1, shown.end()), c.shown);
    }
  }
}

TEST(Reading, CrAndLfAcrossEveryBoundaryPosition) {
  // A question of many short lines, every CR LF pair taking its turn at the
  // boundary: the answers stay the same whatever the offset.
  for (int shift = 0; shift < 6; ++shift) {
    SCOPED_TRACE(shift);
    std::string bytes = std::string(shift, 'p') + "%A\r\n";
    for (int i = 0; i < 40; ++i) bytes += "q" + std::to_string(i % 10) + "%B\r\n";
    std::vector<Shown> shown = ShowAll(bytes);
    ASSERT_EQ(shown.size(), 42u);
    for (int i = 1; i <= 40; ++i) EXPECT_EQ(shown[i], (Shown{'B', 3, "q" + std::to_string((i - 1) % 10), 3, 1}));
    EXPECT_EQ(shown.back(), KEmpty);
  }
}

TEST(Reading, VeryLongQuestionHoldsItsLengthAtTheLargestValue) {
  struct {
    int characters;  // before the '%'
    int length;
  } cases[] = {{32766, 32767}, {32767, 32767}, {40000, 32767}};
  for (auto c : cases) {
    SCOPED_TRACE(c.characters);
    std::vector<Shown> shown = ShowAll(std::string(c.characters, 'x') + "%A\r\ny%B\r\n");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].letter, 'A');
    EXPECT_EQ(shown[0].length, c.length);
    EXPECT_EQ(shown[1], (Shown{'B', 2, "y", 2, 1}));
  }
}

TEST(Reading, OpeningAgainStartsAtTheFirstByteOfTheFileAsItIsNow) {
  TempDir dir;
  std::string path = dir.path + "/Data.txt";
  dir.Write("Data.txt", "one%A\r\ntwo%B\r\n");
  InitConsole();
  AssignFile(QuestionFile, path);
  OpenForReading(QuestionFile);
  int16_t length;
  EXPECT_EQ(ShowQuestion(length), 'A');
  // Still open: the next opening closes it and reads the edited file.
  dir.Write("Data.txt", "three%C\r\n");
  OpenForReading(QuestionFile);
  ClearWindow();
  EXPECT_EQ(ShowQuestion(length), 'C');
  EXPECT_EQ(length, 6);
  EXPECT_EQ(ModelText(1, 5, 1), "three");
  EXPECT_EQ(ShowQuestion(length), 'K');
  CloseFile(QuestionFile);
}

// The file failures stop the program after the test run's clearing (in the
// menu's highlight, the attribute it leaves) and before anything of the
// test screen is drawn. A missing file is tests/screens/missing.
void ExpectFileFailure(const SimRun& run, const std::string& code) {
  EXPECT_EQ(run.status, std::stoi(code));
  ASSERT_EQ(run.stdoutLines.size(), 1u);
  EXPECT_TRUE(IsRunErrorLine(run.stdoutLines[0], code)) << run.stdoutLines[0];
  EXPECT_EQ(run.endLine, "end 100 exit " + std::to_string(std::stoi(code)));
  ASSERT_EQ(run.screens.size(), 2u);
  const SimScreen& title = run.screens[0];
  const SimScreen& s = run.Final();
  ExpectTestAreaCleared(s, title, MenuHighlightAttr);
}

TEST(ReadingFailures, DirectoryNamedDataTxt) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir.path + "/Data.txt").c_str(), 0755), 0);
  ExpectFileFailure(RunSim(dir.path, "100 Enter\n", {"--dump-at", "50"}), "021");
}

TEST(ReadingFailures, UnreadableFile) {
  TempDir dir;
  dir.Write("Data.txt", "abc%A\r\n");
  ASSERT_EQ(chmod((dir.path + "/Data.txt").c_str(), 0), 0);
  std::string prefix;
  if (geteuid() == 0) {
    // Root reads anything: run the simulator as an unprivileged user.
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    int status = -1;
    Capture(prefix + " true 2>/dev/null", &status);
    if (status != 0) GTEST_SKIP() << "running as root, and cannot run the simulator as an unprivileged user";
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  }
  ExpectFileFailure(RunSim(dir.path, "100 Enter\n", {"--dump-at", "50"}, prefix), "013");
}

}  // namespace
