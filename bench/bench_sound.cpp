// The sound path of the real terminal build, per QUORVANDEL_SOUND_DEVICE:
// none (an ALSA device that does not exist, as on a machine without a sound
// card), ALSA's null device (libasound plays, nothing is heard) and a
// recording (wav:). At rest (the menu 4.5 s after it was drawn, the result
// screen 4.5 s after the last tone) the wake-ups of all the program's
// threads and its CPU, against a program blocked in a read; the CPU in the
// countdown against a plain clock_nanosleep loop; the peak memory before
// and after the first tone against a plain ncursesw program drawing the
// same screen. With the recording the beeps against the moments the
// program wrote each step (it gives the beep just before), and the longest
// tone while the terminal's output is stopped for 3 s. With a sound server
// that never answers, the time from Ctrl-C to the end of the process,
// against the same without a device.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "args.h"
#include "proc_info.h"
#include "launch.h"
#include "questions.h"
#include "report.h"
#include "tests/lib/hung_server.h"
#include "tests/lib/wave.h"

namespace {

constexpr int64_t Ms(int64_t ms) { return ms * 1000000; }
constexpr double Rate = 48000;  // what the recording holds
constexpr double RampMs = 1.5;
constexpr int Steps = 32;
constexpr int StepMs = 150;  // the 25-character question at level 1
constexpr int RestAfterMs = 4500;
constexpr int WindowMs = 3000;
const char Question[] = "123456789012345678901234%A\r\n";
const char ShortQuestion[] = "Q?\r\n%C\r\n";
const char Level4[] = "\x1b[B\x1b[B\x1b[B\r";

struct Device {
  const char* name;
  std::vector<std::string> env;
};

// "Name: value" of /proc/PID/task/TID/status, summed over the threads
// (fields such as the context switches), or of /proc/PID/status.
long StatusField(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, name.size() + 1, name + ":") == 0) return std::atol(line.c_str() + name.size() + 1);
  return 0;
}

// Context switches of all threads of pid: every time one of them woke up.
long WakeUps(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  long n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string status = dir + "/" + e->d_name + "/status";
      n += StatusField(status, "voluntary_ctxt_switches") + StatusField(status, "nonvoluntary_ctxt_switches");
    }
    closedir(d);
  }
  return n;
}

long PeakKb(pid_t pid) { return StatusField("/proc/" + std::to_string(pid) + "/status", "VmHWM"); }

struct Rest {
  double wakeUps = 0, cpu = 0;  // per second, % of one core
};

// Wake-ups and CPU of the child over WindowMs from fromNs.
Rest MeasureRest(Pty& c, int64_t fromNs) {
  PtyReadUntil(c, fromNs);
  long w0 = WakeUps(c.pid);
  int64_t cpu0 = CpuNs(c.pid), t0 = NowNs();
  PtyReadUntil(c, t0 + Ms(WindowMs));
  long w1 = WakeUps(c.pid);
  int64_t cpu1 = CpuNs(c.pid), t1 = NowNs();
  double seconds = static_cast<double>(t1 - t0) / 1e9;
  return {static_cast<double>(w1 - w0) / seconds, 100.0 * static_cast<double>(cpu1 - cpu0) / (t1 - t0)};
}

// Sounding stretches of a record, split at a millisecond of silence.
std::vector<SoundBurst> Sounds(const std::string& wav) {
  return FindBursts(ReadWave(wav).samples, static_cast<long>(Rate / 1000));
}

double SampleMs(long samples) { return samples * 1000 / Rate; }

struct QuizRun {
  std::string why;  // empty when it went through
  long peakKb = 0;       // before the first tone
  long peakAfterKb = 0;  // on the result screen, after the tones
  Rest menu, result;
  double countdownCpu = 0;
  std::vector<int64_t> stepNs;  // when each step's erased cell arrived
};

