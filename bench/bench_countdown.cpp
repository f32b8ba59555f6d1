// The answer countdown of the real terminal build, timed at the terminal:
// one question of known length at level 1, the bytes of every bar cell
// stamped as they arrive at the pseudo-terminal, against a plain loop of
// clock_nanosleep measured the same way. Also the CPU the program takes
// while it waits in the menu, in the countdown and on the result screen.
// The countdown's CPU is the median of Runs runs of each, side by side,
// the quiz silent as the loop is: the sound's own cost is bench-sound's.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "args.h"
#include "least.h"
#include "proc_info.h"
#include "launch.h"
#include "questions.h"
#include "report.h"

namespace {

constexpr int kSteps = 32;
constexpr int kBeepMs = 50;
// "123456789012345678901234%": QuestionLength 25, so at level 1 each step
// pauses 4 * 25 ms before its beep.
constexpr int kLimit = 25;
constexpr int kPauseMs = 4 * kLimit;
constexpr int kStepMs = kPauseMs + kBeepMs;
constexpr int kGapMs = 20;      // bursts of output are further apart than this
constexpr int kCpuWindowMs = 3000;
constexpr int kRuns = 5;
constexpr double kCountdownCpuRatio = 1.25;  // the quiz's countdown against the loop

constexpr int64_t Ms(int64_t ms) { return ms * 1000000; }

struct Cpu {
  int64_t ns = 0, ticksNs = 0, at = 0;
};

Cpu Sample(pid_t pid) { return {CpuNs(pid), CpuTicksNs(pid), NowNs()}; }

double Percent(const Cpu& a, const Cpu& b) {
  return 100.0 * static_cast<double>(b.ns - a.ns) / static_cast<double>(b.at - a.at);
}
double TickPercent(const Cpu& a, const Cpu& b) {
  return 100.0 * static_cast<double>(b.ticksNs - a.ticksNs) / static_cast<double>(b.at - a.at);
}

// What one countdown looked like at the terminal.
struct Steps {
  bool ok = false;
  std::string why;
  double meanErrorMs = 0, maxErrorMs = 0, driftPercent = 0;
  double meanBytes = 0;
  size_t maxBytes = 0;
  std::string firstStep, secondStep;  // what steps 1 and 2 wrote
  double cpuPercent = 0, cpuTickPercent = 0;  // within the countdown
};

// From the bursts of a countdown: [0] the bar drawn, [1..32] one cell
// erased each, [33] what follows the last step.
Steps Analyse(const std::vector<Burst>& b) {
  Steps s;
  if (b.size() < kSteps + 2) {
    s.why = "expected at least " + std::to_string(kSteps + 2) + " bursts of output, got " + std::to_string(b.size());
    return s;
  }
  double sum = 0;
  for (int k = 1; k < kSteps; ++k) {
    double interval = static_cast<double>(b[k + 1].firstNs - b[k].firstNs) / 1e6;
    double err = std::fabs(interval - kStepMs);
    sum += err;
    s.maxErrorMs = std::max(s.maxErrorMs, err);
  }
  s.meanErrorMs = sum / (kSteps - 1);
  const double total = static_cast<double>(b[kSteps + 1].firstNs - b[0].lastNs) / 1e6;
  s.driftPercent = 100.0 * (total / (kSteps * kStepMs) - 1);
  size_t bytes = 0;
  for (int k = 1; k <= kSteps; ++k) {
    bytes += b[k].bytes.size();
    s.maxBytes = std::max(s.maxBytes, b[k].bytes.size());
  }
  s.meanBytes = static_cast<double>(bytes) / kSteps;
  s.firstStep = b[1].bytes;
  s.secondStep = b[2].bytes;
  if (s.maxBytes > 200) {
    s.why = "a countdown step wrote " + std::to_string(s.maxBytes) + " bytes: the output is not one burst per step";
    return s;
  }
  s.ok = true;
  return s;
}

// Records a countdown that starts now, sampling the CPU inside it.
void RecordCountdown(Pty& c, int64_t startNs, Steps& cpu) {
  PtyReadUntil(c, startNs + Ms(400));
  Cpu a = Sample(c.pid);
  PtyReadUntil(c, startNs + Ms(kSteps * kStepMs - 400));
  Cpu b = Sample(c.pid);
  cpu.cpuPercent = Percent(a, b);
  cpu.cpuTickPercent = TickPercent(a, b);
  PtyReadUntil(c, startNs + Ms(kSteps * kStepMs + 300));
}

// CPU over a window in which the program waits for a key.
void WaitCpu(Pty& c, double& percent, double& tickPercent, size_t& bytesMeanwhile) {
  size_t before = ByteCount(c.pieces);
  Cpu a = Sample(c.pid);
  PtyReadUntil(c, a.at + Ms(kCpuWindowMs));
  Cpu b = Sample(c.pid);
  percent = Percent(a, b);
  tickPercent = TickPercent(a, b);
  bytesMeanwhile = ByteCount(c.pieces) - before;
}

struct Run {
  Steps steps;
  double menuCpu = 0, menuTicks = 0, resultCpu = 0, resultTicks = 0;
  size_t menuBytes = 0, resultBytes = 0;
};

// No sound: the loop it is measured against makes none.
const std::vector<std::string> Silent = {"QUORVANDEL_SOUND=off"};

// One countdown of the quiz; with full set, also the waits in the menu and
// on the result screen, and the way back to the end item.
Run RunQuiz(const BenchArgs& a, const std::string& dir, bool full, const std::vector<std::string>& env) {
  Run r;
  Pty c;
  BenchStart(c, {a.build + "/quorvandel"}, dir, a.term, env);
  if (!PtyReadUntilQuiet(c, 300, 10000)) {
    r.steps.why = "no menu";
    PtyKill(c, SIGKILL, nullptr);
    return r;
  }
  if (full) WaitCpu(c, r.menuCpu, r.menuTicks, r.menuBytes);

  const size_t mark = c.pieces.size();
  const int64_t enter = NowNs();
  PtySend(c, "\r");  // level 1
  Steps cpu;
  RecordCountdown(c, enter, cpu);
  // The verdict's six tones, its 700 ms, then the result screen.
  PtyReadUntil(c, NowNs() + Ms(1200));
  PtyReadUntilQuiet(c, 300, 5000);
  r.steps = Analyse(Bursts(c.pieces, mark, kGapMs));
  r.steps.cpuPercent = cpu.cpuPercent;
  r.steps.cpuTickPercent = cpu.cpuTickPercent;
  if (!full) {
    PtyKill(c, SIGTERM, nullptr);
    return r;
  }
  WaitCpu(c, r.resultCpu, r.resultTicks, r.resultBytes);

  PtySend(c, "\r");  // back to the title screen
  PtyReadUntilQuiet(c, 300, 5000);
  PtySend(c, "H\r");  // "Konec"
  int status = PtyFinish(c, 3000, nullptr);
  if (r.steps.ok && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    r.steps.ok = false;
    r.steps.why = "quorvandel ended with " + StatusText(status);
  }
  return r;
}

Run RunReference(const BenchArgs& a, const std::string& dir, bool full) {
  Run r;
  Pty c;
  BenchStart(c, {a.benchDir + "/ref-sleep-steps", std::to_string(kPauseMs), std::to_string(kSteps),
                 std::to_string(kBeepMs)},
             dir, a.term);
  Steps cpu;
  RecordCountdown(c, c.startNs, cpu);
  PtyReadUntilQuiet(c, 300, 5000);
  r.steps = Analyse(Bursts(c.pieces, 0, kGapMs));
  r.steps.cpuPercent = cpu.cpuPercent;
  r.steps.cpuTickPercent = cpu.cpuTickPercent;
  // Blocked in a read of the terminal: the least a waiting program costs.
  if (full) WaitCpu(c, r.menuCpu, r.menuTicks, r.menuBytes);
  r.resultCpu = r.menuCpu;
  r.resultTicks = r.menuTicks;
  PtySend(c, "\r");
  PtyFinish(c, 3000, nullptr);
  return r;
}

// Control bytes written as \e and \xNN, the rest as it is.
std::string Visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c < 32 || c == 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Percentage(double v) { return Fixed(v, 4) + " %"; }

}  // namespace

