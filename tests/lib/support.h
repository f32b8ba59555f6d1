// Helpers for tests: running quorvandel-sim in a scratch folder and reading
// its screens back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "devices/sim/sim.h"
#include "screen/console.h"

struct SimScreen {
  uint64_t time = 0;
  std::vector<std::string> rows;   // 25 rows of 80 glyphs, UTF-8
  std::vector<std::string> attrs;  // 25 rows of 160 hex digits
  int cursorX = 0, cursorY = 0;
  int winX1 = 0, winY1 = 0, winX2 = 0, winY2 = 0;
  int textAttr = 0;

  // The glyph at a screen cell (1-based), as UTF-8.
  std::string Glyph(int x, int y) const;
  // The text of columns x1..x2 of row y.
  std::string Text(int x1, int x2, int y) const;
  int Attr(int x, int y) const;
};

struct SimRun {
  std::vector<SimScreen> screens;  // the dumps in order, the final screen last
  std::vector<std::string> events; // "MS tone HZ", "MS key CODE", ...
  std::vector<std::string> stdoutLines;
  std::string endLine;             // "end MS exit N" or "end MS waiting"
  int status = -1;                 // exit status of quorvandel-sim
  std::string raw;                 // everything it printed

  const SimScreen& Final() const { return screens.back(); }
};

// A scratch folder, removed with its content on destruction.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
  void Write(const std::string& name, const std::string& content) const;
};

// Runs quorvandel-sim in dir with the key script and options given; prefix
// goes in front of the command (to run it as another user, say).
SimRun RunSim(const std::string& dir, const std::string& keys, const std::vector<std::string>& options = {},
              const std::string& prefix = "");

// A window and a cursor as "window X1,Y1-X2,Y2 cursor X,Y", to check both
// in one comparison.
std::string WindowAndCursor(int x1, int y1, int x2, int y2, int cursorX, int cursorY);
std::string WindowAndCursor(const SimScreen& s);

// Expectations for a screen after the test run's window (1,1)-(76,20) has
// been cleared in attr: blanks in attr there, the rest as on the title
// screen, the cursor at the window's start, the text attribute attr.
void ExpectTestAreaCleared(const SimScreen& s, const SimScreen& title, int attr);

// Parses the output of quorvandel-sim.
SimRun ParseSimOutput(const std::string& text);

// The recorded run tests/screens/NAME/out.
SimRun RecordedRun(const std::string& name);
// The first differences (five at most) between rows y1..y2 of got and
// want, glyphs and attributes, a line a cell; empty when they agree.
std::string RowDifferences(const SimScreen& got, const SimScreen& want, int y1, int y2, int x1 = 1, int x2 = 80);

// What the quiz's screens show, found through the code's own constants:
// the menu items (1-5) drawn highlighted,
std::vector<int> LitMenuItems(const SimScreen& s);
// the text of the counter box whose frame starts at column frameX,
std::string CounterText(const SimScreen& s, int frameX);
// the score of the result screen ("50 %"; empty without one).
std::string ShownScore(const SimScreen& s);

// s without the spaces at its end.
std::string TrimRight(std::string s);

// Runs a shell command and returns what it printed on standard output.
std::string Capture(const std::string& command, int* status = nullptr);

// The content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Whether the terminfo database has an entry for the terminal type.
bool HaveTerminfo(const std::string& name);

// The event lines of a run that start with "MS KIND" for the kind given
// ("tone", "pause", "key"), from time from on.
std::vector<std::string> EventsOf(const SimRun& run, const std::string& kind, uint64_t from = 0);

// The key events of a run and the verdicts, as "MS right" or "MS wrong" at
// the start of an indicator's tone run (2500 rising, 5000 falling).
std::vector<std::string> VerdictTrace(const SimRun& run);

// Whether line is "Runtime error " + code + " at XXXX:XXXX." with upper-case
// hexadecimal digits X.
bool IsRunErrorLine(const std::string& line, const std::string& code);

// In-process use of the simulated device. Its output (events, screens) goes
// to a scratch file. A break key at NoMoreKeys follows the keys given, so a
// routine that waits for a key the test did not give ends the process with
// status 255 (a failure) instead of leaving it waiting.
constexpr uint64_t NoMoreKeys = 1000000000;
// Resets the device with these keys (time, key value), events on, and the
// console model (InitConsole). With out given (stderr, for a death test's
// pattern) the output goes there instead.
void StartInProcess(std::vector<std::pair<uint64_t, int>> keys = {}, FILE* out = nullptr);
// The event lines written since StartInProcess.
std::vector<std::string> InProcessEvents();
// The console model's window and cursor, as WindowAndCursor gives them.
std::string ModelWindowAndCursor();
// Sets every cell of the console model to cell(x, y).
void FillModel(const std::function<Cell(int x, int y)>& cell);
// The first differences (five at most) between the console model and
// want(x, y), a line a cell; empty when they agree.
std::string ModelDifferences(const std::function<Cell(int x, int y)>& want);
// Bytes of columns x1..x2 of row y of the console model.
std::string ModelText(int x1, int x2, int y);

// A folder (for LOCPATH) with the Czech ISO 8859-2 locale, made once by
// localedef, with lsan.supp for the leak libc's locale loading leaves;
// empty with the reason in why when it cannot be made.
const std::string& Latin2Locales(std::string& why);
