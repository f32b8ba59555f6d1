// Large question files: a 1 MB question shown by the real terminal build
// (the time from the key that chooses the level to the last byte of the
// test screen, against a 100-byte question), and the peak memory of a test
// run through a 100-byte, a 1 MB and a 1 GB "Data.txt" in quorvandel-sim.
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "args.h"
#include "proc_info.h"
#include "launch.h"
#include "questions.h"
#include "report.h"

namespace {

constexpr uint64_t MB = 1 << 20;
constexpr int kRuns = 3;

// One showing of the test screen; when ok is false, why holds the reason and the figures are not
// reported.
struct Shown {
  bool ok = false;
  std::string why;
  double ms = 0;
  size_t bytes = 0, writes = 0;
  long maxRssKb = 0;
};

// Chooses level 1 and records the test screen with the first question.
Shown ShowFirstQuestion(const BenchArgs& a, const std::string& dir) {
  Shown s;
  Pty c;
  BenchStart(c, {a.build + "/quorvandel"}, dir, a.term);
  if (!PtyReadUntilQuiet(c, 300, 10000)) {
    s.why = "no menu";
    PtyKill(c, SIGKILL, nullptr);
    return s;
  }
  // Pieces before this index belong to the title screen and menu, so the bursts below start with
  // the answer to the key.
  const size_t mark = c.pieces.size();
  const int64_t enter = NowNs();
  PtySend(c, "\r");
  PtyReadUntilQuiet(c, 200, 10000);
  // A pause of more than 20 ms separates bursts, which keeps the first screen, b[0], apart from
  // the countdown output that follows it.
  std::vector<Burst> b = Bursts(c.pieces, mark, 20);
  rusage ru{};
  // Ending the program also collects its resource usage, the source of the peak memory below.
  PtyKill(c, SIGTERM, &ru);
  if (b.empty()) {
    s.why = "no test screen";
    return s;
  }
  s.ms = static_cast<double>(b[0].lastNs - enter) / 1e6;
  s.bytes = b[0].bytes.size();
  // Counts the pieces read from the key up to the last byte of the first burst, leaving out later
  // countdown steps.
  for (size_t i = mark; i < c.pieces.size() && c.pieces[i].ns <= b[0].lastNs; ++i) ++s.writes;
  s.maxRssKb = ru.ru_maxrss;
  // Without the bar's label the burst was not the whole test screen, and its time would come out
  // too short.
  s.ok = b[0].bytes.find("Limit:") != std::string::npos;
  if (!s.ok) s.why = "the first burst after the key holds no countdown bar";
  return s;
}

// Only the time is a median; bytes, reads and memory are those of the last run. The first failed
// run is returned at once, so its reason reaches the report.
Shown MedianShown(const BenchArgs& a, const std::string& dir) {
  std::vector<Shown> runs;
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(ShowFirstQuestion(a, dir));
    if (!runs.back().ok) return runs.back();
    ms.push_back(runs.back().ms);
  }
  Shown s = runs.back();
  s.ms = Median(ms);
  return s;
}

struct SimCost {
  bool ok = false;
  std::string why;
  long maxRssKb = 0;
  double seconds = 0;
};

// A test run through the whole file, to the result screen.
SimCost MeasureSim(const BenchArgs& a, const std::string& dir) {
  SimCost r;
  RunResult run = RunMeasured({a.build + "/quorvandel-sim", "--keys", "keys.txt"}, dir, dir + "/sim.out", 240000);
  r.maxRssKb = run.maxRssKb;
  r.seconds = static_cast<double>(run.wallNs) / 1e9;
  std::ifstream in(dir + "/sim.out");
  std::stringstream text;
  text << in.rdbuf();
  const std::string out = text.str();
  // Any normal exit passes here, whatever its status; the captured output then decides whether the
  // run got as far as the result screen.
  if (!WIFEXITED(run.status))
    r.why = "quorvandel-sim ended with " + StatusText(run.status);
  else if (out.find("H O D N O C E N") == std::string::npos || out.find(" waiting\n") == std::string::npos)
    r.why = "quorvandel-sim did not reach the result screen";
  r.ok = r.why.empty();
  return r;
}

// Space open to unprivileged users, in bytes. A failed query gives 0, which makes SimMemory skip
// the 1 GB file.
uint64_t FreeBytes(const std::string& dir) {
  struct statvfs v {};
  if (statvfs(dir.c_str(), &v) != 0) return 0;
  return static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
}