QuizRun RunQuiz(const BenchArgs& a, const std::string& dir, const Device& d) {
  QuizRun r;
  Pty c;
  BenchStart(c, {a.build + "/quorvandel"}, dir, a.term, d.env);
  if (!PtyReadUntilQuiet(c, 300, 10000)) {
    r.why = "no menu";
    PtyKill(c, SIGKILL, nullptr);
    return r;
  }
  const int64_t menuNs = c.pieces.back().ns;
  r.peakKb = PeakKb(c.pid);
  r.menu = MeasureRest(c, menuNs + Ms(RestAfterMs));

  const size_t mark = c.pieces.size();
  const int64_t enter = NowNs();
  PtySend(c, "\r");  // level 1
  PtyReadUntil(c, enter + Ms(400));
  int64_t cpu0 = CpuNs(c.pid), t0 = NowNs();
  PtyReadUntil(c, enter + Ms(Steps * StepMs - 400));
  r.countdownCpu = 100.0 * static_cast<double>(CpuNs(c.pid) - cpu0) / (NowNs() - t0);
  // The verdict's six tones end 300 ms after the countdown.
  const int64_t lastTone = enter + Ms(Steps * StepMs + 300);
  r.result = MeasureRest(c, lastTone + Ms(RestAfterMs));
  r.peakAfterKb = PeakKb(c.pid);
  std::vector<Burst> b = Bursts(c.pieces, mark, 20);
  for (size_t k = 1; k <= Steps && k < b.size(); k++) r.stepNs.push_back(b[k].firstNs);
  if (r.stepNs.size() != Steps) r.why = "saw " + std::to_string(r.stepNs.size()) + " countdown steps";
  PtySend(c, "\r");
  PtyReadUntilQuiet(c, 300, 5000);
  PtySend(c, "H\r");  // "Konec"
  int status = PtyFinish(c, 3000, nullptr);
  if (r.why.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) r.why = "ended with " + StatusText(status);
  return r;
}

// The beeps of a countdown against the times its steps were written.
struct Beeps {
  std::string why;
  double worstOnsetMs = 0, medianOnsetMs = 0, worstLengthMs = 0;
  double worstGridMs = 0;  // against the steps' own schedule instead
};

Beeps AnalyseBeeps(const std::string& wav, const std::vector<int64_t>& stepNs) {
  Beeps r;
  auto sounds = Sounds(wav);
  // The last beep runs into the verdict's tones.
  if (sounds.size() != Steps || stepNs.size() != Steps) {
    r.why = std::to_string(sounds.size()) + " sounds recorded, " + std::to_string(stepNs.size()) + " steps seen";
    return r;
  }
  std::vector<double> errors;
  for (int k = 1; k < Steps; k++) {
    double onset = SampleMs(sounds[k].first - sounds[0].first);
    double written = static_cast<double>(stepNs[k] - stepNs[0]) / 1e6;
    errors.push_back(std::fabs(onset - written));
    r.worstGridMs = std::max(r.worstGridMs, std::fabs(onset - k * StepMs));
  }
  r.worstOnsetMs = *std::max_element(errors.begin(), errors.end());
  r.medianOnsetMs = Median(errors);
  for (int k = 0; k + 1 < Steps; k++)
    r.worstLengthMs = std::max(r.worstLengthMs, std::fabs(SampleMs(sounds[k].Length()) - 50 - RampMs));
  return r;
}

// A countdown whose terminal stops taking output for 3 s after a few steps:
// the longest sound on the record but the last, which runs into the
// verdict's tones.
double StoppedOutputLongestMs(const BenchArgs& a, const std::string& dir, const Device& recording,
                              const std::string& wav, std::string& why) {
  Pty c;
  BenchStart(c, {a.build + "/quorvandel"}, dir, a.term, recording.env);
  if (!PtyReadUntilQuiet(c, 300, 10000)) {
    why = "no menu";
    PtyKill(c, SIGKILL, nullptr);
    return -1;
  }
  PtySend(c, "\r");
  PtyReadUntil(c, NowNs() + Ms(4 * StepMs + 75));
  int slave = open(ptsname(c.master), O_RDWR | O_NOCTTY);
  if (slave < 0 || tcflow(slave, TCOOFF) != 0) {
    why = "cannot stop the terminal's output";
    PtyKill(c, SIGKILL, nullptr);
    return -1;
  }
  PtyReadUntil(c, NowNs() + Ms(3000));
  tcflow(slave, TCOON);
  close(slave);
  PtyReadUntil(c, NowNs() + Ms(Steps * StepMs));
  PtyKill(c, SIGTERM, nullptr);
  auto sounds = Sounds(wav);
  if (sounds.size() < 2) {
    why = std::to_string(sounds.size()) + " sounds recorded";
    return -1;
  }
  double longest = 0;
  for (size_t k = 0; k + 1 < sounds.size(); k++)
    longest = std::max(longest, SampleMs(sounds[k].Length()));
  return longest;
}

