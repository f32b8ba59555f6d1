// quorvandel-check: its findings, its listing, and its agreement with what
// the quiz itself does with the same files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "screen/console.h"
#include "screen/cp852.h"
#include "tests/lib/support.h"
#include "testrun/testrun.h"

namespace {

struct CheckRun {
  std::string out;
  std::vector<std::string> lines;
  int status = -1;
};

CheckRun RunCheck(const std::string& dir, const std::string& args) {
  CheckRun run;
  run.out = Capture("cd '" + dir + "' && '" QUORVANDEL_CHECK "' " + args + " 2>&1", &run.status);
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Lines "1".."n", each ended with CR LF.
std::string NumberedLines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += std::to_string(i) + "\r\n";
  return out;
}

struct Expected {
  std::string head;  // "Data.txt:LINE: error" or "Data.txt:LINE: warning"
  std::string key;   // a part of the explanation
  bool whole = false;  // key is the whole explanation
};

struct FindingCase {
  const char* name;
  std::string content;
  std::vector<Expected> findings;
  int status;
};

TEST(Checker, EachFindingWithItsLineAndStatus) {
  const std::string lost = "Q1%\r\nlost line\r\nQ2\r\n%B\r\n";
  // A line end across the first block boundary: the CR is byte 128, its LF
  // byte 129; one line end, so the answer letter stands on line 2.
  const std::string boundary = std::string(127, 'x') + "\r\n%b\r\n";
  const std::vector<FindingCase> cases = {
      {"lower-case letter", Cp852("Otázka\r\n%a\r\n"), {{"Data.txt:2: error", "answer letter \"a\" is lower case"}}, 2},
      {"digit", "Q\r\n%1\r\n", {{"Data.txt:2: error", "answer letter \"1\" is a digit"}}, 2},
      {"other letter", "Q\r\n%E\r\n", {{"Data.txt:2: error", "answer letter \"E\" can never be matched"}}, 2},
      {"percent ends a line",
       lost,
       {{"Data.txt:1: error", "\"%\" ends the line, so the line end is taken as the answer letter and no key can "
                              "match it; the next line (line 2) is swallowed with it"}},
       2},
      {"percent ends the last line",
       "Q%\r\n",
       {{"Data.txt:1: error",
         "\"%\" ends the line, so the line end is taken as the answer letter and no key can match it", true}},
       2},
      {"percent ends the file", "Q\r\n%", {{"Data.txt:2: error", "the file ends right after \"%\""}}, 2},
      {"Ctrl-Z after percent",
       "Q1\r\n%\x1a\r\nQ2\r\n%C\r\n",
       {{"Data.txt:2: error", "the Ctrl-Z right after \"%\" is taken as the answer letter"}},
       2},
      {"longer than QuestionLength holds",
       std::string(33000, 'x') + "\r\n%A\r\n",
       {{"Data.txt:1: error", "the question has 33001 characters, more than QuestionLength can hold: it is counted "
                              "as 32767"},
        {"Data.txt:1: warning", "over the countdown's limit at level 1 (131118 ms), level 2 (65582 ms), level 3 "
                                "(43738 ms): it is held at 32814 ms"},
        {"Data.txt:1: warning", "the question needs 473 rows"}},
       2},
      {"scrolls",
       NumberedLines(12) + "%A\r\n",
       {{"Data.txt:1: warning",
         "the question needs 13 rows and the question area has 11: it scrolls, and its first 2 rows are never seen"}},
       1},
      {"ten lines and the answer line fit", NumberedLines(10) + "%A\r\n", {}, 0},
      {"letter K",
       "Q1\r\n%K\r\nQ2\r\n%A\r\n",
       {{"Data.txt:2: warning", "answer letter \"K\" ends the test run here"}},
       1},
      {"letter space", "Q\r\n% \r\n", {{"Data.txt:2: warning", "answer letter is a space"}}, 1},
      {"step over the limit",
       Repeat(std::string(69, 'x') + "\r\n", 120) + "%A\r\n",
       {{"Data.txt:1: warning", "over the countdown's limit at level 1 (33174 ms): it is held at 32814 ms"},
        {"Data.txt:1: warning", "the question needs 121 rows"}},
       1},
      {"text after the letter",
       "Q\r\n%A (B)\r\n",
       {{"Data.txt:2: warning", "text after the answer letter is ignored"}},
       1},
      {"blanks after the letter", "Q\r\n%A \t \r\n", {}, 0},
      {"UTF-8",
       "Jak\xC3\xA1?\r\n%A\r\n",
       {{"Data.txt:1: warning", "bytes C3 A1 look like UTF-8 for \"á\", but the quiz reads code page 852 and shows "
                                "\"├í\"; if the file was saved as UTF-8, convert it: iconv -f UTF-8 -t CP852//TRANSLIT "
                                "Data.txt > Data.txt.852 && mv Data.txt.852 Data.txt"}},
       1},
      {"code page 852 text", Cp852("Příliš žluťoučký kůň úpěl ďábelské ódy\r\n%A\r\n"), {}, 0},
      {"Ctrl-Z before the end",
       "Q1\r\n%A\r\n\x1aQ2\r\n%B\r\n",
       {{"Data.txt:3: warning", "a Ctrl-Z ends the data here: the rest of the file is never read"}},
       1},
      {"Ctrl-Z as the last byte", "Q1\r\n%A\r\n\x1a", {}, 0},
      {"bare LF in a line",
       "Q1\r\nA) x\nB) y\r\n%A\r\n",
       {{"Data.txt:2: warning", "the line ends with a bare LF, which is no line end to the quiz"}},
       1},
      {"LF line ends only",
       "Q1\n%A\nQ2\n%B\n",
       {{"Data.txt:1: warning", "bare LF"}, {"Data.txt:2: warning", "text after the answer letter is ignored"}},
       1},
      {"bare CR line ends", "Q1\r%A\rQ2\r%B\r", {}, 0},
      {"text after the last question",
       "Q\r\n%A\r\n\r\nno percent here\r\n",
       {{"Data.txt:4: warning", "text without a \"%\" after the last answer line"}},
       1},
      {"no question at all",
       "\r\nJust text\r\n",
       {{"Data.txt:2: warning", "text without a \"%\": the file holds no question"}},
       1},
      {"empty lines after the last question", "Q\r\n%A\r\n\r\n\r\n", {}, 0},
      {"control character",
       "Q\tx\r\n%A\r\n",
       {{"Data.txt:1: warning", "control character 9 (tab) shows as the glyph \"○\""}},
       1},
      {"block boundary", boundary, {{"Data.txt:2: error", "answer letter \"b\""}}, 2},
      {"empty file", "", {}, 0},
  };
  for (const FindingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("Data.txt", c.content);
    CheckRun run = RunCheck(dir.path, "--quiet");
    EXPECT_EQ(run.status, c.status) << run.out;
    for (const Expected& e : c.findings) {
      bool found = false;
      for (const std::string& line : run.lines)
        found = found || (e.whole ? line == e.head + ": " + e.key
                                  : line.rfind(e.head + ": ", 0) == 0 && line.find(e.key) != std::string::npos);
      EXPECT_TRUE(found) << e.head << ": ..." << e.key << "\n" << run.out;
    }
    EXPECT_EQ(run.lines.size(), c.findings.size()) << run.out;
  }
}

TEST(Checker, FilesThatCannotBeOpenedOrRead) {
  TempDir dir;
  CheckRun missing = RunCheck(dir.path, "");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "Data.txt: error: cannot be opened: No such file or directory\n");

