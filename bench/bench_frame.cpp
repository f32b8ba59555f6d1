// Start-up and the first screen of the real terminal build against a plain
// ncursesw program drawing the same cells: the time from the fork to the
// last byte of the first complete title screen, and the bytes it takes.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "args.h"
#include "proc_info.h"
#include "launch.h"
#include "questions.h"
#include "report.h"

namespace {

constexpr int Runs = 7;
constexpr int QuietMs = 300;  // the frame is complete when the output rests this long
constexpr double StartupTarget = 1.1;  // times the plain ncursesw program's

struct FrameRun {
  bool ok = false;
  double startupMs = 0;
  size_t bytes = 0;
  std::string why;
};

// Starts argv, records the first frame, then ends the program with quitKeys.
FrameRun MeasureFrame(const std::vector<std::string>& argv, const std::string& dir, const std::string& term,
                      const std::string& quitKeys, const std::vector<std::string>& mustShow) {
  FrameRun r;
  Pty c;
  BenchStart(c, argv, dir, term);
  bool quiet = PtyReadUntilQuiet(c, QuietMs, 10000);
  if (!quiet || c.pieces.empty()) {
    r.why = "no quiet first frame from " + argv[0];
    PtyKill(c, SIGKILL, nullptr);
    return r;
  }
  std::string all;
  for (const Piece& p : c.pieces) all += p.bytes;
  for (const std::string& s : mustShow)
    if (all.find(s) == std::string::npos) r.why = argv[0] + " did not show \"" + s + "\"";
  r.startupMs = static_cast<double>(c.pieces.back().ns - c.startNs) / 1e6;
  r.bytes = ByteCount(c.pieces);
  PtySend(c, quitKeys);
  int status = PtyFinish(c, 3000, nullptr);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r.why = argv[0] + " ended with " + StatusText(status);
  r.ok = r.why.empty();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const BenchArgs a = ParseArgs(argc, argv);
  const std::string dir = MakeScratchDir("frame");
  const std::string dump = dir + "/title.dump";

  // The cells of the title screen with the menu, as the quiz draws them.
  RunResult sim = RunMeasured({a.build + "/quorvandel-sim"}, dir, dump);
  if (!WIFEXITED(sim.status)) {
    FailRow("first frame", "quorvandel-sim ended with " + StatusText(sim.status));
    RemoveTree(dir);
    return 1;
  }

  const std::vector<std::string> quiz = {a.build + "/quorvandel"};
  const std::vector<std::string> ref = {a.benchDir + "/ref-curses-frame", dump};
  // Texts of the last rows drawn: the menu's end item and the credit line.
  const std::vector<std::string> shown = {"Konec", "verze 1.0"};
  std::vector<double> quizMs, refMs, quizBytes, refBytes;
  std::string why;
  for (int i = 0; i < Runs && why.empty(); ++i) {
    FrameRun q = MeasureFrame(quiz, dir, a.term, "H\r", shown);
    FrameRun r = MeasureFrame(ref, dir, a.term, "q", shown);
    if (!q.ok) why = q.why;
    if (!r.ok) why = r.why;
    quizMs.push_back(q.startupMs);
    refMs.push_back(r.startupMs);
    quizBytes.push_back(static_cast<double>(q.bytes));
    refBytes.push_back(static_cast<double>(r.bytes));
  }
  RemoveTree(dir);
  if (!why.empty()) {
    FailRow("start-up to first title screen", why);
    FailRow("bytes of the first frame", why);
    return 1;
  }
  const double qms = Median(quizMs), rms = Median(refMs);
  Row("start-up to first title screen, ms (median of " + std::to_string(Runs) + ")", Fixed(qms, 2),
      Fixed(rms, 2) + " (ncursesw)", Ratio(qms, rms),
      "<= " + Fixed(StartupTarget, 1) + " x ref", qms <= StartupTarget * rms);
  const double qb = Median(quizBytes), rb = Median(refBytes);
  Row("bytes of the first frame (title + menu)", Fixed(qb, 0), Fixed(rb, 0) + " (ncursesw)", Ratio(qb, rb),
      "<= 1.2 x ref", qb <= 1.2 * rb);
  return 0;
}
