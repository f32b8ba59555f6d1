// How a session with the real program ends or pauses: every end leaves the
// last screen as it was and the shell's prompt on a fresh line below it;
// the terminal's suspend key stops the program as a stop signal does; the
// options and the hint that tell a player where the questions are.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/lib/pty.h"
#include "tests/lib/support.h"

namespace {

const char Question[] = "Which of these is an ordinal type?\r\nA) real  B) string  C) char  D) text\r\n%C\r\n";

// The lowest row (1-based) of a sim's screen that shows anything: a glyph
// other than a blank, or a background other than black.
int LowestShownRow(const SimScreen& s) {
  for (int y = 25; y >= 1; --y)
    for (int x = 1; x <= 80; ++x)
      if (s.Glyph(x, y) != " " || (s.Attr(x, y) & 0x70) != 0) return y;
  return 0;
}

// The sim's screen as a terminal of rows rows shows it once it has scrolled
// up by scroll rows.
SimScreen Scrolled(const SimScreen& sim, int scroll) {
  SimScreen s = sim;
  for (int i = 0; i < scroll; ++i) {
    s.rows.erase(s.rows.begin());
    s.rows.push_back(std::string(80, ' '));
    s.attrs.erase(s.attrs.begin());
    s.attrs.push_back(std::string(160, '0'));
  }
  return s;
}

// One way to end a session, on a terminal of the size given.
struct End {
  const char* name;
  int rows;
  bool withData;
  const char* simKeys;                 // what brings the simulator to the same end
  std::function<void(Pty&)> act;       // what ends the real program, from its menu
  int status;
  bool lineAtCursor;                   // the program writes its last line at the console's cursor
};

// The end of input: standard input is a terminal of its own, which hangs up.
struct InputTerminal {
  int master = -1, slave = -1;
  InputTerminal() {
    openpty(&master, &slave, nullptr, nullptr, nullptr);
    // Only the test holds the master: closing it hangs the terminal up.
    fcntl(master, F_SETFD, FD_CLOEXEC);
  }
  ~InputTerminal() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

// Each end: the screen stays as the simulator leaves it (scrolled where
// the terminal has no row below it), the program's last line at the
// console's cursor, and the cursor at the start of the row below the
// lowest row that shows anything, in the default colours, with the
// terminal's modes as they were.
TEST(Ends, EveryEndLeavesTheScreenAndAFreshLineBelowIt) {
  const End ends[] = {
      {"Konec", 25, true, "1 Up\n2 Enter\n", [](Pty& p) { PtySend(p, "H\r"); }, 0, false},
      {"Konec, 30 rows", 30, true, "1 Up\n2 Enter\n", [](Pty& p) { PtySend(p, "H\r"); }, 0, false},
      {"Ctrl-C in the menu", 25, true, "1 Ctrl-C\n", [](Pty& p) { PtySend(p, "\x03"); }, 255, true},
      {"Ctrl-C, 24 rows", 24, true, "1 Ctrl-C\n", [](Pty& p) { PtySend(p, "\x03"); }, 255, true},
      {"run-time error", 25, false, "1 Enter\n", [](Pty& p) { PtySend(p, "\r"); }, 2, true},
      {"SIGTERM", 25, true, "", [](Pty& p) { PtySignal(p, SIGTERM); }, 128 + SIGTERM, false},
      {"end of input", 25, true, "", nullptr, 128 + SIGHUP, false},
  };
  for (const End& e : ends) {
    SCOPED_TRACE(e.name);
    TempDir dir;
    if (e.withData) dir.Write("Data.txt", Question);
    SimRun sim = RunSim(dir.path, e.simKeys);
    ASSERT_FALSE(sim.screens.empty());
    const SimScreen& last = sim.Final();
    const int lowest = LowestShownRow(last);
    ASSERT_GT(lowest, 0);

    // Standard error apart: the hint of a missing file would scroll.
    const std::string errors = dir.path + "/stderr.txt";
    InputTerminal input;
    Pty pty;
    PtyOptions o = PtyQuizOptions(dir.path);
    o.rows = e.rows;
    if (!e.act) o.stdinFd = input.slave;
    ASSERT_TRUE(PtyStartErrorsTo(pty, o, errors));
    ASSERT_TRUE(PtyWaitForText(pty, "Konec"));
    if (e.act) {
      ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
      e.act(pty);
    } else {
      ASSERT_TRUE(PtyWaitFor(pty, [](const Pty& p) { return p.screen.cursorVisible; }));
      close(input.master);  // the program's input hangs up
      input.master = -1;
    }
    ExpectExit(pty, e.status);

    // The row below the lowest, where the terminal has it; else the screen
    // has scrolled up by a row.
    const int scroll = lowest + 1 > e.rows ? lowest + 1 - e.rows : 0;
    EXPECT_EQ(pty.screen.y, lowest - scroll) << "the cursor's row, 0-based";
    EXPECT_EQ(pty.screen.x, 0);
    EXPECT_FALSE(pty.screen.wrapPending);
    const SimScreen shown = Scrolled(last, scroll);
    const int lineRow = last.cursorY - scroll, screenRows = std::min(25, e.rows) - scroll;
    for (int y = 1; y <= screenRows; ++y) {
      if (e.lineAtCursor && y == lineRow) continue;
      EXPECT_EQ(ScreenDifferences(pty.screen, shown, y, y), "") << "row " << y;
    }
    for (int y = screenRows + 1; y <= e.rows; ++y) EXPECT_EQ(TrimRight(pty.screen.Row(y)), "") << "row " << y;
    if (e.lineAtCursor) {
      // The line in the default colours at the console's cursor, the sim's
      // row before it.
      ASSERT_EQ(sim.stdoutLines.size(), 1u);
      const std::string& line = sim.stdoutLines[0];
      const std::vector<PtyCell>& row = pty.screen.cells[lineRow - 1];
      for (int x = 1; x < last.cursorX; ++x) EXPECT_EQ(row[x - 1].glyph, last.Glyph(x, last.cursorY)) << "column " << x;
      for (size_t i = 0; i < line.size(); ++i) {
        const PtyCell& c = row[last.cursorX - 1 + i];
        EXPECT_EQ(c.glyph, std::string(1, line[i])) << "column " << last.cursorX + i;
        EXPECT_TRUE(c.fg == -1 && c.bg == -1) << "column " << last.cursorX + i;
      }
    }
    EXPECT_EQ(OutputProblems(pty), "");
  }
}

// ---------------------------------------------------------------------------
// The options, and the hint when Data.txt is missing.

// What the quiz prints for args, without a terminal; its standard error
// goes to err.
std::string Ask(const TempDir& dir, const std::string& args, int& status, std::string& err) {
  std::string out = Capture("cd '" + dir.path + "' && '" QUORVANDEL_BIN "' " + args + " </dev/null 2>err.txt", &status);
  err = ReadFile(dir.path + "/err.txt");
  return out;
}

TEST(Options, ShortOptionsAnswerAsTheLongOnes) {
  TempDir dir;
  struct Pair {
    const char *shortOption, *longOption;
  };
  for (Pair p : {Pair{"-h", "--help"}, Pair{"-V", "--version"}}) {
    SCOPED_TRACE(p.shortOption);
    int shortStatus = -1, longStatus = -1;
    std::string shortErr, longErr;
    const std::string shortOut = Ask(dir, p.shortOption, shortStatus, shortErr);
    const std::string longOut = Ask(dir, p.longOption, longStatus, longErr);
    EXPECT_EQ(shortStatus, 0);
    EXPECT_EQ(longStatus, 0);
    EXPECT_EQ(shortOut, longOut);
    EXPECT_EQ(shortErr, "");
    EXPECT_FALSE(shortOut.empty());
  }
}

TEST(Options, HelpNamesTheSizeAndTheBundledQuestions) {
  TempDir dir;
  int status = -1;
  std::string err;
  const std::string help = Ask(dir, "--help", status, err);
  ASSERT_EQ(status, 0);
  for (const char* part : {"80 x 25", "80 x 24", QUORVANDEL_DATA_DIR, "cd " QUORVANDEL_DATA_DIR " && quorvandel", "Ctrl-Z"})
    EXPECT_NE(help.find(part), std::string::npos) << part << "\n" << help;
}

// The missing-file hint (its words: FileFaults.MissingFile) with standard
// error on the terminal: it stands under the error line, and the screen
// does not scroll. None for another error.
TEST(Options, MissingDataFileGivesOneHintOnStandardError) {
  TempDir dir;
  SimRun sim = RunSim(dir.path, "1 Enter\n");
  ASSERT_EQ(sim.stdoutLines.size(), 1u);
  const SimScreen& last = sim.Final();
  Pty shown;
  ASSERT_TRUE(PtyStartQuiz(shown, dir.path));
  ASSERT_TRUE(PtyWaitUntilWaiting(shown, "Konec"));
  PtySend(shown, "\r");
  ExpectExit(shown, 2);
  EXPECT_EQ(shown.screen.Row(last.cursorY + 1).rfind("quorvandel: no Data.txt in ", 0), 0u)
      << shown.screen.Row(last.cursorY + 1);
  EXPECT_EQ(ScreenDifferences(shown.screen, last, 21, 25), "");
  EXPECT_EQ(shown.screen.y, 24);
  // Not for another error: a Data.txt that is a folder.
  TempDir other;
  ASSERT_EQ(mkdir((other.path + "/Data.txt").c_str(), 0700), 0);
  const std::string otherErrors = other.path + "/stderr.txt";
  Pty second;
  ASSERT_TRUE(PtyStartErrorsTo(second, PtyQuizOptions(other.path), otherErrors));
  ASSERT_TRUE(PtyWaitUntilWaiting(second, "Konec"));
  PtySend(second, "\r");
  ExpectExit(second, 21);
  EXPECT_EQ(ReadFile(otherErrors), "");
}

// ---------------------------------------------------------------------------
// The suspend key.

// The quiz under a shell with job control, its terminal set up by setup
// first (stty commands). The shell reports the stop with its status, waits
// for a line, and brings the quiz back with fg.
PtyOptions UnderJobControl(const std::string& dir, const std::string& setup = ":") {
  PtyOptions o;
  o.dir = dir;
  o.argv = {"bash", "-c", setup + "; set -m; \"$0\"; echo \"stopped $?\"; read line; fg", QUORVANDEL_BIN};
  return o;
}

constexpr int StoppedStatus = 128 + SIGTSTP;

// The key stops the quiz: the terminal is the shell's again (modes, a
// visible cursor, default colours) below the screen; fg redraws it.
void ExpectSuspendAndResume(Pty& pty, const std::string& key, const SimScreen& redrawn) {
  PtySend(pty, key);
  ASSERT_TRUE(PtyWaitForText(pty, "stopped " + std::to_string(StoppedStatus)));
  EXPECT_EQ(PtyModesChanged(pty), "");
  EXPECT_TRUE(pty.screen.cursorVisible);
  // The shell's lines under the footer, which their line ends scrolled up.
  EXPECT_EQ(pty.screen.Row(24).rfind("stopped", 0), 0u) << pty.screen.Row(24);
  EXPECT_EQ(pty.screen.cells[23][0].bg, -1);
  // The footer stays on the screen, above what the shell wrote.
  int credit = 0;
  for (int y = 1; y <= 23; ++y)
    if (pty.screen.Row(y).find("Test znalostí Pascalu") != std::string::npos) credit = y;
  EXPECT_GE(credit, 19);
  PtySend(pty, "\n");
  EXPECT_EQ(PtyWaitForScreen(pty, redrawn), "");
}

TEST(SuspendKey, CtrlZInTheMenuStopsAndFgRedraws) {
  TempDir dir;
  dir.Write("Data.txt", Question);
  SimScreen menu = RunSim(dir.path, "").Final();
  Pty pty;
  ASSERT_TRUE(PtyStart(pty, UnderJobControl(dir.path)));
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
  ExpectSuspendAndResume(pty, "\x1a", menu);
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
  LeaveFromMenu(pty);
  EXPECT_EQ(OutputProblems(pty), "");
}

// A stop in a countdown, by the suspend key or by the signal: on the
// continue the bar goes on from where it stood, after what was left of its
// step, neither catching up on the time stopped nor starting its step anew.
TEST(SuspendKey, AStopInACountdownGoesOnWithTheTimeLeft) {
  struct Case {
    const char* name;
    std::function<void(Pty&)> stop;
  };
  const Case cases[] = {
      {"Ctrl-Z", [](Pty& p) { PtySend(p, "\x1a"); }},
      {"SIGTSTP", [](Pty& p) { kill(PtyChildOf(p.pid), SIGTSTP); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("Data.txt", Question);
    Pty pty;
    ASSERT_TRUE(PtyStart(pty, UnderJobControl(dir.path)));
    ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
    PtySend(pty, "\r");  // level 1: the longest steps
    auto cells = [](int n) { return [n](const Pty& p) { return BarCells(p.screen) == n; }; };
    ASSERT_TRUE(PtyWaitFor(pty, cells(31)));
    const int64_t at31 = pty.matchedAt;
    ASSERT_TRUE(PtyWaitFor(pty, cells(30)));
    const int64_t at30 = pty.matchedAt, step = at30 - at31, stoppedAt = PtyNowMs(pty);
    c.stop(pty);
    ASSERT_TRUE(PtyWaitForText(pty, "stopped " + std::to_string(StoppedStatus)));
    EXPECT_EQ(PtyModesChanged(pty), "");
    usleep(static_cast<useconds_t>(3 * step) * 1000);  // longer than several steps
    const int64_t continuedAt = PtyNowMs(pty);
    PtySend(pty, "\n");
    ASSERT_TRUE(PtyWaitFor(pty, [](const Pty& p) { return BarCells(p.screen) >= 0 && BarCells(p.screen) < 30; }));
    EXPECT_EQ(BarCells(pty.screen), 29);
    const int64_t left = step - (stoppedAt - at30);
    EXPECT_GE(pty.matchedAt - continuedAt, left / 2) << "step " << step << " ms";
    PtySend(pty, "K");
    ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Stiskni ENTER"));
    PtySend(pty, "\r");
    LeaveFromMenu(pty);
  }
}

// The terminal's own suspend character, whatever it is: with Ctrl-Y as
// susp, Ctrl-Z is a key like any other and Ctrl-Y stops.
TEST(SuspendKey, TheTerminalsOwnSuspendCharacterStops) {
  TempDir dir;
  dir.Write("Data.txt", Question);
  SimScreen menu = RunSim(dir.path, "1 Ctrl-Z\n").Final();
  Pty pty;
  ASSERT_TRUE(PtyStart(pty, UnderJobControl(dir.path, "stty susp ^Y")));
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
  pty.before.c_cc[VSUSP] = 0x19;  // the shell set it before the quiz started
  PtySend(pty, "\x1a");
  EXPECT_FALSE(PtyWaitForText(pty, "stopped", 500));
  EXPECT_EQ(PtyWaitForScreen(pty, menu), "");
  ExpectSuspendAndResume(pty, "\x19", menu);
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
  LeaveFromMenu(pty);
}

// Without a job-control shell (the quiz leads its own session) the kernel
// discards the stop: the quiz takes the terminal back at once and goes on in
// its own modes, where Enter is a key.
TEST(SuspendKey, WithoutJobControlTheQuizGoesOn) {
  TempDir dir;
  dir.Write("Data.txt", Question);
  SimScreen menu = RunSim(dir.path, "").Final();
  Pty pty;
  ASSERT_TRUE(PtyStartInMenu(pty, dir.path));
  auto clears = [](const Pty& p) {
    size_t n = 0;
    for (size_t at = p.output.find("\x1b[2J"); at != std::string::npos; at = p.output.find("\x1b[2J", at + 1)) ++n;
    return n;
  };
  const size_t before = clears(pty);
  PtySend(pty, "\x1a");
  // Given back and taken again: the screen drawn anew.
  ASSERT_TRUE(PtyWaitFor(pty, [&](const Pty& p) { return clears(p) > before; }));
  EXPECT_EQ(PtyWaitForScreen(pty, menu), "");
  LeaveFromMenu(pty);
  EXPECT_EQ(OutputProblems(pty), "");
}

}  // namespace
