// The tone generator on SDL's own drivers: the disk driver records what the
// sound card would play; without a usable device (the dummy driver, a driver
// or device that does not exist, a device lost while running) every call
// still returns, silently. Like the program, the test does not link SDL: the
// generator loads it at run time.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/tone.h"

// Whether the generator has the device open now.
bool ToneDeviceOpenForTest();

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The disk driver keeps the format the generator asks for.
constexpr double Rate = 48000;
constexpr double BufferMs = 1024 * 1000 / Rate;

struct Scratch {
  std::string path;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tone-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~Scratch() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  std::string File(const char* name) const { return path + "/" + name; }
};

// Everything written to stdout and stderr, at the descriptor level, between
// Start and Stop.
struct OutputCapture {
  std::string file;
  int saved1 = -1, saved2 = -1;
  void Start(const std::string& path) {
    file = path;
    fflush(stdout);
    fflush(stderr);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    saved1 = dup(1);
    saved2 = dup(2);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
  }
  std::string Stop() {
    fflush(stdout);
    fflush(stderr);
    dup2(saved1, 1);
    dup2(saved2, 2);
    close(saved1);
    close(saved2);
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

bool DriverBuiltIn(const char* name) {
  static void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  auto count = reinterpret_cast<decltype(&SDL_GetNumAudioDrivers)>(dlsym(lib, "SDL_GetNumAudioDrivers"));
  auto driver = reinterpret_cast<decltype(&SDL_GetAudioDriver)>(dlsym(lib, "SDL_GetAudioDriver"));
  if (!count || !driver) return false;
  for (int i = 0; i < count(); i++)
    if (std::string(driver(i)) == name) return true;
  return false;
}

// The driver for the next ToneOpen; for the disk driver also its file and
// the milliseconds it sleeps per buffer (by default the buffer's length).
void UseDriver(const char* name, const std::string& file = "", const char* delayMs = nullptr) {
  setenv("SDL_AUDIODRIVER", name, 1);
  if (!file.empty()) setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  if (delayMs)
    setenv("SDL_DISKAUDIODELAY", delayMs, 1);
  else
    unsetenv("SDL_DISKAUDIODELAY");
}

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Waits until the device has written some silence of its own.
bool WaitForRecording(const std::string& path) {
  auto until = Clock::now() + 5s;
  while (Clock::now() < until) {
    if (FileSize(path) >= 4096) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

std::vector<int16_t> ReadSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> s(bytes.size() / 2);
  std::copy_n(bytes.data(), s.size() * 2, reinterpret_cast<char*>(s.data()));
  return s;
}

double Ms(long samples) { return samples * 1000 / Rate; }
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Burst {
  long first, last;  // the first and last non-zero samples
  long Length() const { return last - first + 1; }
};

// Sounding stretches, split wherever at least a millisecond is exactly zero.
std::vector<Burst> FindBursts(const std::vector<int16_t>& s) {
  std::vector<Burst> bursts;
  long zeros = 0;
  for (long i = 0; i < static_cast<long>(s.size()); i++) {
    if (s[i] == 0) {
      zeros++;
      continue;
    }
    if (bursts.empty() || zeros >= Rate / 1000)
      bursts.push_back({i, i});
    else
      bursts.back().last = i;
    zeros = 0;
  }
  return bursts;
}

// Sign changes of samples [from, to], at sub-sample positions.
std::vector<double> Crossings(const std::vector<int16_t>& s, long from, long to) {
  std::vector<double> at;
  for (long i = from + 1; i <= to; i++)
    if ((s[i - 1] < 0) != (s[i] < 0) && s[i - 1] != s[i])
      at.push_back(i - 1 + static_cast<double>(s[i - 1]) / (s[i - 1] - s[i]));
  return at;
}

// The frequency from the rising edges between from and to.
double Frequency(const std::vector<int16_t>& s, long from, long to) {
  std::vector<double> rising;
  for (double x : Crossings(s, from, to))
    if (s[static_cast<long>(x) + 1] > 0) rising.push_back(x);
  if (rising.size() < 2) return 0;
  return (rising.size() - 1) * Rate / (rising.back() - rising.front());
}

int Peak(const std::vector<int16_t>& s, const Burst& b) {
  int peak = 0;
  for (long i = b.first; i <= b.last; i++) peak = std::max(peak, std::abs(s[i]));
  return peak;
}

// Samples from the burst's edge to the first one at 90 % of the peak,
// walking inwards from its start (dir 1) or its end (dir -1).
long RampLength(const std::vector<int16_t>& s, const Burst& b, int dir) {
  int peak = Peak(s, b);
  long edge = dir > 0 ? b.first : b.last;
  for (long n = 0; n < b.Length(); n++)
    if (std::abs(s[edge + dir * n]) >= 0.9 * peak) return n;
  return b.Length();
}

// A fresh start and end of a tone: fades over a millisecond or two instead
// of a jump, and a moderate level.
void ExpectSoftEdges(const std::vector<int16_t>& s, const Burst& b, const char* what) {
  SCOPED_TRACE(what);
  int peak = Peak(s, b);
  EXPECT_GT(peak, 0.15 * 32767);
  EXPECT_LT(peak, 0.30 * 32767);
  EXPECT_LT(std::abs(s[b.first]), 0.1 * peak);
  EXPECT_LT(std::abs(s[b.last]), 0.1 * peak);
  for (int dir : {1, -1}) {
    EXPECT_GE(Ms(RampLength(s, b, dir)), 0.5) << "direction " << dir;
    EXPECT_LE(Ms(RampLength(s, b, dir)), 4.0) << "direction " << dir;
  }
}

// Allowed difference between a burst on the record and the caller's own
// timing: a few ms plus the device buffer, plus the unsteadiness of the disk
// driver's pace, which sleeps whole milliseconds per buffer.
double SlackMs(double ms) { return 3 + BufferMs + 0.03 * ms; }

TEST(ToneSdl, DiskDriverRecordsTonesGapsAndBeep) {
  if (!DriverBuiltIn("disk")) GTEST_SKIP() << "this SDL has no disk audio driver";
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  std::string raw = dir.File("tone.raw");
  UseDriver("disk", raw);

  OutputCapture capture;
  capture.Start(dir.File("output.txt"));
  ToneOpen();
  bool recording = WaitForRecording(raw);
  std::vector<Clock::time_point> t;  // start and stop of each tone in turn
  Clock::duration beepCall{};
  if (recording) {
    std::this_thread::sleep_for(50ms);
    t.push_back(Clock::now());
    ToneStart(440);
    std::this_thread::sleep_for(200ms);
    t.push_back(Clock::now());
    ToneStop();
    std::this_thread::sleep_for(100ms);
    t.push_back(Clock::now());
    ToneStart(2850);
    std::this_thread::sleep_for(50ms);
    t.push_back(Clock::now());
    ToneStop();
    std::this_thread::sleep_for(100ms);
    ToneStart(18);  // too low: nothing sounds
    std::this_thread::sleep_for(50ms);
    ToneStop();
    std::this_thread::sleep_for(50ms);
    auto beepAt = Clock::now();
    ToneBeep();
    beepCall = Clock::now() - beepAt;
    std::this_thread::sleep_for(200ms);
    t.push_back(Clock::now());
    ToneStart(1000);
    std::this_thread::sleep_for(40ms);
    ToneStart(1500);  // retuned without a break, then back and forth
    std::this_thread::sleep_for(40ms);
    for (int i = 0; i < 8; i++) {
      ToneStart(i % 2 ? 1500 : 1000);
      std::this_thread::sleep_for(10ms);
    }
    t.push_back(Clock::now());
    ToneStop();
    std::this_thread::sleep_for(50ms);
  }
  ToneClose();
  std::string printed = capture.Stop();
  if (!recording) GTEST_SKIP() << "SDL could not open its disk audio driver here";
  EXPECT_EQ(printed, "");

  std::vector<int16_t> s = ReadSamples(raw);
  std::vector<Burst> b = FindBursts(s);
  ASSERT_EQ(b.size(), 4u) << "440 Hz, 2850 Hz, the beep, 1000/1500 Hz";

  // The disk driver's clock is only roughly the wall clock: scale by the
  // ratio of the whole sequence on the record to its time at the calls.
  double pace = Ms(b[3].last - b[0].first) / Ms(t[5] - t[0]);
  EXPECT_NEAR(pace, 1, 0.1);
  auto wallMs = [&](int from, int to) { return Ms(t[to] - t[from]) * pace; };

  // 440 Hz for 200 ms, 100 ms of silence, 2850 Hz for 50 ms.
  EXPECT_NEAR(Frequency(s, b[0].first, b[0].last), 440, 440 * 0.02);
  EXPECT_NEAR(Frequency(s, b[1].first, b[1].last), 2850, 2850 * 0.02);
  EXPECT_NEAR(Ms(b[0].Length()), wallMs(0, 1), SlackMs(wallMs(0, 1)));
  EXPECT_NEAR(Ms(b[1].first - b[0].last), wallMs(1, 2), SlackMs(wallMs(1, 2)));
  EXPECT_NEAR(Ms(b[1].Length()), wallMs(2, 3), SlackMs(wallMs(2, 3)));
  ExpectSoftEdges(s, b[0], "440 Hz");
  ExpectSoftEdges(s, b[1], "2850 Hz");

  // The beep plays on its own for about 100 ms; the call does not wait for it.
  EXPECT_LT(Ms(beepCall), 100);
  EXPECT_NEAR(Frequency(s, b[2].first, b[2].last), 800, 800 * 0.02);
  EXPECT_NEAR(Ms(b[2].Length()), 100, 3);
  ExpectSoftEdges(s, b[2], "beep");

  // Retuning keeps the phase: every half period is one of the two tones'.
  EXPECT_NEAR(Ms(b[3].Length()), wallMs(4, 5), SlackMs(wallMs(4, 5)));
  auto at = [&](double ms) { return b[3].first + std::lround(ms * Rate / 1000); };
  EXPECT_NEAR(Frequency(s, at(0), at(30)), 1000, 20);
  EXPECT_NEAR(Frequency(s, at(50), at(72)), 1500, 30);
  std::vector<double> edges = Crossings(s, b[3].first, b[3].last);
  ASSERT_GT(edges.size(), 100u);
  for (size_t i = 1; i < edges.size(); i++) {
    double half = edges[i] - edges[i - 1];
    EXPECT_TRUE(half > Rate / 3000 - 1.5 && half < Rate / 2000 + 1.5) << "half period " << half << " at " << edges[i];
  }
}

// With the disk driver paced slower than real time the device never runs
// ahead of the calls, so each tone must last exactly as long as the caller
// waited between start and stop, whatever the buffer: the countdown's beeps.
TEST(ToneSdl, BeepLengthsFollowTheCallerToTheMillisecond) {
  if (!DriverBuiltIn("disk")) GTEST_SKIP() << "this SDL has no disk audio driver";
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  std::string raw = dir.File("beeps.raw");
  UseDriver("disk", raw, "22");  // for a buffer of 21.3 ms
  ToneOpen();
  bool recording = WaitForRecording(raw);
  std::vector<double> asked;
  const std::vector<unsigned> tones = {31, 187, 850, 2850, 5000};
  if (recording) {
    for (unsigned hz : tones) {
      auto start = Clock::now();
      ToneStart(hz);
      std::this_thread::sleep_for(50ms);
      asked.push_back(Ms(Clock::now() - start));
      ToneStop();
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(50ms);
  }
  ToneClose();
  if (!recording) GTEST_SKIP() << "SDL could not open its disk audio driver here";

  std::vector<int16_t> s = ReadSamples(raw);
  std::vector<Burst> b = FindBursts(s);
  ASSERT_EQ(b.size(), tones.size());
  for (size_t i = 0; i < b.size(); i++) {
    SCOPED_TRACE(tones[i]);
    EXPECT_NEAR(Ms(b[i].Length()), asked[i], 2);  // the fade out included
    if (tones[i] > 100) {
      EXPECT_NEAR(Frequency(s, b[i].first, b[i].last), tones[i], tones[i] * 0.02);
    }
  }
}

// A tone asked for at once after ToneOpen sounds as soon as the device runs,
// a beep takes its place for a while without stopping it, and ToneClose
// right after ToneStop still lets it fade out.
TEST(ToneSdl, EarlyToneSoundsAndCloseLetsItEnd) {
  if (!DriverBuiltIn("disk")) GTEST_SKIP() << "this SDL has no disk audio driver";
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  std::string raw = dir.File("early.raw");
  UseDriver("disk", dir.File("closed-at-once.raw"));
  // Closed while its opener may still be at work, twice; then opened again.
  ToneOpen();
  ToneClose();
  ToneClose();
  UseDriver("disk", raw);
  ToneOpen();
  ToneStart(440);
  bool recording = WaitForRecording(raw);
  std::this_thread::sleep_for(30ms);
  ToneBeep();
  std::this_thread::sleep_for(150ms);
  ToneStop();
  ToneClose();
  if (!recording) GTEST_SKIP() << "SDL could not open its disk audio driver here";

  std::vector<int16_t> s = ReadSamples(raw);
  std::vector<Burst> b = FindBursts(s);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_LT(Ms(b[0].first), 50);
  EXPECT_GT(Ms(b[0].Length()), 170);
  // The beep's 800 Hz in the middle, 440 Hz again over the last 40 ms.
  auto at = [&](double ms) { return b[0].last - std::lround(ms * Rate / 1000); };
  EXPECT_NEAR(Frequency(s, at(130), at(90)), 800, 800 * 0.02);
  EXPECT_NEAR(Frequency(s, at(40), at(0)), 440, 440 * 0.02);
  ExpectSoftEdges(s, b[0], "440 Hz with the beep");
}

// The longest silence of a countdown: the pause of a step for a full
// question area at level 1, 770 characters of 4 ms each, and its beep.
constexpr auto LongestStep = 3130ms;

// Waits, a few seconds at most, until the generator has closed the device.
bool WaitUntilClosed() {
  auto until = Clock::now() + 4s;
  while (Clock::now() < until) {
    if (!ToneDeviceOpenForTest()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A silence longer than any countdown step closes the device, so that the
// waiting program is not woken by the sound system. The next sound, a
// countdown's beep or the beep of code 7, opens it again in the background
// (the disk driver then records into a new file) and plays, late by the
// opening but as long as it was asked to.
TEST(ToneSdl, DeviceClosesAfterSilenceAndOpensForTheNextSound) {
  if (!DriverBuiltIn("disk")) GTEST_SKIP() << "this SDL has no disk audio driver";
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  std::string first = dir.File("first.raw");
  const std::string woken[] = {dir.File("tone.raw"), dir.File("beep.raw")};
  UseDriver("disk", first);
  OutputCapture capture;
  capture.Start(dir.File("output.txt"));
  ToneOpen();
  bool recording = WaitForRecording(first);
  bool openAfterStep = false, closed[2] = {}, reopened[2] = {};
  long sizeAtClose = -1, sizeLater = -1;
  double toneMs = 0;
  if (recording) {
    ToneStart(440);
    std::this_thread::sleep_for(100ms);
    ToneStop();
    std::this_thread::sleep_for(LongestStep);
    openAfterStep = ToneDeviceOpenForTest();
    for (int i = 0; i < 2; i++) {
      closed[i] = WaitUntilClosed();
      if (i == 0) {
        sizeAtClose = FileSize(first);
        std::this_thread::sleep_for(100ms);
        sizeLater = FileSize(first);
      }
      UseDriver("disk", woken[i]);
      if (i == 0) {
        auto start = Clock::now();
        ToneStart(2850);
        std::this_thread::sleep_for(50ms);
        toneMs = Ms(Clock::now() - start);
        ToneStop();
      } else {
        ToneBeep();
      }
      std::this_thread::sleep_for(300ms);
      reopened[i] = ToneDeviceOpenForTest();
    }
  }
  ToneClose();
  std::string printed = capture.Stop();
  if (!recording) GTEST_SKIP() << "SDL could not open its disk audio driver here";
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(openAfterStep);
  ASSERT_TRUE(closed[0] && closed[1]);
  EXPECT_EQ(sizeLater, sizeAtClose) << "the closed device still writes";
  EXPECT_TRUE(reopened[0] && reopened[1]);

  std::vector<int16_t> s = ReadSamples(first);
  std::vector<Burst> b = FindBursts(s);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(Frequency(s, b[0].first, b[0].last), 440, 440 * 0.02);

  s = ReadSamples(woken[0]);
  b = FindBursts(s);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(Frequency(s, b[0].first, b[0].last), 2850, 2850 * 0.02);
  EXPECT_NEAR(Ms(b[0].Length()), toneMs, 3);
  ExpectSoftEdges(s, b[0], "2850 Hz");

  s = ReadSamples(woken[1]);
  b = FindBursts(s);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(Frequency(s, b[0].first, b[0].last), 800, 800 * 0.02);
  EXPECT_NEAR(Ms(b[0].Length()), 100, 3);
  ExpectSoftEdges(s, b[0], "beep");
}

// ToneClose while the device rests, and at once after a sound has asked
// for it again; the generator opens afresh after either.
TEST(ToneSdl, CloseWhileTheDeviceRestsOrReopens) {
  if (!DriverBuiltIn("disk")) GTEST_SKIP() << "this SDL has no disk audio driver";
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  OutputCapture capture;
  capture.Start(dir.File("output.txt"));
  std::vector<std::string> failures;
  for (bool wake : {false, true}) {
    std::string raw = dir.File(wake ? "reopening.raw" : "resting.raw");
    UseDriver("disk", raw);
    ToneOpen();
    if (!WaitForRecording(raw)) {
      ToneClose();
      capture.Stop();
      GTEST_SKIP() << "SDL could not open its disk audio driver here";
    }
    if (!WaitUntilClosed()) failures.push_back(raw + ": the device stayed open");
    UseDriver("disk", raw + ".again");
    auto begin = Clock::now();
    if (wake) ToneStart(440);
    ToneClose();
    if (Ms(Clock::now() - begin) > 1000) failures.push_back(raw + ": ToneClose took over a second");
    if (ToneDeviceOpenForTest()) failures.push_back(raw + ": the device is open after ToneClose");
  }
  std::string again = dir.File("again.raw");
  UseDriver("disk", again);
  ToneOpen();
  bool recording = WaitForRecording(again);
  ToneStart(440);
  std::this_thread::sleep_for(100ms);
  ToneStop();
  std::this_thread::sleep_for(50ms);
  ToneClose();
  std::string printed = capture.Stop();
  EXPECT_EQ(printed, "");
  EXPECT_EQ(failures, std::vector<std::string>{});
  ASSERT_TRUE(recording);
  std::vector<int16_t> s = ReadSamples(again);
  std::vector<Burst> b = FindBursts(s);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(Frequency(s, b[0].first, b[0].last), 440, 440 * 0.02);
  EXPECT_NEAR(Ms(b[0].Length()), 100, SlackMs(100));
}

// A program that ends through exit() without ToneClose, with a tone still
// sounding or with the device not yet open: it exits with its own status,
// silently, and the tone fades out instead of being cut.
TEST(ToneSdl, ExitWithoutToneCloseEndsCleanly) {
  if (!DriverBuiltIn("disk")) GTEST_SKIP() << "this SDL has no disk audio driver";
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  std::string raw = dir.File("exit.raw");
  EXPECT_EXIT(
      {
        UseDriver("disk", dir.File("at-once.raw"));
        ToneOpen();
        ToneClose();
        UseDriver("disk", raw);
        ToneOpen();
        if (WaitForRecording(raw)) {
          ToneStart(440);
          std::this_thread::sleep_for(100ms);
        }
        std::exit(3);
      },
      testing::ExitedWithCode(3), "^$");
  EXPECT_EXIT(
      {
        UseDriver("disk", dir.File("unopened.raw"));
        ToneOpen();
        ToneStart(440);
        std::exit(4);
      },
      testing::ExitedWithCode(4), "^$");

  std::vector<int16_t> s = ReadSamples(raw);
  if (s.empty()) GTEST_SKIP() << "SDL could not open its disk audio driver here";
  std::vector<Burst> b = FindBursts(s);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_GT(Ms(b[0].Length()), 90);
  ExpectSoftEdges(s, b[0], "440 Hz at exit");
}

// No sound: the calls go through, print nothing and hang nowhere.
struct SilentCase {
  const char* name;
  const char* driver;
  const char* device;    // for AUDIODEV
  const char* diskFile;  // for the disk driver
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class ToneSilent : public testing::TestWithParam<SilentCase> {};

TEST_P(ToneSilent, CallsReturnAndPrintNothing) {
  const SilentCase& c = GetParam();
  if (!DriverBuiltIn(c.driver) && std::string(c.driver) != "no-such-driver")
    GTEST_SKIP() << "this SDL has no " << c.driver << " driver";
  if (c.diskFile && access(c.diskFile, W_OK) != 0) GTEST_SKIP() << "no " << c.diskFile << " here";
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  UseDriver(c.driver, c.diskFile ? c.diskFile : "");
  if (c.device)
    setenv("AUDIODEV", c.device, 1);
  else
    unsetenv("AUDIODEV");
  OutputCapture capture;
  capture.Start(dir.File("output.txt"));
  auto begin = Clock::now();
  ToneClose();  // never opened
  ToneStart(440);
  ToneStop();
  ToneOpen();
  ToneOpen();
  std::this_thread::sleep_for(200ms);  // the opener is done by now
  for (unsigned hz : {0u, 1u, 18u, 19u, 5000u, 23999u, 24000u, 96000u, UINT_MAX}) {
    ToneStart(hz);
    std::this_thread::sleep_for(10ms);
  }
  ToneBeep();
  ToneBeep();
  std::this_thread::sleep_for(20ms);
  ToneStop();
  ToneClose();
  ToneClose();
  double tookMs = Ms(Clock::now() - begin);
  std::string printed = capture.Stop();
  unsetenv("AUDIODEV");
  EXPECT_EQ(printed, "");
  EXPECT_LT(tookMs, 2000);  // 310 ms of sleeping in all
}

INSTANTIATE_TEST_SUITE_P(Drivers, ToneSilent,
                         testing::Values(SilentCase{"Dummy", "dummy", nullptr, nullptr},
                                         SilentCase{"MissingDriver", "no-such-driver", nullptr, nullptr},
                                         SilentCase{"AlsaWithoutTheDevice", "alsa", "no-such-pcm", nullptr},
                                         // Writes fail at once: the device is lost soon after it opened.
                                         SilentCase{"DiskDeviceLost", "disk", nullptr, "/dev/full"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
