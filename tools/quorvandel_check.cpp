// quorvandel-check: tells what the quiz will make of a question file.
//   quorvandel-check [--quiet] [FILE]        FILE defaults to Data.txt
//   quorvandel-check --help | --version
// The file is read by the quiz's own reading layer and each question is
// shown by its own ShowQuestion into the console model; the checker only
// watches. Exit status 0 without findings, 1 with warnings only, 2 with
// errors. --quiet prints the findings alone.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/about.h"
#include "devices/files.h"
#include "devices/sim/sim.h"
#include "screen/console.h"
#include "screen/cp852.h"
#include "testrun/countdown.h"
#include "testrun/question.h"
#include "testrun/questionfile.h"
#include "testrun/testrun.h"
#include "testrun/tones.h"
#include "tools/check/names.h"
#include "tools/check/observe.h"

namespace {

using namespace check;

// The question area's interior, where ShowQuestion writes.
constexpr int AreaX1 = QuestionFrame.x1 + 1, AreaY1 = QuestionFrame.y1 + 1;
constexpr int AreaX2 = QuestionFrame.x2 - 1, AreaY2 = QuestionFrame.y2 - 1;
constexpr int AreaRows = AreaY2 - AreaY1 + 1;
constexpr int LengthLimit = INT16_MAX;  // QuestionLength is held there

std::string FileName = "Data.txt";
bool Quiet = false;
long Errors = 0, Warnings = 0;

struct Finding {
  long line;
  bool error;
  std::string text;
};
std::vector<Finding> Found;  // those of the current question, printed together

void Note(long line, bool error, std::string text) { Found.push_back({line, error, std::move(text)}); }

void PrintFindings() {
  std::stable_sort(Found.begin(), Found.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
  for (const Finding& f : Found) {
    std::printf("%s:%ld: %s: %s\n", FileName.c_str(), f.line, f.error ? "error" : "warning", f.text.c_str());
    ++(f.error ? Errors : Warnings);
  }
  Found.clear();
}

[[noreturn]] void FileFailure(const char* what, int error) {
  PrintFindings();
  std::printf("%s: error: %s: %s\n", FileName.c_str(), what, std::strerror(error));
  std::fflush(stdout);
  std::_Exit(2);
}

// The reading layer stops on an operating-system failure through RunError,
// which ends in the device's exit with the system's error number as the
// status. The device hands that exit to this hook, which turns it into the
// checker's own error finding. The handle holds a descriptor from the
// moment the open has worked; a failure to close counts as one to read.
bool Opened = false;

[[noreturn]] void OnDeviceExit(int status, std::string_view stdoutLine) {
  if (status > 0 && status < BreakExitStatus)
    FileFailure(QuestionFile.fd < 0 && !Opened ? "cannot be opened" : "cannot be read", status);
  std::fflush(stdout);
  std::fprintf(stderr, "quorvandel-check: stopped: %.*s (status %d)\n", static_cast<int>(stdoutLine.size()),
               stdoutLine.data(), status);
  std::_Exit(2);
}

// Opens the file and reads its first block, so that the usual failures
// (no such file, a folder, no permission) get the system's own message. A
// pipe is only opened: a block read here would be lost to the quiz.
void Probe() {
  int error;
  int fd = FileOpenRead(FileName.c_str(), error);
  if (fd < 0) FileFailure("cannot be opened", error);
  struct stat st;
  bool stream = fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode));
  if (!stream) {
    unsigned char block[ReadAheadBytes];
    if (FileRead(fd, block, sizeof block, error) < 0) {
      FileClose(fd);
      FileFailure("cannot be read", error);
    }
  }
  FileClose(fd);
}

int LimitAt(int length, int level) { return std::min(length / level, LimitMax); }
// The pause of a step and its beep.
long StepMsOfLimit(long limit) { return limit * StepMsPerLimit + ToneUnitMs; }
long StepMs(int length, int level) { return StepMsOfLimit(LimitAt(length, level)); }

