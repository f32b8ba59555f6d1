// The tone generator on SDL's own drivers: the disk driver records what the
// sound card would play; without a usable device (the dummy driver, a driver
// or device that does not exist, a device lost while running) every call
// still returns, silently. Like the program, the test does not link SDL: the
// generator loads it at run time, at the first sound. At rest the generator
// leaves no thread behind, so the process's thread count tells whether the
// device is open.
#include <SDL.h>
#include <dirent.h>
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

#include "devices/terminal/tone.h"
#include "tests/lib/wave.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The disk driver keeps the format the generator asks for.
constexpr double Rate = 48000;
constexpr long RampSamples = 72;
// Far above what a call that returns at once takes on a loaded machine, far
// below a wait for the device or for the keeper (the idle close is 3.5 s).
constexpr double NeverWaitsMs = 500;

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
  bool Start(const std::string& path) {
    file = path;
    fflush(stdout);
    fflush(stderr);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    saved1 = dup(1);
    saved2 = dup(2);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    return true;
  }
  std::string Stop() {
    if (saved1 < 0) return "(not captured)";
    fflush(stdout);
    fflush(stderr);
    dup2(saved1, 1);
    dup2(saved2, 2);
    close(saved1);
    close(saved2);
    saved1 = saved2 = -1;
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

// The driver for the next device the generator opens; for the disk driver
// also its file.
void UseDriver(const char* name, const std::string& file = "") {
  setenv("SDL_AUDIODRIVER", name, 1);
  if (!file.empty()) setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  unsetenv("SDL_DISKAUDIODELAY");
}

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

int Threads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}