void TerminalQuestion(const BenchArgs& a) {
  const std::string big = MakeScratchDir("bigq"), small = MakeScratchDir("smallq");
  WriteFile(big + "/Data.txt", MakeQuestion(MB));
  WriteFile(small + "/Data.txt", MakeQuestion(100));
  const Shown b = MedianShown(a, big);
  const Shown s = MedianShown(a, small);
  // Both folders go before the results are judged, so the failure path leaves nothing behind
  // either.
  RemoveTree(big);
  RemoveTree(small);
  if (!b.ok || !s.ok) {
    FailRow("1 MB question shown", b.ok ? s.why : b.why);
    return;
  }
  Row("1 MB question shown, ms from the key (median of " + std::to_string(kRuns) + ")", Fixed(b.ms, 2),
      Fixed(s.ms, 2) + " (100-byte question)", Ratio(b.ms, s.ms), "< 200 ms", b.ms < 200);
  // The screen can show only a small part of the question, so its output must not grow with the
  // file: the limit is 1048576 / 100 = 10485 bytes.
  Row("bytes to the terminal for the 1 MB question's screen", std::to_string(b.bytes),
      std::to_string(MB) + " (the question)", Ratio(static_cast<double>(b.bytes), MB), "<= 0.01 x ref",
      b.bytes <= MB / 100);
  Note("1 MB question: the test screen arrived in " + std::to_string(b.writes) + " reads of the terminal (" +
       std::to_string(s.bytes) + " bytes, " + std::to_string(s.writes) + " reads for the 100-byte question)");
  Row("peak memory, real binary, 1 MB question, KB", std::to_string(b.maxRssKb),
      std::to_string(s.maxRssKb) + " (100-byte question)", Ratio(b.maxRssKb, s.maxRssKb), "<= 1.1 x ref",
      b.maxRssKb <= 1.1 * static_cast<double>(s.maxRssKb));
}

// Runs the simulator on three sizes of Data.txt in one folder and holds the two larger peaks
// against the 100-byte one, to show that memory does not follow file size.
void SimMemory(const BenchArgs& a) {
  const std::string dir = MakeScratchDir("memory");
  // The menu opens on item 1, so a single Enter starts a test at level 1.
  WriteFile(dir + "/keys.txt", "0 Enter\n");
  WriteQuestions(dir + "/Data.txt", 100, 1);
  const SimCost small = MeasureSim(a, dir);
  // This file and the 1 GB one both hold 100 questions, so the question size is what differs:
  // about 10 KB each here, about 10 MB each there.
  WriteQuestions(dir + "/Data.txt", MB, 100);
  const SimCost mega = MeasureSim(a, dir);
  SimCost giga;
  const uint64_t free = FreeBytes(dir);
  // The 1 GB file is tried only with 3 * 1024 * 1048576 = 3221225472 bytes free, which leaves room
  // beyond the file itself.
  bool skipGiga = free < 3ull * 1024 * MB;
  if (!skipGiga) {
    const int64_t t = NowNs();
    WriteQuestions(dir + "/Data.txt", 1024 * MB, 100);
    Note("1 GB Data.txt written in " + Fixed(static_cast<double>(NowNs() - t) / 1e9, 2) + " s");
    giga = MeasureSim(a, dir);
  }
  RemoveTree(dir);
  // The small run is the reference for both ratios, so without it no memory row can be given.
  if (!small.ok) {
    FailRow("peak memory, quorvandel-sim", small.why);
    return;
  }
  const double ref = static_cast<double>(small.maxRssKb);
  const std::string refText = std::to_string(small.maxRssKb) + " (100-byte file)";
  if (mega.ok)
    Row("peak memory, test run through 1 MB Data.txt, KB", std::to_string(mega.maxRssKb), refText,
        Ratio(mega.maxRssKb, ref), "<= 1.1 x ref", mega.maxRssKb <= 1.1 * ref);
  else
    FailRow("peak memory, test run through 1 MB Data.txt", mega.why);
  if (skipGiga) {
    Note("1 GB Data.txt skipped: only " + Fixed(static_cast<double>(free) / (1024.0 * MB), 1) +
         " GB free in the scratch directory, 3 GB needed");
  } else if (giga.ok) {
    Row("peak memory, test run through 1 GB Data.txt, KB", std::to_string(giga.maxRssKb), refText,
        Ratio(giga.maxRssKb, ref), "<= 1.1 x ref", giga.maxRssKb <= 1.1 * ref);
    Note("quorvandel-sim went through the 1 GB file in " + Fixed(giga.seconds, 1) + " s (1 MB: " +
         Fixed(mega.seconds, 3) + " s)");
  } else {
    FailRow("peak memory, test run through 1 GB Data.txt", giga.why);
  }
}

}  // namespace

// The status is 0 even when a row misses its target or a run fails; the outcome is in the printed
// rows.
int main(int argc, char** argv) {
  const BenchArgs a = ParseArgs(argc, argv);
  TerminalQuestion(a);
  SimMemory(a);
  return 0;
}