// The rows 1..n of the question area, as glyphs.
void PrintArea(int n) {
  std::string text;
  for (int y = AreaY1; y < AreaY1 + n; ++y) {
    int last = AreaX2;
    while (last >= AreaX1 && (Screen[y - 1][last - 1].ch == ' ' || Screen[y - 1][last - 1].ch == 0)) --last;
    text += "  |";
    if (last >= AreaX1) text += ' ';
    for (int x = AreaX1; x <= last; ++x) text += GlyphUtf8(Screen[y - 1][x - 1].ch);
    text += '\n';
  }
  std::fputs(text.c_str(), stdout);
}

// The findings every call can give: bytes that the quiz shows or reads
// otherwise than an author may expect.
void NoteBytes(const char* where) {
  if (Cur.controlLine) {
    std::string text = "control character " + CodeName(Cur.control) + " shows as the glyph \"" +
                       std::string(GlyphUtf8(Cur.control)) + "\"";
    if (Cur.controlLines > 1)
      text += " (control characters also on " + std::to_string(Cur.controlLines - 1) +
              (Cur.controlLines == 2 ? " more line of " : " more lines of ") + where + ")";
    Note(Cur.controlLine, false, text);
  }
  if (Cur.utf8Line) {
    char32_t cp;
    DecodeUtf8(std::string_view(reinterpret_cast<const char*>(Cur.utf8), Cur.utf8Length), cp);
    int code = Cp852FromCodePoint(cp);
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    std::string meant = code >= 128 ? "\"" + std::string(GlyphUtf8(static_cast<Char>(code))) + "\"" : name;
    Note(Cur.utf8Line, false,
         "bytes " + Hex(Cur.utf8, Cur.utf8Length) + " look like UTF-8 for " + meant +
             ", but the quiz reads code page 852 and shows \"" + Glyphs(Cur.utf8, Cur.utf8Length) +
             "\"; if the file was saved as UTF-8, convert it: iconv -f UTF-8 -t CP852//TRANSLIT " +
             ShellWord(FileName) + " > " + ShellWord(FileName + ".852") + " && mv " + ShellWord(FileName + ".852") +
             " " + ShellWord(FileName));
  }
  if (Cur.bareLfLine)
    Note(Cur.bareLfLine, false,
         "the line ends with a bare LF, which is no line end to the quiz: only CR LF or CR end a line, so the "
         "lines run together (a file with LF line ends only is one question); save the file with CR LF line ends");
}

void NoteAnswerLetter(Char letter) {
  const long line = Cur.percentLine;
  const std::string name = LetterName(letter);
  if (letter >= 'A' && letter <= 'D') return;
  if (letter == 'K') {
    Note(line, false,
         "answer letter \"K\" ends the test run here: this question is shown but not asked, and no question after "
         "it is asked");
  } else if (letter == ' ') {
    Note(line, false,
         "answer letter is a space: the question counts as right only when the time runs out, and every answer key "
         "counts as wrong");
  } else if (letter == CR && Cur.answerRead) {
    std::string text = "\"%\" ends the line, so the line end is taken as the answer letter and no key can match it";
    if (Cur.swallowed) text += "; the next line (line " + std::to_string(line + 1) + ") is swallowed with it";
    Note(line, true, text);
  } else if (letter == CtrlZ && !Cur.answerRead) {
    Note(line, true, "the file ends right after \"%\": there is no answer letter, and no key can match");
  } else if (letter == CtrlZ) {
    Note(line, true, "the Ctrl-Z right after \"%\" is taken as the answer letter, and no key can match it");
  } else if (letter >= 'a' && letter <= 'z') {
    Note(line, true,
         "answer letter " + name + " is lower case: the countdown gives upper-case keys only, so no key can match it");
  } else if (letter >= '0' && letter <= '9') {
    Note(line, true, "answer letter " + name + " is a digit: no key can match it (the answer keys are A to D)");
  } else {
    Note(line, true, "answer letter " + name + " can never be matched: the answer keys are A to D");
  }
}