  std::filesystem::create_directory(dir.path + "/Data.txt");
  CheckRun folder = RunCheck(dir.path, "--quiet");
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.out, "Data.txt: error: cannot be read: Is a directory\n");

  // A device that opens but fails to read: the failure comes from the quiz's
  // own reading layer, not from the checker's first look at the file.
  if (std::filesystem::exists("/dev/net/tun")) {
    CheckRun device = RunCheck(dir.path, "--quiet /dev/net/tun");
    EXPECT_EQ(device.status, 2);
    EXPECT_EQ(device.out, "/dev/net/tun: error: cannot be read: " + std::string(std::strerror(EBADFD)) + "\n");
  }

  if (geteuid() != 0) {  // root reads the file all the same
    dir.Write("locked.txt", "Q\r\n%A\r\n");
    chmod((dir.path + "/locked.txt").c_str(), 0);
    CheckRun locked = RunCheck(dir.path, "locked.txt");
    EXPECT_EQ(locked.status, 2);
    EXPECT_EQ(locked.out, "locked.txt: error: cannot be opened: Permission denied\n");
  }
}

TEST(Checker, ListingOfQuestionsFindingsAndSummary) {
  TempDir dir;
  dir.Write("Otázky.txt", Cp852("Kolik je 2+2?\r\nA) 3  B) 4\r\n%B\r\n") + Repeat("x", 70) + "\r\n%c\r\nKonec\r\n");
  CheckRun run = RunCheck(dir.path, "Otázky.txt");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out,
            "Question 1, line 1: QuestionLength 24, answer letter \"B\", 3 rows: fits the question area\n"
            "  | Kolik je 2+2?\n"
            "  | A) 3  B) 4\n"
            "  |\n"
            "  time per step (whole countdown): level 1 146 ms (4.672 s), level 2 98 ms (3.136 s), level 3 82 ms "
            "(2.624 s), level 4 74 ms (2.368 s)\n"
            "Question 2, line 4: QuestionLength 71, answer letter \"c\", 3 rows: fits the question area\n"
            "  | " + Repeat("x", 70) + "\n"
            "  |\n"
            "  |\n"
            "  time per step (whole countdown): level 1 334 ms (10.688 s), level 2 190 ms (6.080 s), level 3 142 ms "
            "(4.544 s), level 4 118 ms (3.776 s)\n"
            "Otázky.txt:5: error: answer letter \"c\" is lower case: the countdown gives upper-case keys only, so no "
            "key can match it\n"
            "After the last question, line 6: shown, never asked\n"
            "  | Konec\n"
            "  |\n"
            "Otázky.txt:6: warning: text without a \"%\" after the last answer line: the quiz shows it after the last "
            "question but never asks it\n"
            "\n"
            "Summary: 2 questions, all asked by the quiz.\n"
            "Answer letters: \"B\" 1, \"c\" 1\n"
            "The data ends at the end of the file, after line 6.\n"
            "Findings: 1 error, 1 warning.\n");

  CheckRun quiet = RunCheck(dir.path, "--quiet Otázky.txt");
  EXPECT_EQ(quiet.status, 2);
  ASSERT_EQ(quiet.lines.size(), 2u) << quiet.out;
  EXPECT_EQ(quiet.lines[0].rfind("Otázky.txt:5: error: ", 0), 0u);
  EXPECT_EQ(quiet.lines[1].rfind("Otázky.txt:6: warning: ", 0), 0u);
}

