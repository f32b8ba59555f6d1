// The real program on a pseudo-terminal when things go wrong: the question
// file, the terminal's size, signals and hang-ups, terminal types and
// standard streams that are no terminal. After each, the
// terminal's modes must be those from before the start.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/lib/pty.h"
#include "tests/lib/support.h"

namespace {

const char Question[] = "Which of these is an ordinal type?\r\nA) real  B) string  C) char  D) text\r\n%C\r\n";
// Three characters: at level 4 each countdown step is the 50 ms beep alone.
const char Short[] = "Q?\r\n%C\r\n";
const char Level4[] = "\x1b[B\x1b[B\x1b[B\r";
const char SimLevel4[] = "1 Down\n2 Down\n3 Down\n4 Enter\n";

// From the result screen back to the menu, then its end item: status 0.
void LeaveFromResultScreen(Pty& pty) {
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Stiskni ENTER"));
  PtySend(pty, "\r");
  LeaveFromMenu(pty);
}

bool BarShown(const Pty& p) { return BarCells(p.screen) > 0; }

// ---------------------------------------------------------------------------
// The question file.

// Enter in the first menu opens the missing file: the simulator's run-time
// error line at the console's cursor, the screen around it as the simulator
// left it, the status, and the terminal restored; on standard error one
// line with the folder searched and the bundled set. Which failure gives
// which code is the same code on every device (ReadingFailures, the
// simulator).
TEST(FileFaults, MissingFile) {
  TempDir dir;
  SimRun sim = RunSim(dir.path, "1 Enter\n");
  ASSERT_EQ(sim.stdoutLines.size(), 1u);
  const SimScreen& last = sim.Final();

  // Standard error apart: a hint there would scroll the screen.
  const std::string errors = dir.path + "/stderr.txt";
  Pty pty;
  ASSERT_TRUE(PtyStartErrorsTo(pty, PtyQuizOptions(dir.path), errors));
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
  PtySend(pty, "\r");
  ExpectExit(pty, sim.status);
  std::string row = pty.screen.Row(last.cursorY);
  EXPECT_EQ(row.find(sim.stdoutLines[0]), static_cast<size_t>(last.cursorX - 1)) << row;
  EXPECT_EQ(ScreenDifferences(pty.screen, last, last.cursorY + 1, 25), "");
  if (last.cursorY > 1) {
    EXPECT_EQ(ScreenDifferences(pty.screen, last, 1, last.cursorY - 1), "");
  }
  EXPECT_EQ(OutputProblems(pty), "");
  const std::string hint = ReadFile(errors);
  ASSERT_FALSE(hint.empty());
  EXPECT_EQ(hint.find('\n'), hint.size() - 1) << hint;
  char* real = realpath(dir.path.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_NE(hint.find(std::string(" ") + real + ";"), std::string::npos) << hint;
  std::free(real);
  EXPECT_NE(hint.find(QUORVANDEL_DATA_DIR), std::string::npos) << hint;
}

// A file cut off anywhere is read by the same rules: the simulator's result
// screen, then a clean exit.
TEST(FileFaults, FileCutOffInTheMiddleOfALine) {
  struct Case {
    const char* name;
    const char* content;
    bool asks;  // the first question is asked and answered with A
  };
  const Case cases[] = {
      {"in question text", "First question\r\n%A\r\nThe second question is cut o", true},
      {"between CR and LF", "First question\r\n%A\r\nThe second question\r", true},
      {"in the rest of an answer line", "First question\r\n%A and what follows is cu", true},
      {"before any answer line", "The only question is cut o", false},
      {"right after the first line end", "First question\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("Data.txt", c.content);
    SimRun sim = RunSim(dir.path, c.asks ? "1 Enter\n2 A\n" : "1 Enter\n");
    ASSERT_EQ(sim.endLine.substr(sim.endLine.size() - 7), "waiting");
    ASSERT_NE(sim.Final().Text(1, 80, 18).find("Stiskni ENTER"), std::string::npos);

    Pty pty;
    ASSERT_TRUE(PtyStartInMenu(pty, dir.path));
    PtySend(pty, "\r");
    if (c.asks) {
      ASSERT_TRUE(PtyWaitFor(pty, BarShown));
      PtySend(pty, "A");
    }
    ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Stiskni ENTER"));
    EXPECT_EQ(PtyWaitForScreen(pty, sim.Final()), "");
    LeaveFromResultScreen(pty);
    EXPECT_EQ(OutputProblems(pty), "");
  }
}

// The file changed while the result screen waits: the next test run reads
// it as it is then.
TEST(FileFaults, FileEmptiedOrReplacedBetweenTwoTestRuns) {
  // Long enough that the first step of its countdown leaves time to look.
  const std::string second = "The file's new question, with text enough for a slow first step\r\n%B\r\n";
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> edit;
    std::string content;  // what the second run reads
    bool aborted;         // the first run ends with K, which leaves the file open
  };
  const Case cases[] = {
      {"emptied", [](const TempDir& d) { ASSERT_EQ(truncate((d.path + "/Data.txt").c_str(), 0), 0); }, "", true},
      {"rewritten in place", [&](const TempDir& d) { d.Write("Data.txt", second); }, second, false},
      {"replaced by another file",
       [&](const TempDir& d) {
         d.Write("new.txt", second);
         ASSERT_EQ(std::rename((d.path + "/new.txt").c_str(), (d.path + "/Data.txt").c_str()), 0);
       },
       second, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // What the second run must show: the simulator on the new content,
    // ended with K.
    dir.Write("Data.txt", c.content);
    bool asks = !c.content.empty();
    SimRun simAsked = RunSim(dir.path, "1 Enter\n", {"--dump-at", "2"});
    SimRun simResult = RunSim(dir.path, asks ? "1 Enter\n2 K\n" : "1 Enter\n");

    dir.Write("Data.txt", Question);
    Pty pty;
    ASSERT_TRUE(PtyStartInMenu(pty, dir.path));
    PtySend(pty, "\r");
    ASSERT_TRUE(PtyWaitFor(pty, BarShown));
    PtySend(pty, c.aborted ? "K" : "C");
    ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Stiskni ENTER"));
    ASSERT_TRUE(pty.screen.Contains(c.aborted ? "byla   0 %" : "byla   100 %"));
    c.edit(dir);
    PtySend(pty, "\r");
    ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
    PtySend(pty, "\r");
    if (asks) {
      ASSERT_TRUE(PtyWaitFor(pty, BarShown));
      EXPECT_EQ(PtyWaitForScreen(pty, simAsked.screens[0]), "");
      PtySend(pty, "K");
    }
    ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Stiskni ENTER"));
    EXPECT_EQ(PtyWaitForScreen(pty, simResult.Final()), "");
    LeaveFromResultScreen(pty);
  }
}

// ---------------------------------------------------------------------------
// The terminal's size.

TEST(ResizeFaults, MenuShowsTheNoticeThenTheScreenAsItIsNow) {
  TempDir dir;
  dir.Write("Data.txt", Question);
  struct Size {
    int cols, rows;
  };
  Pty pty;
  ASSERT_TRUE(PtyStartInMenu(pty, dir.path));
  std::string keys;
  // 80 x 24 shows the menu: its last row is blank.
  for (Size s : {Size{60, 20}, Size{80, 23}, Size{79, 25}, Size{100, 30}}) {
    SCOPED_TRACE(std::to_string(s.cols) + "x" + std::to_string(s.rows));
    PtyResize(pty, s.cols, s.rows);
    bool small = s.cols < 80 || s.rows < 24;
    if (small) {
      ASSERT_TRUE(PtyWaitForText(pty, "Zvětšete terminál na 80 × 25"));
      // The notice in Czech, then in English.
      for (int y = 3; y <= s.rows; ++y) EXPECT_EQ(pty.screen.Row(y), std::string(s.cols, ' ')) << y;
      EXPECT_EQ(pty.screen.Row(1).find("Konec"), std::string::npos);
    }
    // The menu goes on meanwhile.
    PtySend(pty, "\x1b[B");
    keys += std::to_string(keys.size() + 1) + " Down\n";
    SimRun sim = RunSim(dir.path, keys);
    if (small) PtyResize(pty, 80, 25);
    EXPECT_EQ(PtyWaitForScreen(pty, sim.Final()), "");
    for (int y = 26; y <= pty.screen.rows; ++y) EXPECT_EQ(pty.screen.Row(y), std::string(pty.screen.cols, ' ')) << y;
    if (!small) PtyResize(pty, 80, 25);
  }
  // Four times down: the end item.
  PtySend(pty, "\r");
  ExpectExit(pty, 0);
  EXPECT_EQ(OutputProblems(pty), "");
}

// One countdown that times out: the bar's cell counts as they were seen,
// and the time from the first erased cell to the verdict.
struct CountdownRun {
  std::vector<int> bar;
  int64_t firstStep = -1, verdict = -1;
};

// Runs a level 4 countdown of Short to its time-out, with during() called
// after the first step; returns once the verdict shows.
void RunCountdown(Pty& pty, CountdownRun& run, const std::function<void(Pty&)>& during = {}) {
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
  PtySend(pty, Level4);
  auto watch = [&run](const Pty& p) {
    int n = BarCells(p.screen);
    if (n >= 0 && (run.bar.empty() || run.bar.back() != n)) run.bar.push_back(n);
    return false;
  };
  ASSERT_TRUE(PtyWaitFor(pty, [&](const Pty& p) {
    watch(p);
    return !run.bar.empty() && run.bar.back() <= 31;
  }));
  run.firstStep = pty.matchedAt;
  if (during) during(pty);
  ASSERT_TRUE(PtyWaitFor(pty, [&](const Pty& p) {
    watch(p);
    return p.screen.Contains("Š p a t n ě");
  }));
  run.verdict = pty.matchedAt;
}

TEST(ResizeFaults, CountdownGoesOnUnaffected) {
  TempDir dir;
  dir.Write("Data.txt", Short);
  SimRun sim = RunSim(dir.path, SimLevel4, {"--dump-at", "1700"});
  ASSERT_EQ(sim.screens.size(), 2u);
  ASSERT_NE(sim.screens[0].Text(61, 79, 22).find("Š p a t n ě"), std::string::npos);

  CountdownRun plain, resized;
  {
    Pty pty;
    ASSERT_TRUE(PtyStartQuiz(pty, dir.path));
    RunCountdown(pty, plain);
    EXPECT_EQ(PtyWaitForScreen(pty, sim.screens[0]), "");
    LeaveFromResultScreen(pty);
  }
  Pty pty;
  ASSERT_TRUE(PtyStartQuiz(pty, dir.path));
  RunCountdown(pty, resized, [](Pty& p) {
    // Down and back while the bar runs.
    ASSERT_TRUE(PtyWaitFor(p, [](const Pty& q) {
      int n = BarCells(q.screen);
      return n >= 0 && n <= 24;
    }));
    PtyResize(p, 60, 20);
    ASSERT_TRUE(PtyWaitForText(p, "Zvětšete terminál"));
    PtyWaitFor(p, [](const Pty&) { return false; }, 300);
    PtyResize(p, 80, 25);
  });
  // The screen intact: the verdict as the simulator has it.
  EXPECT_EQ(PtyWaitForScreen(pty, sim.screens[0]), "");
  SimRun result = RunSim(dir.path, SimLevel4);
  EXPECT_EQ(PtyWaitForScreen(pty, result.Final()), "");
  LeaveFromResultScreen(pty);
  EXPECT_EQ(OutputProblems(pty), "");

  // Every step ran: the bar went down cell by cell to nothing, in both runs,
  // and the resize did not move the verdict in time.
  for (const CountdownRun* r : {&plain, &resized}) {
    ASSERT_FALSE(r->bar.empty());
    EXPECT_EQ(r->bar.back(), 0);
    for (size_t i = 1; i < r->bar.size(); ++i) EXPECT_LT(r->bar[i], r->bar[i - 1]);
  }
  EXPECT_GE(plain.bar.size(), 25u) << "steps seen one by one";
  int64_t plainMs = plain.verdict - plain.firstStep, resizedMs = resized.verdict - resized.firstStep;
  EXPECT_NEAR(resizedMs, plainMs, 50);
}

// ---------------------------------------------------------------------------
// Signals and hang-ups, in the menu and during a countdown's beep.

TEST(SignalFaults, ProcessEndsAndTheTerminalIsRestored) {
  const int HangUp = 0, HangUpUnsignalled = -1;
  struct Case {
    const char* name;
    int sig;
  };
  // The hang-up comes with SIGHUP; with SIGHUP blocked the program must
  // notice the hang-up on the terminal itself.
  const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},
                        {"SIGQUIT", SIGQUIT}, {"hang-up", HangUp}, {"hang-up, SIGHUP blocked", HangUpUnsignalled}};
  TempDir dir;
  dir.Write("Data.txt", Short);
  for (const Case& c : cases)
    for (bool countdown : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (countdown ? " in the countdown" : " in the menu"));
      Pty pty;
      PtyOptions o = PtyQuizOptions(dir.path);
      if (c.sig == HangUpUnsignalled) o.blocked = {SIGHUP};
      ASSERT_TRUE(PtyStart(pty, o));
      ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
      if (countdown) {
        PtySend(pty, Level4);
        ASSERT_TRUE(PtyWaitFor(pty, [](const Pty& p) {
          int n = BarCells(p.screen);
          return n >= 0 && n <= 28;
        }));
      }
      if (c.sig == HangUp || c.sig == HangUpUnsignalled)
        PtyHangUp(pty);
      else
        PtySignal(pty, c.sig);
      // A liveness bound: the process is gone.
      ASSERT_TRUE(PtyWaitExit(pty, 1000));
      if (c.sig == HangUp || c.sig == HangUpUnsignalled) {
        // No terminal is left to look at.
        EXPECT_EQ(pty.status, 128 + SIGHUP);
        continue;
      }
      if (c.sig == SIGINT) {
        EXPECT_EQ(pty.status, 255);
        EXPECT_TRUE(pty.screen.Contains("^C"));
      } else {
        EXPECT_EQ(pty.status, 128 + c.sig);
      }
      ExpectTerminalRestored(pty);
    }
}