void NoteLengthAndSteps(int16_t length) {
  if (Cur.chars > LengthLimit)
    Note(Cur.startLine, true,
         "the question has " + std::to_string(Cur.chars) + " characters, more than QuestionLength can hold: it is " +
             "counted as " + std::to_string(LengthLimit));
  std::string over;
  for (int level = 1; level < LevelEnd; ++level) {
    if (length / level <= LimitMax) continue;
    if (!over.empty()) over += ", ";
    over += "level " + std::to_string(level) + " (" + std::to_string(StepMsOfLimit(length / level)) + " ms)";
  }
  if (!over.empty())
    Note(Cur.startLine, false,
         "the time per step is over the countdown's limit at " + over + ": it is held at " +
             std::to_string(StepMsOfLimit(LimitMax)) + " ms");
}

void ReportQuestion(long number, Char letter, int16_t length, long rows) {
  if (!Quiet) {
    std::printf("Question %ld, line %ld: QuestionLength %d, answer letter %s, %ld %s: %s\n", number, Cur.startLine,
                length, LetterName(letter).c_str(), rows, rows == 1 ? "row" : "rows",
                rows <= AreaRows ? "fits the question area"
                                 : ("scrolls the question area by " + std::to_string(rows - AreaRows)).c_str());
    PrintArea(static_cast<int>(std::min<long>(rows, AreaRows)));
    std::string steps = "  time per step (whole countdown):";
    for (int level = 1; level < LevelEnd; ++level) {
      long step = StepMs(length, level);
      steps += " level " + std::to_string(level) + " " + std::to_string(step) + " ms (" + Seconds(BarCells * step) + " s)";
      if (level < LevelEnd - 1) steps += ",";
    }
    std::puts(steps.c_str());
  }
  NoteAnswerLetter(letter);
  NoteLengthAndSteps(length);
  if (rows > AreaRows)
    Note(Cur.startLine, false,
         "the question needs " + std::to_string(rows) + " rows and the question area has " + std::to_string(AreaRows) +
             ": it scrolls, and its first " +
             (rows - AreaRows == 1 ? std::string("row is") : std::to_string(rows - AreaRows) + " rows are") +
             " never seen");
  if (Cur.textAfter && letter != CR)
    Note(Cur.percentLine, false, "text after the answer letter is ignored: it is neither shown nor counted");
  NoteBytes("this question");
  PrintFindings();
}

// The last call, which found no further "%": what it showed is never asked.
void ReportTail(long rows, long questions) {
  if (Cur.firstTextLine) {
    if (!Quiet) {
      std::printf("%s, line %ld: shown, never asked\n", questions ? "After the last question" : "Text",
                  Cur.startLine);
      PrintArea(static_cast<int>(std::min<long>(rows, AreaRows)));
    }
    if (questions)
      Note(Cur.firstTextLine, false,
           "text without a \"%\" after the last answer line: the quiz shows it after the last question but never "
           "asks it");
    else
      Note(Cur.firstTextLine, false,
           "text without a \"%\": the file holds no question, and the quiz shows this text but never asks it");
  }
  NoteBytes("this text");
}

// Where the data ended: a Ctrl-Z, or the end of the file.
std::string ReportDataEnd() {
  Probing = true;
  ReadChar(QuestionFile);
  std::string end;
  if (ProbeGot) {
    const long line = Line;
    end = "at a Ctrl-Z on line " + std::to_string(line);
    ProbeGot = false;
    ReadChar(QuestionFile);
    if (ProbeGot) Note(line, false, "a Ctrl-Z ends the data here: the rest of the file is never read");
    else end += ", the last byte of the file";
  } else if (Consumed == 0) {
    end = "at once: the file is empty";
  } else {
    end = "at the end of the file, after line " + std::to_string(LastWasLineEnd ? Line - 1 : Line);
  }
  Probing = false;
  PrintFindings();
  return end;
}

// Clears what the last question wrote; only the text shown needs it.
void PrepareArea(int dirtyRows) {
  TextAttr = QuestionAreaAttr;
  if (!Quiet && dirtyRows > 0) {
    SetWindow(AreaX1, AreaY1, AreaX2, AreaY1 + dirtyRows - 1);
    ClearWindow();
  }
  SetWindow(AreaX1, AreaY1, AreaX2, AreaY2);
}