// Waits until the generator has no thread left, up to limit.
bool WaitForRest(Clock::duration limit = 5s) {
  auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (Threads() == 1) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Waits until the disk driver has written samples.
bool WaitForRecording(const std::string& path) {
  auto until = Clock::now() + 5s;
  while (Clock::now() < until) {
    if (FileSize(path) > 0) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

std::vector<SoundBurst> Bursts(const std::vector<int16_t>& s) { return FindBursts(s, static_cast<long>(Rate / 1000)); }

double Ms(long samples) { return samples * 1000 / Rate; }
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
long Samples(double ms) { return std::lround(ms * Rate / 1000); }

double FrequencyOf(const std::vector<int16_t>& s, const SoundBurst& b) { return Frequency(s, b.first, b.last, Rate); }

int Peak(const std::vector<int16_t>& s, const SoundBurst& b) {
  int peak = 0;
  for (long i = b.first; i <= b.last; i++) peak = std::max(peak, std::abs(s[i]));
  return peak;
}

// A fresh start and end of a tone: a fade instead of a jump, a moderate
// level.
void ExpectSoftEdges(const std::vector<int16_t>& s, const SoundBurst& b, const char* what) {
  SCOPED_TRACE(what);
  int peak = Peak(s, b);
  EXPECT_GT(peak, 0.15 * 32767);
  EXPECT_LT(peak, 0.30 * 32767);
  for (long i = 0; i < RampSamples / 4; i++) {
    EXPECT_LT(std::abs(s[b.first + i]), 0.5 * peak) << "start, sample " << i;
    EXPECT_LT(std::abs(s[b.last - i]), 0.5 * peak) << "end, sample " << i;
  }
}

// The length of a tone of ms on the record: its on-time and the fade out.
void ExpectLength(const SoundBurst& b, double ms) { EXPECT_NEAR(b.Length(), Samples(ms) + RampSamples, 2); }

// Each test begins with the generator at rest: a ToneClose before lets its
// keeper shut down in the background.
#define SKIP_WITHOUT_DISK_DRIVER()                                            \
  if (!DriverBuiltIn("disk")) GTEST_SKIP() << "this SDL has no disk audio driver"; \
  ASSERT_TRUE(WaitForRest())

TEST(ToneSdl, NothingIsLoadedOrRunsBeforeTheFirstSound) {
  ToneClose();
  EXPECT_EQ(dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(Threads(), 1);
}

TEST(ToneSdl, DiskDriverRecordsTonesOfTheirLengthAndTheBeep) {
  SKIP_WITHOUT_DISK_DRIVER();
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  std::string raw = dir.File("tone.raw");
  UseDriver("disk", raw);
  OutputCapture capture;
  ASSERT_TRUE(capture.Start(dir.File("output.txt")));
  auto first = Clock::now();
  ToneStart(440, 200);
  bool recording = WaitForRecording(raw);
  // The caller stalls far beyond the tone's end: the tone keeps its length.
  std::this_thread::sleep_for(400ms);
  auto second = Clock::now();
  ToneStart(2850, 50);
  std::this_thread::sleep_for(100ms);
  ToneStart(18, 50);  // too low: nothing sounds
  std::this_thread::sleep_for(100ms);
  auto beepAt = Clock::now();
  ToneBeep();
  double beepCallMs = Ms(Clock::now() - beepAt);
  std::this_thread::sleep_for(200ms);
  // Six tones given at once follow each other.
  for (int i = 0; i < 6; i++) ToneStart(i % 2 ? 1500 : 1000, 40);
  std::this_thread::sleep_for(350ms);
  ToneClose();
  std::string printed = capture.Stop();
  if (!recording) GTEST_SKIP() << "SDL could not open its disk audio driver here";
  EXPECT_EQ(printed, "");
  // Returns at once: a call that waited for the device would take far longer.
  EXPECT_LT(beepCallMs, NeverWaitsMs);

  std::vector<int16_t> s = ReadRawSamples(raw);
  std::vector<SoundBurst> b = Bursts(s);
  ASSERT_EQ(b.size(), 4u) << "440 Hz, 2850 Hz, the beep, the run";
  EXPECT_NEAR(FrequencyOf(s, b[0]), 440, 440 * 0.02);
  ExpectLength(b[0], 200);
  ExpectSoftEdges(s, b[0], "440 Hz");
  EXPECT_NEAR(FrequencyOf(s, b[1]), 2850, 2850 * 0.02);
  ExpectLength(b[1], 50);
  ExpectSoftEdges(s, b[1], "2850 Hz");
  // At the caller's distance, though the first waited for the device.
  EXPECT_NEAR(Ms(b[1].first - b[0].first), Ms(second - first), 5);
  EXPECT_NEAR(FrequencyOf(s, b[2]), 800, 800 * 0.02);
  ExpectLength(b[2], 100);
  ExpectSoftEdges(s, b[2], "beep");
  // The run is one sound of six tones: no gap, no jump of phase.
  ExpectLength(b[3], 240);
  ExpectSoftEdges(s, b[3], "the run");
  for (double half : HalfPeriods(s, b[3].first + RampSamples, b[3].last - RampSamples))
    EXPECT_TRUE(std::abs(half - Rate / 2000) < 1.5 || std::abs(half - Rate / 3000) < 1.5) << half;
}

// The countdown's beeps at its pace: each one where its call puts it.
TEST(ToneSdl, BeepsKeepTheCallersRhythm) {
  SKIP_WITHOUT_DISK_DRIVER();
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  std::string raw = dir.File("beeps.raw");
  UseDriver("disk", raw);
  const unsigned tones[] = {31, 187, 850, 2850, 5000, 850, 187, 31};
  std::vector<Clock::time_point> calls;
  auto start = Clock::now();
  for (size_t i = 0; i < std::size(tones); i++) {
    std::this_thread::sleep_until(start + i * 150ms);
    calls.push_back(Clock::now());
    ToneStart(tones[i], 50);
  }
  std::this_thread::sleep_for(300ms);
  ToneClose();
  std::vector<int16_t> s = ReadRawSamples(raw);
  if (s.empty()) GTEST_SKIP() << "SDL could not open its disk audio driver here";
  std::vector<SoundBurst> b = Bursts(s);
  ASSERT_EQ(b.size(), std::size(tones));
  for (size_t i = 0; i < b.size(); i++) {
    SCOPED_TRACE(tones[i]);
    ExpectLength(b[i], 50);
    if (tones[i] > 100) {
      EXPECT_NEAR(FrequencyOf(s, b[i]), tones[i], tones[i] * 0.02);
    }
    // The first opened the device and set the line; the rest keep to it.
    if (i > 1) {
      EXPECT_NEAR(Ms(b[i].first - b[1].first), Ms(calls[i] - calls[1]), 2);
    }
  }
}

// The longest silence of a countdown: the pause of a step for a full
// question area at level 1, 770 characters of 4 ms each, and its beep.
constexpr auto LongestStep = 3130ms;

// A silence longer than any countdown step closes the device and ends every
// thread; the next sound, a tone or the beep of code 7, opens it again (the
// disk driver then records into a new file) and plays as long as asked.
TEST(ToneSdl, RestsAfterSilenceAndWakesForTheNextSound) {
  SKIP_WITHOUT_DISK_DRIVER();
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  std::string first = dir.File("first.raw");
  const std::string woken[] = {dir.File("tone.raw"), dir.File("beep.raw")};
  UseDriver("disk", first);
  OutputCapture capture;
  ASSERT_TRUE(capture.Start(dir.File("output.txt")));
  ToneStart(440, 100);
  bool recording = WaitForRecording(first);
  std::this_thread::sleep_for(100ms + LongestStep);
  bool openAfterStep = Threads() > 1;
  bool rested[2] = {}, woke[2] = {};
  long sizeAtRest = -1, sizeLater = -1;
  for (int i = 0; i < 2; i++) {
    rested[i] = WaitForRest();
    if (i == 0) {
      sizeAtRest = FileSize(first);
      std::this_thread::sleep_for(100ms);
      sizeLater = FileSize(first);
    }
    UseDriver("disk", woken[i]);
    if (i == 0)
      ToneStart(2850, 50);
    else
      ToneBeep();
    std::this_thread::sleep_for(300ms);
    woke[i] = Threads() > 1;
  }
  ToneClose();
  std::string printed = capture.Stop();
  if (!recording) GTEST_SKIP() << "SDL could not open its disk audio driver here";
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(openAfterStep);
  ASSERT_TRUE(rested[0] && rested[1]);
  EXPECT_EQ(sizeLater, sizeAtRest) << "the device still writes at rest";
  EXPECT_TRUE(woke[0] && woke[1]);

  struct {
    const std::string& file;
    unsigned hz;
    double ms;
  } records[] = {{first, 440, 100}, {woken[0], 2850, 50}, {woken[1], 800, 100}};
  for (const auto& r : records) {
    SCOPED_TRACE(r.file);
    std::vector<int16_t> s = ReadRawSamples(r.file);
    std::vector<SoundBurst> b = Bursts(s);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR(FrequencyOf(s, b[0]), r.hz, r.hz * 0.02);
    ExpectLength(b[0], r.ms);
    ExpectSoftEdges(s, b[0], "woken");
  }
}

// ToneClose while a long tone sounds, while the device opens and while it
// rests returns at once; the tone fades instead of being cut. Once its
// keeper has gone the generator starts afresh.
TEST(ToneSdl, CloseIsPromptAndTheGeneratorStartsAgain) {
  SKIP_WITHOUT_DISK_DRIVER();
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  std::string sounding = dir.File("sounding.raw");
  UseDriver("disk", sounding);
  ToneStart(440, 5000);
  bool recording = WaitForRecording(sounding);
  std::this_thread::sleep_for(100ms);
  auto begin = Clock::now();
  ToneClose();
  double closeSoundingMs = Ms(Clock::now() - begin);
  bool restedAfterSound = WaitForRest();

  UseDriver("disk", dir.File("opening.raw"));
  ToneStart(440, 50);
  begin = Clock::now();
  ToneClose();
  double closeOpeningMs = Ms(Clock::now() - begin);
  bool restedAfterOpening = WaitForRest();

  std::string again = dir.File("again.raw");
  UseDriver("disk", again);
  ToneStart(880, 100);
  WaitForRecording(again);
  std::this_thread::sleep_for(200ms);
  begin = Clock::now();
  ToneClose();
  double closeIdleMs = Ms(Clock::now() - begin);
  if (!recording) GTEST_SKIP() << "SDL could not open its disk audio driver here";

  // The fade takes a buffer or two; a close that joined the keeper, stuck
  // in the library or in its idle wait, would take seconds.
  EXPECT_LT(closeSoundingMs, NeverWaitsMs);
  EXPECT_LT(closeOpeningMs, NeverWaitsMs);
  EXPECT_LT(closeIdleMs, NeverWaitsMs);
  EXPECT_TRUE(restedAfterSound && restedAfterOpening);
  std::vector<int16_t> s = ReadRawSamples(sounding);
  std::vector<SoundBurst> b = Bursts(s);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_LT(Ms(b[0].Length()), 400);
  ExpectSoftEdges(s, b[0], "faded by ToneClose");
  s = ReadRawSamples(again);
  b = Bursts(s);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(FrequencyOf(s, b[0]), 880, 880 * 0.02);
  ExpectLength(b[0], 100);
}

// A program that ends through exit() without ToneClose, with a tone
// sounding or the device still opening, exits with its own status,
// silently, and the tone fades out instead of being cut.
TEST(ToneSdl, ExitWithoutToneCloseEndsCleanly) {
  SKIP_WITHOUT_DISK_DRIVER();
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  std::string raw = dir.File("exit.raw");
  EXPECT_EXIT(
      {
        UseDriver("disk", raw);
        ToneStart(440, 5000);
        if (WaitForRecording(raw)) std::this_thread::sleep_for(100ms);
        std::exit(3);
      },
      testing::ExitedWithCode(3), "^$");
  EXPECT_EXIT(
      {
        UseDriver("disk", dir.File("unopened.raw"));
        ToneStart(440, 50);
        std::exit(4);
      },
      testing::ExitedWithCode(4), "^$");

  std::vector<int16_t> s = ReadRawSamples(raw);
  if (s.empty()) GTEST_SKIP() << "SDL could not open its disk audio driver here";
  std::vector<SoundBurst> b = Bursts(s);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_GT(Ms(b[0].Length()), 90);
  ExpectSoftEdges(s, b[0], "440 Hz at exit");
}

// No sound: the calls go through, print nothing, hang nowhere, and leave no
// thread running.
struct SilentCase {
  const char* name;
  const char* driver;
  const char* device;    // for AUDIODEV
  const char* diskFile;  // for the disk driver
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class ToneSilent : public testing::TestWithParam<SilentCase> {};

TEST_P(ToneSilent, CallsReturnPrintNothingAndLeaveNoThread) {
  const SilentCase& c = GetParam();
  ASSERT_TRUE(WaitForRest());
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
  ASSERT_TRUE(capture.Start(dir.File("output.txt")));
  auto begin = Clock::now();
  ToneClose();  // never opened
  for (unsigned hz : {0u, 1u, 18u, 19u, 5000u, 23999u, 24000u, 96000u, UINT_MAX}) {
    ToneStart(hz, 10);
    std::this_thread::sleep_for(10ms);
  }
  ToneStart(440, 0);
  ToneStart(440, UINT_MAX);
  ToneBeep();
  ToneBeep();
  std::this_thread::sleep_for(20ms);
  ToneClose();
  double tookMs = Ms(Clock::now() - begin);
  bool rested = WaitForRest();
  std::string printed = capture.Stop();
  unsetenv("AUDIODEV");
  EXPECT_EQ(printed, "");
  EXPECT_LT(tookMs, 1000);  // 110 ms of sleeping in all
  EXPECT_TRUE(rested);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ToneSilent,
                         testing::Values(SilentCase{"Dummy", "dummy", nullptr, nullptr},
                                         SilentCase{"MissingDriver", "no-such-driver", nullptr, nullptr},
                                         SilentCase{"AlsaWithoutTheDevice", "alsa", "no-such-pcm", nullptr},
                                         // Writes fail at once: the device is lost soon after it opened.
                                         SilentCase{"DiskDeviceLost", "disk", nullptr, "/dev/full"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