// ---------------------------------------------------------------------------
// Terminal types.

bool HasBce(const std::string& name) {
  return Capture("infocmp -1 '" + name + "' 2>/dev/null").find("\tbce,") != std::string::npos;
}

TEST(TerminalTypes, RefusedWithAMessageOrAWorkingScreen) {
  struct Case {
    std::string env;      // "TERM" unsets it
    const char* refusal;  // the message's reason, or null: a working screen
    PtyColours colours;
  };
  const Case cases[] = {
      {"TERM", "TERM is not set", PtyColours::Mono},
      {"TERM=", "TERM is not set", PtyColours::Mono},
      {"TERM=dumb", "cannot move the cursor", PtyColours::Mono},
      {"TERM=quorvandel-no-such-terminal", "unknown terminal type", PtyColours::Mono},
      {"TERM=screen", nullptr, PtyColours::Eight},
      {"TERM=linux", nullptr, PtyColours::Eight},
      {"TERM=xterm", nullptr, PtyColours::Eight},
      {"TERM=vt100", nullptr, PtyColours::Mono},
  };
  TempDir dir;
  dir.Write("Data.txt", Question);
  SimScreen menu = RunSim(dir.path, "").Final();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    std::string term = c.env.size() > 5 ? c.env.substr(5) : "";
    if (!c.refusal && !HaveTerminfo(term)) {
      std::printf("skipped TERM=%s: no terminfo entry\n", term.c_str());
      continue;
    }
    Pty pty;
    pty.screen.bce = c.refusal || HasBce(term);
    ASSERT_TRUE(PtyStartQuiz(pty, dir.path, {c.env}));
    if (c.refusal) {
      ASSERT_TRUE(PtyWaitExit(pty, 3000));
      EXPECT_NE(pty.status, 0);
      EXPECT_NE(pty.output.find("quorvandel: "), std::string::npos) << pty.output;
      EXPECT_NE(pty.output.find(c.refusal), std::string::npos) << pty.output;
      EXPECT_EQ(pty.output.find('\x1b'), std::string::npos) << "the terminal was written to";
      EXPECT_EQ(PtyModesChanged(pty), "");
      continue;
    }
    EXPECT_EQ(PtyWaitForScreen(pty, menu, 1, 25, c.colours), "");
    LeaveFromMenu(pty);
    EXPECT_EQ(OutputProblems(pty), "");
  }
}