const char UsageLine[] = "usage: quorvandel-check [--quiet] [--] [FILE]\n";

const char HelpText[] =
    "Tells what the quiz will make of a question file (Data.txt by default):\n"
    "each question with its line, length, answer letter, rows and countdown\n"
    "times, then a summary. Findings read like a compiler's, FILE:LINE: error: ...\n"
    "\n"
    "  --quiet    print the findings alone\n"
    "  --help     print this and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status: 0 without findings, 1 with warnings only, 2 with errors.\n"
    "See quorvandel-check(1).\n";

[[noreturn]] void Usage() {
  std::fputs(UsageLine, stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  bool named = false, options = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options && arg == "--quiet") {
      Quiet = true;
    } else if (options && arg == "--help") {
      return PrintAbout(std::string(UsageLine) + HelpText);
    } else if (options && arg == "--version") {
      return PrintAbout(VersionLine("quorvandel-check"));
    } else if (options && arg == "--") {
      options = false;
    } else if ((options && arg.size() > 1 && arg[0] == '-') || named) {
      Usage();
    } else {
      FileName = arg;
      named = true;
    }
  }

  Probe();
  SimSetExitHook(OnDeviceExit);
  InitConsole();
  AssignFile(QuestionFile, FileName);
  QuestionFile.watch = Watch;
  OpenForReading(QuestionFile);
  Opened = true;
  TextAttr = QuestionAreaAttr;
  SetWindow(AreaX1, AreaY1, AreaX2, AreaY2);
  ClearWindow();

  long questions = 0, firstK = 0;
  long long letters[256] = {};
  int dirtyRows = 0;
  for (;;) {
    PrepareArea(dirtyRows);
    Cur = Call{};
    Cur.startLine = Line;
    Scrolls = 0;
    int16_t length;
    Char letter = ShowQuestion(length);
    EndScrollWatch();
    const long rows = CursorY - AreaY1 + 1 + Scrolls;
    dirtyRows = Scrolls > 0 ? AreaRows : CursorY - AreaY1 + 1;
    if (!Cur.percentSeen) {
      ReportTail(rows, questions);
      break;
    }
    if (Cur.chars <= LengthLimit && Cur.chars != length) {
      std::fflush(stdout);
      std::fprintf(stderr, "quorvandel-check: counted %ld characters, ShowQuestion %d\n", Cur.chars, length);
      return 2;
    }
    ++questions;
    ++letters[letter];
    if (letter == 'K' && firstK == 0) firstK = questions;
    ReportQuestion(questions, letter, length, rows);
  }
  std::string end = ReportDataEnd();
  CloseFile(QuestionFile);

  if (!Quiet) {
    std::string summary;
    if (questions == 0)
      summary = "No questions.";
    else if (firstK == 0)
      summary = std::to_string(questions) + (questions == 1 ? " question" : " questions") + ", all asked by the quiz.";
    else
      summary = std::to_string(questions) + (questions == 1 ? " question" : " questions") + "; the quiz asks " +
                std::to_string(firstK - 1) + ": the answer letter \"K\" of question " + std::to_string(firstK) +
                " ends the test run.";
    std::printf("\nSummary: %s\n", summary.c_str());
    if (questions > 0) {
      std::string byValue;
      for (int c = 0; c < 256; ++c) {
        if (letters[c] == 0) continue;
        if (!byValue.empty()) byValue += ", ";
        byValue += LetterName(static_cast<Char>(c)) + " " + std::to_string(letters[c]);
      }
      std::printf("Answer letters: %s\n", byValue.c_str());
    }
    std::printf("The data ends %s.\n", end.c_str());
    if (Errors + Warnings == 0)
      std::printf("No findings.\n");
    else
      std::printf("Findings: %ld %s, %ld %s.\n", Errors, Errors == 1 ? "error" : "errors", Warnings,
                  Warnings == 1 ? "warning" : "warnings");
  }
  std::fflush(stdout);
  return Errors ? 2 : Warnings ? 1 : 0;
}