TEST(Checker, CleanFileHasNoFindings) {
  TempDir dir;
  dir.Write("Data.txt", Cp852("První?\r\n%A\r\nDruhá?\r%D\r\n\r\n"));
  CheckRun quiet = RunCheck(dir.path, "--quiet");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  CheckRun full = RunCheck(dir.path, "");
  EXPECT_EQ(full.status, 0);
  EXPECT_NE(full.out.find("Summary: 2 questions, all asked by the quiz.\nAnswer letters: \"A\" 1, \"D\" 1\n"),
            std::string::npos)
      << full.out;
  EXPECT_NE(full.out.find("\nNo findings.\n"), std::string::npos) << full.out;
}

TEST(Checker, ReadsFromAPipe) {
  TempDir dir;
  dir.Write("q.txt", "Q1\r\n%a\r\n" + NumberedLines(12) + "%B\r\n");
  int status;
  std::string out = Capture("cat '" + dir.path + "/q.txt' | '" QUORVANDEL_CHECK "' --quiet /dev/stdin", &status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(out.rfind("/dev/stdin:2: error: answer letter \"a\"", 0), 0u) << out;
  EXPECT_NE(out.find("/dev/stdin:3: warning: the question needs 13 rows"), std::string::npos) << out;
}

TEST(Checker, BundledQuestionSetHasNoFindings) {
  const std::string data = QUORVANDEL_SOURCE_DIR "/Data.txt";
  if (!std::filesystem::exists(data)) GTEST_SKIP() << "no bundled Data.txt in this checkout";
  int status;
  std::string out = Capture("'" QUORVANDEL_CHECK "' --quiet '" + data + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "");
}

// What the checker says of one question.
struct Listed {
  long number = 0;
  int length = 0;
  std::string letter;        // as listed: "\"A\"", "space", "CR", ...
  long stepMs[5] = {};       // at levels 1-4
  std::vector<std::string> rows;  // the question area as listed
};

std::vector<Listed> ParseListing(const CheckRun& run) {
  std::vector<Listed> out;
  for (size_t i = 0; i < run.lines.size(); ++i) {
    const std::string& head = run.lines[i];
    Listed q;
    int letterAt = 0;
    if (std::sscanf(head.c_str(), "Question %ld, line %*d: QuestionLength %d, answer letter %n", &q.number,
                    &q.length, &letterAt) != 2 || letterAt == 0)
      continue;
    // "..., answer letter LETTER, N rows: ..."
    size_t rows = head.rfind(" row");
    size_t comma = head.rfind(", ", rows);
    q.letter = head.substr(letterAt, comma - letterAt);
    for (++i; i < run.lines.size() && run.lines[i].rfind("  |", 0) == 0; ++i)
      q.rows.push_back(run.lines[i].size() > 4 ? run.lines[i].substr(4) : "");
    const std::string& steps = run.lines.at(i);
    for (int level = 1; level <= 4; ++level) {
      size_t at = steps.find("level " + std::to_string(level) + " ");
      if (at != std::string::npos) q.stepMs[level] = std::stol(steps.substr(at + 8));
    }
    out.push_back(q);
  }
  return out;
}

// Runs the whole quiz at a level on the file and compares it with the
// checker's listing: one countdown per question up to the first letter K,
// each with the step pause the checker gives, the question area as listed,
// the counter boxes, and the end of the run at the time the step times add
// up to. The key for a question is pressed as its countdown starts: its
// letter when that is one of A-D, no key for a space (the time runs out),
// else A.
void ExpectQuizAgrees(const std::string& content, int level) {
  SCOPED_TRACE("level " + std::to_string(level));
  TempDir dir;
  dir.Write("Data.txt", content);
  std::vector<Listed> listed = ParseListing(RunCheck(dir.path, ""));
  ASSERT_FALSE(listed.empty());

  std::string keys;
  uint64_t t = 1;
  for (int i = 1; i < level; ++i) keys += std::to_string(t++) + " Down\n";
  keys += std::to_string(t) + " Enter\n";
  std::vector<std::string> options = {"--events"};
  std::vector<long> pauses, right;
  long correct = 0;
  size_t asked = 0;
  for (const Listed& q : listed) {
    if (q.letter == "\"K\"") break;
    ++asked;
    const long step = q.stepMs[level];
    pauses.push_back(step - 50);
    right.push_back(correct);
    options.push_back("--dump-at " + std::to_string(t));
    bool pressable = q.letter.size() == 3 && q.letter[1] >= 'A' && q.letter[1] <= 'D';
    if (q.letter == "space") {
      ++correct;
      t += 32 * step + 1000;
    } else {
      keys += std::to_string(t) + " " + (pressable ? q.letter.substr(1, 1) : "A") + "\n";
      correct += pressable;
      t += step + 1000;
    }
  }
  SimRun run = RunSim(dir.path, keys, options);

  EXPECT_EQ(run.endLine, "end " + std::to_string(t) + " waiting");
  std::vector<long> seen;
  for (size_t i = 1; i < run.events.size(); ++i)
    if (run.events[i].ends_with(" tone 31")) {
      long ms = 0;
      std::sscanf(run.events[i - 1].c_str(), "%*u pause %ld", &ms);
      seen.push_back(ms);
    }
  EXPECT_EQ(seen, pauses);
  ASSERT_EQ(run.screens.size(), asked + 1) << run.raw.substr(0, 2000);
  for (size_t i = 0; i < asked; ++i) {
    SCOPED_TRACE("question " + std::to_string(i + 1));
    const SimScreen& s = run.screens[i];
    EXPECT_EQ(CounterText(s, RightCounterX), "OK: " + std::to_string(right[i]));
    EXPECT_EQ(CounterText(s, WrongCounterX), "Chyb: " + std::to_string(i - right[i]));
    for (int row = 0; row < QuestionFrame.y2 - QuestionFrame.y1 - 1; ++row) {
      std::string want = row < static_cast<int>(listed[i].rows.size()) ? listed[i].rows[row] : "";
      EXPECT_EQ(TrimRight(s.Text(QuestionFrame.x1 + 1, QuestionFrame.x2 - 1, QuestionFrame.y1 + 1 + row)), want)
          << "row " << row + 1;
    }
  }
}

TEST(Checker, AgreesWithTheQuiz) {
  // Line ends CR LF; a line of exactly 70 characters; a bare LF inside a
  // line; a question that scrolls.
  const std::string plain = Cp852("Co vypíše Write(7 div 2)?\r\nA) 3   B) 3.5\r\nC) 4   D) 1\r\n%A\r\n") +
                            Repeat("y", 70) + "\r\n%D\r\n" + "vlevo\nníže\r\n%C text\r\n" + NumberedLines(13) +
                            "%B\r\n";
  ExpectQuizAgrees(plain, 1);
  ExpectQuizAgrees(plain, 3);

  // Bare CR line ends and letters that no key matches: lower case, a
  // space, a digit, a "%" at the end of a line; the data ends at a Ctrl-Z.
  const std::string quirks =
      "Q1\r%b\rQ2\r% \rQ3\r%3\rQ4 %\rswallowed\rQ5\r%A\r\x1aQ6 never read\r%D\r";
  ExpectQuizAgrees(quirks, 2);

  // LF line ends only: the whole file is one question.
  ExpectQuizAgrees("Q1\nA) a\nB) b\n%C\nQ2\n%A\n", 1);

  // A question too long for the countdown's limit at level 1, and a letter
  // K that ends the run before a further question.
  const std::string longer = Repeat(std::string(60, 'z') + "\r\n", 150) + "%B\r\nQ2\r\n%K\r\nQ3\r\n%A\r\n";
  ExpectQuizAgrees(longer, 1);
  ExpectQuizAgrees(longer, 4);
}

// The listing where a question meets the edge of the question area: 11
// rows fit, a 12th scrolls it by one and its first row is lost, a row of
// 70 characters fills it to the last column; nothing of a question before
// stays on the rows of the next.
TEST(Checker, ListingAtTheEdgeOfTheQuestionArea) {
  const std::string full = NumberedLines(10) + Repeat("v", 69) + "%A\r\n";
  const std::string lastRowEmpty = NumberedLines(10) + "%C\r\n";
  const std::string scrolled = NumberedLines(10) + Repeat("u", 70) + "%B\r\n";
  const std::string content = full + lastRowEmpty + scrolled + "a\r\n%D\r\n";
  TempDir dir;
  dir.Write("Data.txt", content);
  CheckRun run = RunCheck(dir.path, "");
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> heads;
  for (const std::string& line : run.lines)
    if (line.rfind("Question ", 0) == 0) heads.push_back(line.substr(line.find(", answer letter ")));
  EXPECT_EQ(heads, (std::vector<std::string>{", answer letter \"A\", 11 rows: fits the question area",
                                             ", answer letter \"C\", 11 rows: fits the question area",
                                             ", answer letter \"B\", 12 rows: scrolls the question area by 1",
                                             ", answer letter \"D\", 2 rows: fits the question area"}));
  EXPECT_NE(run.out.find("Data.txt:23: warning: the question needs 12 rows and the question area has 11: it "
                         "scrolls, and its first row is never seen\n"),
            std::string::npos)
      << run.out;

  std::vector<std::string> numbers;
  for (int i = 1; i <= 10; ++i) numbers.push_back(std::to_string(i));
  auto rows = [&](size_t from, std::vector<std::string> more) {
    std::vector<std::string> out(numbers.begin() + static_cast<std::ptrdiff_t>(from), numbers.end());
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  std::vector<Listed> listed = ParseListing(run);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].rows, rows(0, {Repeat("v", 69)}));
  EXPECT_EQ(listed[1].rows, rows(0, {""}));
  EXPECT_EQ(listed[2].rows, rows(1, {Repeat("u", 70), ""}));
  EXPECT_EQ(listed[3].rows, (std::vector<std::string>{"a", ""}));
  // And the quiz shows the same.
  ExpectQuizAgrees(content, 1);
}

TEST(Checker, AgreesWithTheQuizOnTheBundledSet) {
  std::ifstream in(QUORVANDEL_SOURCE_DIR "/Data.txt", std::ios::binary);
  if (!in) GTEST_SKIP() << "no bundled Data.txt in this checkout";
  std::stringstream content;
  content << in.rdbuf();
  ExpectQuizAgrees(content.str(), 2);
}

}  // namespace

namespace {

// A listing that cannot be written is no clean file: the status says so,
// for a clean file too.
TEST(Checker, ListingThatCannotBeWrittenIsNoCleanFile) {
  TempDir dir;
  dir.Write("Data.txt", "Q?\r\n%A\r\n");
  int status = -1;
  Capture("cd '" + dir.path + "' && '" QUORVANDEL_CHECK "' >/dev/full 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(RunCheck(dir.path, "").status, 0);
}

}  // namespace