int main(int argc, char** argv) {
  const BenchArgs a = ParseArgs(argc, argv);
  const std::string dir = MakeScratchDir("countdown");
  WriteFile(dir + "/Data.txt", "123456789012345678901234%A\r\n");
  const Run q = RunQuiz(a, dir, true, {});
  const Run ref = RunReference(a, dir, true);
  // The countdown's CPU, silent, beside the loop's, run after run.
  std::vector<double> quizCpu, refCpu;
  std::string cpuWhy;
  for (int i = 0; i < kRuns && cpuWhy.empty(); ++i) {
    const Run silent = RunQuiz(a, dir, false, Silent);
    const Run loop = RunReference(a, dir, false);
    if (!silent.steps.ok || !loop.steps.ok)
      cpuWhy = !silent.steps.ok ? "quorvandel: " + silent.steps.why : "ref-sleep-steps: " + loop.steps.why;
    quizCpu.push_back(silent.steps.cpuPercent);
    refCpu.push_back(loop.steps.cpuPercent);
  }
  RemoveTree(dir);

  const std::string step = "step " + std::to_string(kStepMs) + " ms";
  if (!q.steps.ok || !ref.steps.ok) {
    const std::string why = !q.steps.ok ? "quorvandel: " + q.steps.why : "ref-sleep-steps: " + ref.steps.why;
    FailRow("countdown: mean error per step", why);
    FailRow("countdown: drift over 32 steps", why);
    FailRow("bytes per countdown step", why);
  } else {
    Row("countdown: mean error per step, ms (" + step + ")", Fixed(q.steps.meanErrorMs, 3),
        Fixed(ref.steps.meanErrorMs, 3) + " (clock_nanosleep loop)", Ratio(q.steps.meanErrorMs, ref.steps.meanErrorMs),
        "<= 1 ms", q.steps.meanErrorMs <= 1.0);
    Note("countdown: largest error of one step " + Fixed(q.steps.maxErrorMs, 3) + " ms (reference " +
         Fixed(ref.steps.maxErrorMs, 3) + " ms)");
    Row("countdown: drift over 32 steps, %", Fixed(q.steps.driftPercent, 4),
        Fixed(ref.steps.driftPercent, 4) + " (clock_nanosleep loop)",
        Ratio(std::fabs(q.steps.driftPercent), std::fabs(ref.steps.driftPercent)), "<= 0.2 %",
        std::fabs(q.steps.driftPercent) <= 0.2);
    double least = 0;
    for (int k = 1; k <= kSteps; ++k) least += LeastEraseBytes(a.term, 15, 58 - k);
    least /= kSteps;
    if (least <= 0) {
      FailRow("bytes per countdown step", "no cup or colours in the terminfo entry of " + a.term);
    } else {
      // Back over the cell and a blank: the cursor and the colour stay
      // where the bar was drawn, from the first step on.
      constexpr double StepBytesTarget = 3.0;
      Row("bytes per countdown step (mean of 32)", Fixed(q.steps.meanBytes, 2),
          Fixed(least, 2) + " (cup + SGR + space)", Ratio(q.steps.meanBytes, least),
          "<= " + Fixed(StepBytesTarget, 1) + " B", q.steps.meanBytes <= StepBytesTarget);
      Note("bytes per countdown step: the largest step wrote " + std::to_string(q.steps.maxBytes) +
           " bytes; step 1 \"" + Visible(q.steps.firstStep) + "\", step 2 \"" + Visible(q.steps.secondStep) +
           "\"");
    }
  }
  struct {
    const char *what, *refLabel;
    double quiz, quizTicks, ref;
    size_t bytes;
  } cpu[] = {
      {"CPU waiting in the title screen and menu", "blocked read", q.menuCpu, q.menuTicks, ref.menuCpu, q.menuBytes},
      {"CPU in the countdown", "sleep loop", q.steps.cpuPercent, q.steps.cpuTickPercent, ref.steps.cpuPercent, 0},
      {"CPU waiting on the result screen", "blocked read", q.resultCpu, q.resultTicks, ref.resultCpu,
       q.resultBytes},
  };
  for (const auto& c : cpu) {
    Row(std::string(c.what) + ", % of one core", Percentage(c.quiz),
        Percentage(c.ref) + " (" + c.refLabel + ")",
        Ratio(c.quiz, c.ref), "<= 0.5 %", c.quiz <= 0.5);
    Note(std::string(c.what) + ": " + Fixed(c.quizTicks, 2) + " % by the clock ticks of /proc/PID/stat" +
         (c.bytes ? ", " + std::to_string(c.bytes) + " bytes written meanwhile" : ""));
  }
  const std::string silentFigure = "CPU in the countdown, silent, median of " + std::to_string(kRuns) + ", % of one core";
  if (!cpuWhy.empty()) {
    FailRow(silentFigure, cpuWhy);
  } else {
    const double quiz = Median(quizCpu), loop = Median(refCpu);
    Row(silentFigure, Percentage(quiz), Percentage(loop) + " (sleep loop)", Ratio(quiz, loop),
        "<= " + Fixed(kCountdownCpuRatio, 2) + " x the loop", quiz <= kCountdownCpuRatio * loop);
    std::string runs;
    for (size_t i = 0; i < quizCpu.size(); ++i)
      runs += (i ? ", " : "") + Fixed(quizCpu[i], 4) + " / " + Fixed(refCpu[i], 4);
    Note("CPU in the countdown, silent, run by run (quiz / loop, %): " + runs);
  }
  return 0;
}
