/*
 * Runs the quiz's own reader and question display over a whole file and turns what the observer
 * recorded into a report. CheckFile drives the loop: it resets the per-call record, lets
 * ShowQuestion read and draw, and has ReportQuestion gather findings, which PrintFindings sorts
 * into c.out for Flush to hand on. The pass that meets no "%" goes to ReportTail, and
 * ReportDataEnd then finds out how the data stopped. The screen, window, cursor and QuestionFile
 * are shared global state, so each question must be reported before the next is shown.
 */
#include "check/check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "check/names.h"
#include "screen/console.h"
#include "screen/cp852.h"
#include "testrun/countdown.h"
#include "testrun/question.h"
#include "testrun/questionfile.h"
#include "testrun/testrun.h"
#include "testrun/tones.h"

namespace check {

namespace {

[[gnu::format(printf, 2, 3)]] void Printf(Checker& c, const char* format, ...) {
  char small[256];
  va_list args, again;
  va_start(args, format);
  // The first vsnprintf uses up args, so a copy is kept for a possible second pass.
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  // The result is the full length without the terminator: 255 characters still fit in small, 256
  // don't. A negative result means failure and adds nothing.
  if (n < static_cast<int>(sizeof small)) {
    c.out.append(small, static_cast<size_t>(std::max(n, 0)));
  } else {
    const size_t at = c.out.size();
    // One byte more than the text, for the NUL that vsnprintf writes; the resize after it takes
    // that byte off again.
    c.out.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(c.out.data() + at, static_cast<size_t>(n) + 1, format, again);
    c.out.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}

// The question area's interior, where ShowQuestion writes.
constexpr int AreaX1 = QuestionFrame.x1 + 1, AreaY1 = QuestionFrame.y1 + 1;
constexpr int AreaX2 = QuestionFrame.x2 - 1, AreaY2 = QuestionFrame.y2 - 1;
constexpr int AreaRows = AreaY2 - AreaY1 + 1;
constexpr int LengthLimit = INT16_MAX;  // QuestionLength is held there

// Only holds the finding. It is counted and written when PrintFindings runs, so a question's
// findings follow its text.
void Note(Checker& c, long line, bool error, std::string text) { c.found.push_back({line, error, std::move(text)}); }

void PrintFindings(Checker& c) {
  // By line, those of a line in the order found: an insertion sort, as a
  // question has a few findings at most (and the web build stays small).
  for (size_t i = 1; i < c.found.size(); ++i)
    for (size_t j = i; j > 0 && c.found[j].line < c.found[j - 1].line; --j) std::swap(c.found[j], c.found[j - 1]);
  for (const Finding& f : c.found) {
    Printf(c, "%s:%ld: %s: %s\n", c.fileName.c_str(), f.line, f.error ? "error" : "warning", f.text.c_str());
    ++(f.error ? c.errors : c.warnings);
  }
  // Emptied so that the next question starts without findings and a further call prints nothing
  // twice.
  c.found.clear();
}

// Whole-number division: length 100 at level 3 gives 33, unless LimitMax is lower. The level must
// not be 0.
int LimitAt(int length, int level) { return std::min(length / level, LimitMax); }
// The pause of a step and its beep.
long StepMsOfLimit(long limit) { return limit * StepMsPerLimit + ToneUnitMs; }
long StepMs(int length, int level) { return StepMsOfLimit(LimitAt(length, level)); }

// The rows 1..n of the question area, as glyphs.
void PrintArea(Checker& c, int n) {
  std::string text;
  for (int y = AreaY1; y < AreaY1 + n; ++y) {
    // Blank and NUL cells at the right end are dropped, so an empty row prints as the bar alone.
    int last = AreaX2;
    while (last >= AreaX1 && (Screen[y - 1][last - 1].ch == ' ' || Screen[y - 1][last - 1].ch == 0)) --last;
    text += "  |";
    if (last >= AreaX1) text += ' ';
    // Screen is indexed from 0, row first, while the area's coordinates count from 1.
    for (int x = AreaX1; x <= last; ++x) text += GlyphUtf8(Screen[y - 1][x - 1].ch);
    text += '\n';
  }
  c.out += text;
}

// The findings every call can give: bytes that the quiz shows or reads
// otherwise than an author may expect.
void NoteBytes(Checker& c, const char* where) {
  const Call& cur = c.seen.cur;
  if (cur.controlLine) {
    std::string text = "control character " + CodeName(cur.control) + " shows as the glyph \"" +
                       std::string(GlyphUtf8(cur.control)) + "\"";
    // controlLines includes the line already named, hence the minus one: 3 such lines give "also
    // on 2 more lines".
    if (cur.controlLines > 1)
      text += " (control characters also on " + std::to_string(cur.controlLines - 1) +
              (cur.controlLines == 2 ? " more line of " : " more lines of ") + where + ")";
    Note(c, cur.controlLine, false, text);
  }
  if (cur.utf8Line) {
    // The observer stores a sequence only after it has decoded in full, so cp is set here without
    // a further check.
    char32_t cp;
    DecodeUtf8(std::string_view(reinterpret_cast<const char*>(cur.utf8), cur.utf8Length), cp);
    int code = Cp852FromCodePoint(cp);
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    // A character with a code of 128 or more in code page 852 is named by its glyph; otherwise the
    // code point stands in, as U+FEFF for a byte order mark.
    std::string meant = code >= 128 ? "\"" + std::string(GlyphUtf8(static_cast<Char>(code))) + "\"" : name;
    Note(c, cur.utf8Line, false,
         "bytes " + Hex(cur.utf8, cur.utf8Length) + " look like UTF-8 for " + meant +
             ", but the quiz reads code page 852 and shows \"" + Glyphs(cur.utf8, cur.utf8Length) +
             "\"; if the file was saved as UTF-8, convert it: iconv -f UTF-8 -t CP852//TRANSLIT " +
             ShellWord(c.fileName) + " > " + ShellWord(c.fileName + ".852") + " && mv " + ShellWord(c.fileName + ".852") +
             " " + ShellWord(c.fileName));
  }
  // Set for the file's first bare LF only, so a file with LF line ends gets one warning and not
  // one for each line.
  if (cur.bareLfLine)
    Note(c, cur.bareLfLine, false,
         "the line ends with a bare LF, which is no line end to the quiz: only CR LF or CR end a line, so the "
         "lines run together (a file with LF line ends only is one question); save the file with CR LF line ends");
}

// The order of the branches matters, as the last one takes whatever the others left. K and space
// are warnings because the quiz gives them an effect; the rest are errors because no key can match
// them.
void NoteAnswerLetter(Checker& c, Char letter) {
  const Call& cur = c.seen.cur;
  const long line = cur.percentLine;
  const std::string name = LetterName(letter);
  if (letter >= 'A' && letter <= 'D') return;
  if (letter == 'K') {
    Note(c, line, false,
         "answer letter \"K\" ends the test run here: this question is shown but not asked, and no question after "
         "it is asked");
  } else if (letter == ' ') {
    Note(c, line, false,
         "answer letter is a space: the question counts as right only when the time runs out, and every answer key "
         "counts as wrong");
  } else if (letter == CR && cur.answerRead) {
    // answerRead shows that this CR was a byte of the file. SkipLine then goes on to the next line
    // end, so swallowed is set once it passes anything beyond the LF that belongs to this CR.
    std::string text = "\"%\" ends the line, so the line end is taken as the answer letter and no key can match it";
    if (cur.swallowed) text += "; the next line (line " + std::to_string(line + 1) + ") is swallowed with it";
    Note(c, line, true, text);
  } else if (letter == CtrlZ && !cur.answerRead) {
    // At the end of the file no byte reaches the watch and answerRead stays false, which tells a
    // missing letter from a Ctrl-Z really present.
    Note(c, line, true, "the file ends right after \"%\": there is no answer letter, and no key can match");
  } else if (letter == CtrlZ) {
    Note(c, line, true, "the Ctrl-Z right after \"%\" is taken as the answer letter, and no key can match it");
  } else if (letter >= 'a' && letter <= 'z') {
    Note(c, line, true,
         "answer letter " + name + " is lower case: the countdown gives upper-case keys only, so no key can match it");
  } else if (letter >= '0' && letter <= '9') {
    Note(c, line, true, "answer letter " + name + " is a digit: no key can match it (the answer keys are A to D)");
  } else {
    Note(c, line, true, "answer letter " + name + " can never be matched: the answer keys are A to D");
  }
}

void NoteLengthAndSteps(Checker& c, int16_t length) {
  const Call& cur = c.seen.cur;
  // cur.chars is a long and keeps the true count: 40000 characters are reported as 40000, although
  // length stops at 32767.
  if (cur.chars > LengthLimit)
    Note(c, cur.startLine, true,
         "the question has " + std::to_string(cur.chars) + " characters, more than QuestionLength can hold: it is " +
             "counted as " + std::to_string(LengthLimit));
  std::string over;
  for (int level = 1; level < LevelEnd; ++level) {
    // Compared before LimitAt's cap, so that the message can give the time the level would have
    // had without it.
    if (length / level <= LimitMax) continue;
    if (!over.empty()) over += ", ";
    over += "level " + std::to_string(level) + " (" + std::to_string(StepMsOfLimit(length / level)) + " ms)";
  }
  if (!over.empty())
    Note(c, cur.startLine, false,
         "the time per step is over the countdown's limit at " + over + ": it is held at " +
             std::to_string(StepMsOfLimit(LimitMax)) + " ms");
}

// Quiet mode leaves out the heading, the picture and the timings, but findings are still gathered,
// counted and printed.
void ReportQuestion(Checker& c, long number, Char letter, int16_t length, long rows) {
  const Call& cur = c.seen.cur;
  if (!c.quiet) {
    Printf(c, "Question %ld, line %ld: QuestionLength %d, answer letter %s, %ld %s: %s\n", number, cur.startLine,
                length, LetterName(letter).c_str(), rows, rows == 1 ? "row" : "rows",
                rows <= AreaRows ? "fits the question area"
                                 : ("scrolls the question area by " + std::to_string(rows - AreaRows)).c_str());
    // After a scroll only the last AreaRows rows are still on the screen, so no more than these
    // can be printed.
    PrintArea(c, static_cast<int>(std::min<long>(rows, AreaRows)));
    std::string steps = "  time per step (whole countdown):";
    for (int level = 1; level < LevelEnd; ++level) {
      long step = StepMs(length, level);
      // The whole countdown is taken as BarCells steps of equal length.
      steps += " level " + std::to_string(level) + " " + std::to_string(step) + " ms (" + Seconds(BarCells * step) + " s)";
      if (level < LevelEnd - 1) steps += ",";
    }
    Printf(c, "%s\n", steps.c_str());
  }
  NoteAnswerLetter(c, letter);
  NoteLengthAndSteps(c, length);
  if (rows > AreaRows)
    Note(c, cur.startLine, false,
         "the question needs " + std::to_string(rows) + " rows and the question area has " + std::to_string(AreaRows) +
             ": it scrolls, and its first " +
             (rows - AreaRows == 1 ? std::string("row is") : std::to_string(rows - AreaRows) + " rows are") +
             " never seen");
  // With CR as the answer letter the observer sets swallowed instead of textAfter, so the same
  // text is not reported in two ways.
  if (cur.textAfter && letter != CR)
    Note(c, cur.percentLine, false, "text after the answer letter is ignored: it is neither shown nor counted");
  NoteBytes(c, "this question");
  PrintFindings(c);
}

// The last call, which found no further "%": what it showed is never asked.
void ReportTail(Checker& c, long rows, long questions) {
  const Call& cur = c.seen.cur;
  // 0 when this call read nothing to show, as when the file ends right after the last answer line.
  if (cur.firstTextLine) {
    if (!c.quiet) {
      Printf(c, "%s, line %ld: shown, never asked\n", questions ? "After the last question" : "Text",
                  cur.startLine);
      PrintArea(c, static_cast<int>(std::min<long>(rows, AreaRows)));
    }
    if (questions)
      Note(c, cur.firstTextLine, false,
           "text without a \"%\" after the last answer line: the quiz shows it after the last question but never "
           "asks it");
    else
      Note(c, cur.firstTextLine, false,
           "text without a \"%\": the file holds no question, and the quiz shows this text but never asks it");
  }
  // Not printed yet: ReportDataEnd may add a finding about a Ctrl-Z and then prints them all
  // together, by line.
  NoteBytes(c, "this text");
}

// Where the data ended: a Ctrl-Z, or the end of the file.
std::string ReportDataEnd(Checker& c) {
  Observer& o = c.seen;
  // While probing, the watch only sets probeGot, so line and consumed keep the values they had at
  // the end of the data.
  o.probing = true;
  ReadChar(QuestionFile);
  std::string end;
  // A byte reached the watch, so the reader had stopped at a Ctrl-Z and not at the end of the
  // file.
  if (o.probeGot) {
    const long line = o.line;
    end = "at a Ctrl-Z on line " + std::to_string(line);
    o.probeGot = false;
    // A second read shows whether anything follows the Ctrl-Z; only then is there unread data to
    // warn about.
    ReadChar(QuestionFile);
    if (o.probeGot) Note(c, line, false, "a Ctrl-Z ends the data here: the rest of the file is never read");
    else end += ", the last byte of the file";
  } else if (o.consumed == 0) {
    end = "at once: the file is empty";
  } else {
    // After a final line end, line already stands on the next, empty line: three ended lines leave
    // it at 4, and 3 is reported.
    end = "at the end of the file, after line " + std::to_string(o.lastWasLineEnd ? o.line - 1 : o.line);
  }
  o.probing = false;
  PrintFindings(c);
  return end;
}

// Clears what the last question wrote; only the text shown needs it.
void PrepareArea(const Checker& c, int dirtyRows) {
  TextAttr = QuestionAreaAttr;
  if (!c.quiet && dirtyRows > 0) {
    // A window of just the used rows keeps ClearWindow to them: 3 dirty rows give AreaY1 to AreaY1
    // + 2.
    SetWindow(AreaX1, AreaY1, AreaX2, AreaY1 + dirtyRows - 1);
    ClearWindow();
  }
  // ShowQuestion needs the full area, whether or not anything was cleared.
  SetWindow(AreaX1, AreaY1, AreaX2, AreaY2);
}


}  // namespace

void Flush(Checker& c) {
  if (!c.stream) {
    // Cuts behind the nearest newline going back from keptMax, so no half line stays. If there is
    // none, npos + 1 wraps to 0 and the text is emptied.
    if (c.out.size() > c.keptMax) c.out.resize(c.out.rfind('\n', c.keptMax) + 1);
    return;
  }
  std::fwrite(c.out.data(), 1, c.out.size(), c.stream);
  c.out.clear();
}

void WriteFindings(Checker& c) { PrintFindings(c); }

int CheckFile(Checker& c) {
  InitConsole();
  // The observer carries state for the whole file, such as the line number and the first bare LF,
  // so a new check must start with a fresh one.
  c.seen = Observer{};
  // Must come before any reading, as Watch goes straight to the observer named here.
  WatchWith(c.seen);
  AssignFile(QuestionFile, c.fileName);
  QuestionFile.watch = Watch;
  OpenForReading(QuestionFile);
  c.opened = true;
  TextAttr = QuestionAreaAttr;
  SetWindow(AreaX1, AreaY1, AreaX2, AreaY2);
  ClearWindow();

  Observer& o = c.seen;
  // firstK stays 0 until a question with the letter K turns up. The quiz stops there, but the
  // check goes on to the end of the data.
  long questions = 0, firstK = 0;
  long long letters[256] = {};
  int dirtyRows = 0;
  for (;;) {
    PrepareArea(c, dirtyRows);
    // Only the record of the call is reset; the line number and a half-read UTF-8 sequence carry
    // over.
    o.cur = Call{};
    // Taken before ShowQuestion reads, while line is still that of the question's first byte.
    o.cur.startLine = o.line;
    o.scrolls = 0;
    int16_t length;
    Char letter = ShowQuestion(length);
    // Must come before the screen is used: it counts a scroll made by the last output and puts
    // back the cell under the stamp, or PrintArea would print the stamp.
    EndScrollWatch(o);
    // Rows that scrolled away count too: the cursor on the area's fifth row after 2 scrolls makes
    // 7.
    const long rows = CursorY - AreaY1 + 1 + o.scrolls;
    // After a scroll any row of the area may hold text, so all of them are cleared next time.
    dirtyRows = o.scrolls > 0 ? AreaRows : CursorY - AreaY1 + 1;
    if (!o.cur.percentSeen) {
      ReportTail(c, rows, questions);
      break;
    }
    // Two separate counts of the same characters must agree, or the report would describe
    // something other than what the quiz does. Past LengthLimit they differ by design, as length
    // is held there.
    if (o.cur.chars <= LengthLimit && o.cur.chars != length) {
      // Sends the report so far out ahead of the message on standard error.
      Flush(c);
      if (c.stream) std::fflush(c.stream);
      std::fprintf(stderr, "quorvandel-check: counted %ld characters, ShowQuestion %d\n", o.cur.chars, length);
      ++c.errors;  // the page, which reads the counts, must not see a clean file
      return 2;
    }
    ++questions;
    ++letters[letter];
    if (letter == 'K' && firstK == 0) firstK = questions;
    ReportQuestion(c, questions, letter, length, rows);
    Flush(c);
  }
  std::string end = ReportDataEnd(c);
  CloseFile(QuestionFile);

  if (!c.quiet) {
    // The question with K is itself not asked, hence firstK - 1: a first K at question 4 of 10
    // means the quiz asks 3.
    std::string summary;
    if (questions == 0)
      summary = "No questions.";
    else if (firstK == 0)
      summary = std::to_string(questions) + (questions == 1 ? " question" : " questions") + ", all asked by the quiz.";
    else
      summary = std::to_string(questions) + (questions == 1 ? " question" : " questions") + "; the quiz asks " +
                std::to_string(firstK - 1) + ": the answer letter \"K\" of question " + std::to_string(firstK) +
                " ends the test run.";
    Printf(c, "\nSummary: %s\n", summary.c_str());
    if (questions > 0) {
      std::string byValue;
      // Goes by byte value, so the letters come out in code order whatever their order in the
      // file.
      for (int l = 0; l < 256; ++l) {
        if (letters[l] == 0) continue;
        if (!byValue.empty()) byValue += ", ";
        byValue += LetterName(static_cast<Char>(l)) + " " + std::to_string(letters[l]);
      }
      Printf(c, "Answer letters: %s\n", byValue.c_str());
    }
    Printf(c, "The data ends %s.\n", end.c_str());
    if (c.errors + c.warnings == 0)
      Printf(c, "No findings.\n");
    else
      Printf(c, "Findings: %ld %s, %ld %s.\n", c.errors, c.errors == 1 ? "error" : "errors", c.warnings,
             c.warnings == 1 ? "warning" : "warnings");
  }
  Flush(c);
  return c.errors ? 2 : c.warnings ? 1 : 0;
}

}  // namespace check