// ---------------------------------------------------------------------------
// Standard input or output that is not a terminal.

TEST(NotATerminal, MessageAndNonZeroStatus) {
  TempDir dir;
  dir.Write("Data.txt", Question);
  const std::string message = "must be a terminal";
  for (bool input : {true, false}) {
    SCOPED_TRACE(input ? "standard input" : "standard output");
    int null = open("/dev/null", O_RDWR);
    int err = open((dir.path + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int out = open((dir.path + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_TRUE(null >= 0 && err >= 0 && out >= 0);
    PtyOptions o = PtyQuizOptions(dir.path);
    o.stderrFd = err;
    (input ? o.stdinFd : o.stdoutFd) = input ? null : out;
    Pty pty;
    ASSERT_TRUE(PtyStart(pty, o));
    close(null);
    close(err);
    close(out);
    ASSERT_TRUE(PtyWaitExit(pty, 3000));
    EXPECT_NE(pty.status, 0);
    EXPECT_NE(ReadFile(dir.path + "/err.txt").find(message), std::string::npos);
    EXPECT_EQ(pty.output, "") << "the terminal was written to";
    EXPECT_EQ(ReadFile(dir.path + "/out.txt"), "");
    EXPECT_EQ(PtyModesChanged(pty), "");
  }
  int status;
  std::string both = Capture("cd '" + dir.path + "' && '" QUORVANDEL_BIN "' </dev/null 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(both.find(message), std::string::npos) << both;
  EXPECT_EQ(both.find('\x1b'), std::string::npos);
}

// ---------------------------------------------------------------------------
// Job control: a stop gives the terminal back, a continue takes it again.

// The quiz under a shell with job control as its parent (the kernel
// discards a stop sent to an orphaned process group). The shell reports the
// stop ("stopped" and the status), waits for a line, and brings the quiz
// back to the foreground.
PtyOptions UnderJobControl(const std::string& dir, std::vector<std::string> env = {}) {
  PtyOptions o;
  o.dir = dir;
  o.env = std::move(env);
  o.argv = {"bash", "-c", "set -m; \"$0\"; echo \"stopped $?\"; read line; fg", QUORVANDEL_BIN};
  return o;
}

TEST(JobControl, StopRestoresTheTerminalAndContinueRedraws) {
  TempDir dir;
  dir.Write("Data.txt", Question);
  SimScreen menu = RunSim(dir.path, "").Final();
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(sig));
    Pty pty;
    ASSERT_TRUE(PtyStart(pty, UnderJobControl(dir.path)));
    ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
    pid_t quiz = PtyChildOf(pty.pid);
    ASSERT_GT(quiz, 0);
    kill(quiz, sig);
    ASSERT_TRUE(PtyWaitForText(pty, "stopped " + std::to_string(128 + sig)));
    EXPECT_EQ(PtyModesChanged(pty), "");
    EXPECT_TRUE(pty.screen.cursorVisible);
    // The shell's line below the screen (scrolled up by its own line end),
    // in the default colours.
    EXPECT_EQ(pty.screen.Row(24).rfind("stopped", 0), 0u) << pty.screen.Row(24);
    EXPECT_EQ(pty.screen.cells[23][0].bg, -1);
    PtySend(pty, "\n");
    EXPECT_EQ(PtyWaitForScreen(pty, menu), "");
    LeaveFromMenu(pty);
    EXPECT_EQ(OutputProblems(pty), "");
  }
}

// A key typed in the middle of a step's pause is taken when that step ends,
// neither a step later nor lost to the pause's wait.
TEST(CountdownKeys, KeyTypedInAPauseIsTakenAtTheEndOfItsStep) {
  TempDir dir;
  dir.Write("Data.txt", Question);
  Pty pty;
  ASSERT_TRUE(PtyStartInMenu(pty, dir.path));
  PtySend(pty, "\r");  // level 1: a pause of some 300 ms before each beep
  auto cells = [](int n) { return [n](const Pty& p) { return BarCells(p.screen) == n; }; };
  ASSERT_TRUE(PtyWaitFor(pty, cells(31)));
  const int64_t at31 = pty.matchedAt;
  ASSERT_TRUE(PtyWaitFor(pty, cells(30)));
  const int64_t at30 = pty.matchedAt, step = at30 - at31;
  constexpr int64_t BeepMs = 50;
  // Halfway through the next step's pause, which follows the beep.
  const int64_t sendAt = at30 + BeepMs + (step - BeepMs) / 2;
  if (int64_t wait = sendAt - PtyNowMs(pty); wait > 0) usleep(static_cast<useconds_t>(wait) * 1000);
  PtySend(pty, "C");
  int lastCells = -1;
  ASSERT_TRUE(PtyWaitFor(pty, [&](const Pty& p) {
    if (int n = BarCells(p.screen); n >= 0) lastCells = n;
    return p.screen.Contains("S p r á v n ě");
  }));
  EXPECT_EQ(lastCells, 29) << "step " << step << " ms";
  LeaveFromResultScreen(pty);
}

// Pauses that follow closely are chained: each starts where the one before
// was to end. A pause called after a wait for keys is not: it lasts its full
// length from the call, however recently the pause before it ended.
TEST(CountdownKeys, FirstStepAfterTheMenuLastsItsFullPause) {
  TempDir dir;
  // 100 characters: a step pause of 400 ms at level 1.
  const int64_t StepPauseMs = 400;
  dir.Write("Data.txt", std::string(99, 'x') + "%A\r\n");
  Pty pty;
  ASSERT_TRUE(PtyStartInMenu(pty, dir.path));
  // A first test run, answered at once, with the result screen's Enter
  // typed during the verdict: its pause is the last before the menu.
  PtySend(pty, "\r");
  ASSERT_TRUE(PtyWaitFor(pty, BarShown));
  PtySend(pty, "A");
  ASSERT_TRUE(PtyWaitForText(pty, "S p r á v n ě"));
  PtySend(pty, "\r");
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
  // Past a chain's reach (5 ms), but not by much.
  constexpr useconds_t AfterMs = 10;
  usleep(AfterMs * 1000);
  const int64_t sentAt = PtyNowMs(pty);
  PtySend(pty, "\r");
  ASSERT_TRUE(PtyWaitFor(pty, [](const Pty& p) { return BarCells(p.screen) == 31; }));
  // Whole milliseconds on both sides: one may be lost to the rounding.
  EXPECT_GE(pty.matchedAt - sentAt, StepPauseMs - 1) << "the first step after " << pty.matchedAt - sentAt << " ms";
  PtySend(pty, "K");
  LeaveFromResultScreen(pty);
}

// ---------------------------------------------------------------------------
// Keys typed before the start, a break while the file blocks, the last line
// on a small terminal.

TEST(EarlyKeys, EnterTypedBeforeRawModeChoosesLevel1) {
  TempDir dir;
  dir.Write("Data.txt", Short);
  Pty pty;
  PtyOptions o = PtyQuizOptions(dir.path);
  o.typedFirst = "\r";
  ASSERT_TRUE(PtyStart(pty, o));
  EXPECT_TRUE(PtyWaitFor(pty, BarShown));
  PtySignal(pty, SIGTERM);
  ExpectExit(pty, 128 + SIGTERM);
}

TEST(FileFaults, BreakWhileTheFileBlocks) {
  for (bool halfWritten : {false, true}) {
    SCOPED_TRACE(halfWritten ? "a writer that stalls half-way" : "a FIFO without a writer");
    TempDir dir;
    const std::string fifo = dir.path + "/Data.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Pty pty;
    ASSERT_TRUE(PtyStartInMenu(pty, dir.path));
    int writer = -1;
    if (halfWritten) {
      // Read-write: the open never blocks, and the FIFO keeps a writer.
      writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(write(writer, "Q?\r\n", 4), 4);
    }
    PtySend(pty, "\r");
    usleep(300 * 1000);  // opening or reading, blocked
    PtySend(pty, "\x03");
    ExpectExit(pty, 255, 2000);
    EXPECT_TRUE(pty.screen.Contains("^C"));
    if (writer >= 0) close(writer);
  }
}

TEST(FileFaults, RunTimeErrorLineStartsALineOnASmallTerminal) {
  TempDir dir;
  Pty pty;
  PtyOptions o = PtyQuizOptions(dir.path);
  o.cols = 60;
  o.rows = 20;
  ASSERT_TRUE(PtyStart(pty, o));
  ASSERT_TRUE(PtyWaitForText(pty, "Zvětšete terminál"));
  PtySend(pty, "\r");  // the menu waits under the notice: level 1, no Data.txt
  ExpectExit(pty, 2);
  bool atStart = false;
  for (int y = 1; y <= 20; ++y) atStart = atStart || pty.screen.Row(y).rfind("Runtime error 002", 0) == 0;
  EXPECT_TRUE(atStart) << pty.screen.Row(1) << "\n" << pty.screen.Row(2);
}

// ---------------------------------------------------------------------------
// The cursor: shown where the program waits for a key, hidden while it draws
// and counts down.

TEST(CursorFaults, VisibleOnlyWhereAKeyIsAwaited) {
  TempDir dir;
  dir.Write("Data.txt", Short);
  struct Phase {
    const char* name;
    const char* keys;                           // sent before it
    std::function<bool(const Pty&)> reached;
    bool visible;
  };
  const Phase phases[] = {
      {"menu", "", [](const Pty& p) { return p.screen.Contains("Konec"); }, true},
      {"countdown", "\r", [](const Pty& p) { return BarCells(p.screen) > 0 && BarCells(p.screen) < 30; }, false},
      {"verdict", "C", [](const Pty& p) { return p.screen.Contains("S p r á v n ě"); }, false},
      {"result screen", "", [](const Pty& p) { return p.screen.Contains("Stiskni ENTER"); }, true},
      {"after the exit", "\rH\r", [](const Pty& p) { return p.exited; }, true},
  };
  Pty pty;
  ASSERT_TRUE(PtyStartQuiz(pty, dir.path));
  for (const Phase& ph : phases) {
    SCOPED_TRACE(ph.name);
    PtySend(pty, ph.keys);
    ASSERT_TRUE(PtyWaitFor(pty, ph.reached));
    // Where a key is awaited the cursor comes on after the drawing: give it
    // the moment it takes.
    if (ph.visible) PtyWaitFor(pty, [](const Pty& p) { return p.screen.cursorVisible; }, 1000);
    EXPECT_EQ(pty.screen.cursorVisible, ph.visible);
  }
  EXPECT_EQ(pty.status, 0);
}

// ---------------------------------------------------------------------------
// Locales and terminal types: the bytes written are of the locale's charset,
// and the screen shows what that charset can show.


// Whether the charset shows glyph as it is (the line-drawing set included).
bool CharsetShows(PtyCharset charset, const std::string& glyph) {
  static const std::string Lines = "┌┐└┘─│┼├┤┬┴";
  if (charset == PtyCharset::Utf8 || glyph.size() == 1) return true;
  if (Lines.find(glyph) != std::string::npos) return true;
  if (charset == PtyCharset::Ascii) return false;
  iconv_t cd = iconv_open("ISO-8859-2", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = glyph;
  char out[8];
  char *from = in.data(), *to = out;
  size_t inLeft = in.size(), outLeft = sizeof out;
  const bool converted = iconv(cd, &from, &inLeft, &to, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  return converted;
}

// The sim's screen with each glyph the charset cannot show replaced by what
// the terminal shows, where that is an ASCII stand-in.
SimScreen InCharset(const SimScreen& sim, const PtyScreen& got, PtyCharset charset) {
  SimScreen out = sim;
  for (int y = 1; y <= 25; ++y) {
    std::string row;
    for (int x = 1; x <= 80; ++x) {
      std::string glyph = sim.Glyph(x, y);
      const std::string& shown = got.cells[y - 1][x - 1].glyph;
      row += CharsetShows(charset, glyph) || shown.size() != 1 ? glyph : shown;
    }
    out.rows[y - 1] = row;
  }
  return out;
}

TEST(TerminalTypes, EveryLocaleAndTerminalType) {
  struct Locale {
    const char* name;
    PtyCharset charset;
  };
  const Locale locales[] = {{"C.UTF-8", PtyCharset::Utf8}, {"C", PtyCharset::Ascii},
                            {"cs_CZ.ISO-8859-2", PtyCharset::Latin2}};
  struct Term {
    const char* name;
    PtyColours colours;
  };
  const Term terms[] = {{"xterm-256color", PtyColours::Full},
                        {"xterm", PtyColours::Eight},
                        {"vt100", PtyColours::Mono},
                        {"xterm-mono", PtyColours::MonoNoBlink}};
  TempDir dir;
  dir.Write("Data.txt", Question);
  SimScreen menu = RunSim(dir.path, "").Final();
  for (const Locale& l : locales)
    for (const Term& t : terms) {
      SCOPED_TRACE(std::string(l.name) + ", TERM=" + t.name);
      std::vector<std::string> env = {std::string("LC_ALL=") + l.name, std::string("TERM=") + t.name};
      if (l.charset == PtyCharset::Latin2) {
        std::string why;
        const std::string& locpath = Latin2Locales(why);
        if (locpath.empty()) GTEST_SKIP() << why;
        env.push_back("LOCPATH=" + locpath);
        // glibc keeps LOCPATH's list of folders for good, which the leak
        // checker of the sanitizer build would report.
        env.push_back("LSAN_OPTIONS=suppressions=" + locpath + "/lsan.supp");
      }
      Pty pty;
      pty.screen.charset = l.charset;
      pty.screen.bce = HasBce(t.name);
      ASSERT_TRUE(PtyStartQuiz(pty, dir.path, env));
      ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
      SimScreen shown = InCharset(menu, pty.screen, l.charset);
      EXPECT_EQ(PtyWaitForScreen(pty, shown, 1, 25, t.colours), "");
      LeaveFromMenu(pty);
      // The bytes: UTF-8, or 8-bit without C1 controls, or 7-bit.
      if (l.charset == PtyCharset::Utf8) {
        EXPECT_EQ(OutputProblems(pty.output), "");
      }
      for (const std::string& v : pty.screen.violations) ADD_FAILURE() << v;
      if (l.charset == PtyCharset::Ascii) {
        for (char c : pty.output) ASSERT_EQ(static_cast<unsigned char>(c) & 0x80, 0);
      }
    }
}

// A stop while the terminal is in its line-drawing set: the restore leaves
// it, so the redraw on the continue selects it again before the first frame.
// The last glyph written before the stop is a shade echoed on the result
// screen, which goes out in the line-drawing set under the C locale.
TEST(JobControl, ContinueSelectsTheLineDrawingSetAgain) {
  TempDir dir;
  dir.Write("Data.txt", Short);
  SimScreen result = RunSim(dir.path, std::string(SimLevel4) + "100 C\n5000 0xB0\n").Final();
  Pty pty;
  pty.screen.charset = PtyCharset::Ascii;
  pty.screen.bce = HasBce("xterm");
  ASSERT_TRUE(PtyStart(pty, UnderJobControl(dir.path, {"LC_ALL=C", "TERM=xterm"})));
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
  PtySend(pty, std::string(Level4) + "C");  // the answer waits in the queue for the countdown
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Stiskni ENTER"));
  PtySend(pty, "\u2591");
  ASSERT_TRUE(PtyWaitFor(pty, [](const Pty& p) { return p.screen.cells[18][3].glyph != " "; }));
  kill(PtyChildOf(pty.pid), SIGTSTP);
  ASSERT_TRUE(PtyWaitForText(pty, "stopped"));
  PtySend(pty, "\n");
  // The stand-ins of the Czech letters are read off the screen once it is
  // redrawn, with the score line back on its row.
  ASSERT_TRUE(PtyWaitFor(pty, [](const Pty& p) { return p.screen.Row(5).find("uspesnost") != std::string::npos; }));
  // Row 19 holds the shade, which the line-drawing set shows as its own.
  EXPECT_EQ(PtyWaitForScreen(pty, InCharset(result, pty.screen, PtyCharset::Ascii), 1, 18, PtyColours::Eight), "");
  PtySend(pty, "\r");
  LeaveFromMenu(pty);
}

}  // namespace