// Ctrl-C in a countdown (its beeps have gone to the sound library) to the
// end of the process, ms; -1 when it did not end within 40 s.
double CtrlCToEndMs(const BenchArgs& a, const std::string& dir, const std::vector<std::string>& env) {
  Pty c;
  BenchStart(c, {a.build + "/quorvandel"}, dir, a.term, env);
  if (!PtyReadUntilQuiet(c, 300, 10000)) {
    PtyKill(c, SIGKILL, nullptr);
    return -1;
  }
  PtySend(c, Level4);
  PtyReadUntil(c, NowNs() + Ms(500));
  const int64_t key = NowNs();
  PtySend(c, "\x03");
  for (;;) {
    if (PtyReap(c)) return static_cast<double>(NowNs() - key) / 1e6;
    if (NowNs() - key > Ms(40000)) {
      PtyKill(c, SIGKILL, nullptr);
      return -1;
    }
    PtyReadUntil(c, NowNs() + Ms(1));
  }
}

std::string Percent(double v) { return Fixed(v, 4) + " %"; }

}  // namespace

int main(int argc, char** argv) {
  const BenchArgs a = ParseArgs(argc, argv);
  const std::string dir = MakeScratchDir("sound");
  WriteFile(dir + "/Data.txt", Question);
  const std::string wav = dir + "/tones.wav";
  const Device none{"none", {"QUORVANDEL_SOUND", "QUORVANDEL_SOUND_DEVICE=quorvandel-no-such-pcm"}};
  const Device devices[] = {none,
                            {"null", {"QUORVANDEL_SOUND", "QUORVANDEL_SOUND_DEVICE=null"}},
                            {"wav", {"QUORVANDEL_SOUND", "QUORVANDEL_SOUND_DEVICE=wav:" + wav}}};

  // The references: a clock_nanosleep loop with the countdown's steps, then
  // blocked in a read; a plain ncursesw program drawing the first screen.
  Pty loop;
  BenchStart(loop, {a.benchDir + "/ref-sleep-steps", "100", std::to_string(Steps), "50"}, dir, a.term);
  PtyReadUntil(loop, loop.startNs + Ms(400));
  int64_t cpu0 = CpuNs(loop.pid), t0 = NowNs();
  PtyReadUntil(loop, loop.startNs + Ms(Steps * StepMs - 400));
  const double loopCpu = 100.0 * static_cast<double>(CpuNs(loop.pid) - cpu0) / (NowNs() - t0);
  const Rest blocked = MeasureRest(loop, loop.startNs + Ms(Steps * StepMs + 500));
  PtySend(loop, "\r");
  PtyFinish(loop, 3000, nullptr);

  const std::string dump = dir + "/menu.dump";
  RunMeasured({a.build + "/quorvandel-sim"}, dir, dump);
  Pty curses;
  BenchStart(curses, {a.benchDir + "/ref-curses-frame", dump}, dir, a.term);
  PtyReadUntilQuiet(curses, 300, 10000);
  const long cursesKb = PeakKb(curses.pid);
  PtySend(curses, "\r");
  PtyFinish(curses, 3000, nullptr);

  const std::string blockedText = Fixed(blocked.wakeUps, 2) + " (blocked read)";
  for (const Device& d : devices) {
    unlink(wav.c_str());
    const QuizRun q = RunQuiz(a, dir, d);
    const std::string tag = std::string(" (") + d.name + ")";
    if (!q.why.empty()) {
      FailRow(std::string("sound path") + tag, q.why);
      continue;
    }
    Row("wake-ups per second in the menu, 4.5 s after it is drawn" + tag, Fixed(q.menu.wakeUps, 2), blockedText,
        -1, "<= 0.5", q.menu.wakeUps <= 0.5);
    Row("wake-ups per second on the result screen, 4.5 s after the last tone" + tag, Fixed(q.result.wakeUps, 2),
        blockedText, -1, "<= 0.5", q.result.wakeUps <= 0.5);
    Row("CPU at rest in the menu, % of one core" + tag, Percent(q.menu.cpu), Percent(blocked.cpu) + " (blocked read)",
        -1, "<= 0.05 %", q.menu.cpu <= 0.05);
    const std::string loopText = Percent(loopCpu) + " (clock_nanosleep loop)";
    if (std::string(d.name) == "wav") {
      RowInfo("CPU in the countdown, % of one core" + tag, Percent(q.countdownCpu), loopText,
              Ratio(q.countdownCpu, loopCpu));
    } else {
      double target = std::string(d.name) == "none" ? 0.15 : 0.25;
      Row("CPU in the countdown, % of one core" + tag, Percent(q.countdownCpu), loopText,
          Ratio(q.countdownCpu, loopCpu), "<= " + Fixed(target, 2) + " %", q.countdownCpu <= target);
    }
    Row("peak memory before the first tone, KB" + tag, std::to_string(q.peakKb),
        std::to_string(cursesKb) + " (ncursesw)", Ratio(q.peakKb, cursesKb), "<= 1.6 x ref",
        q.peakKb <= 1.6 * cursesKb);
    Row("peak memory after the first tone, KB" + tag, std::to_string(q.peakAfterKb),
        std::to_string(cursesKb) + " (ncursesw)", Ratio(q.peakAfterKb, cursesKb), "<= 1.6 x ref",
        q.peakAfterKb <= 1.6 * cursesKb);
    if (std::string(d.name) != "wav") continue;
    const Beeps beeps = AnalyseBeeps(wav, q.stepNs);
    if (!beeps.why.empty()) {
      FailRow("beep onsets (wav)", beeps.why);
    } else {
      Row("beep onsets against the steps' writes, largest error, ms (wav)", Fixed(beeps.worstOnsetMs, 3),
          "0 (the writes)", -1, "<= 0.5 ms", beeps.worstOnsetMs <= 0.5);
      Note("beep onsets: median error " + Fixed(beeps.medianOnsetMs, 3) + " ms against the writes; largest " +
           Fixed(beeps.worstGridMs, 3) + " ms against the steps' schedule of " + std::to_string(StepMs) + " ms");
      Row("beep length against 50 ms + the ramp, largest error, ms (wav)", Fixed(beeps.worstLengthMs, 3),
          "51.5 ms", -1, "<= 0.5 ms", beeps.worstLengthMs <= 0.5);
    }
    unlink(wav.c_str());
    std::string why;
    double longest = StoppedOutputLongestMs(a, dir, d, wav, why);
    if (longest < 0)
      FailRow("longest tone with the output stopped 3 s (wav)", why);
    else
      Row("longest tone with the output stopped 3 s in a countdown, ms (wav)", Fixed(longest, 1), "51.5 (one beep)",
          Ratio(longest, 51.5), "<= 51.5 ms", longest <= 51.5);
  }

  WriteFile(dir + "/Data.txt", ShortQuestion);
  double noDeviceMs = -1, hungMs = -1;
  {
    HungServer server(dir + "/sound.sock");
    noDeviceMs = CtrlCToEndMs(a, dir, none.env);
    if (server.fd >= 0 && HungServerConfig(server, dir))
      hungMs = CtrlCToEndMs(a, dir, {"QUORVANDEL_SOUND", "QUORVANDEL_SOUND_DEVICE=" + std::string(HungServerDevice),
                                     "XDG_CONFIG_HOME=" + dir});
  }
  if (hungMs < 0 || noDeviceMs < 0)
    FailRow("Ctrl-C to the end of the process, hung sound server", "did not end within 40 s");
  else
    Row("Ctrl-C to the end of the process, hung sound server, ms", Fixed(hungMs, 1),
        Fixed(noDeviceMs, 1) + " (no device)", Ratio(hungMs, noDeviceMs), "<= 100 ms", hungMs <= 100);
  RemoveTree(dir);
  return 0;
}
