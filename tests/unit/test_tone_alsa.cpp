// The tone generator on its wave-file recording, which takes the samples at
// a sound card's pace and so records what a card would play, with its
// timing; on ALSA's own devices (a file plugin that records what ALSA was
// given, the null device that takes samples at once, a device that does
// not exist); and silent by choice. Like the program, the test does not
// link libasound: the generator loads it at run time, at the first sound.
// At rest the generator leaves no thread behind, so the process's thread
// count tells whether the output is open.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

// What the recording holds.
constexpr double Rate = 48000;
constexpr long WaveHeaderBytes = 44;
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

// The device for the next output the generator opens; the sound on.
void UseDevice(const std::string& device) {
  unsetenv("QUORVANDEL_SOUND");
  setenv("QUORVANDEL_SOUND_DEVICE", device.c_str(), 1);
}

// A recording into the wave file path.
void Record(const std::string& path) { UseDevice("wav:" + path); }

// The samples of a recording; empty, and a failure, when it is no wave file
// as the generator writes it.
std::vector<int16_t> Recorded(const std::string& path) {
  WaveRecord w = ReadWave(path);
  EXPECT_EQ(w.rate, 48000) << path;
  EXPECT_EQ(w.channels, 1) << path;
  return w.samples;
}

bool AlsaLoaded() {
  void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (lib) dlclose(lib);
  return lib != nullptr;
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

// Waits until the recording has samples.
bool WaitForRecording(const std::string& path) {
  auto until = Clock::now() + 5s;
  while (Clock::now() < until) {
    if (FileSize(path) > WaveHeaderBytes) return true;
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
#define START_AT_REST() ASSERT_TRUE(WaitForRest())

TEST(Tone, NothingIsLoadedOrRunsBeforeTheFirstSound) {
  ToneClose();
  EXPECT_FALSE(AlsaLoaded());
  EXPECT_EQ(Threads(), 1);
}

TEST(Tone, RecordsTonesOfTheirLengthAndTheBeep) {
  START_AT_REST();
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  std::string wav = dir.File("tone.wav");
  Record(wav);
  OutputCapture capture;
  ASSERT_TRUE(capture.Start(dir.File("output.txt")));
  auto first = Clock::now();
  ToneStart(440, 200);
  bool recording = WaitForRecording(wav);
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
  ASSERT_TRUE(recording);
  EXPECT_EQ(printed, "");
  // Returns at once: a call that waited for the device would take far longer.
  EXPECT_LT(beepCallMs, NeverWaitsMs);

  std::vector<int16_t> s = Recorded(wav);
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
TEST(Tone, BeepsKeepTheCallersRhythm) {
  START_AT_REST();
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  std::string wav = dir.File("beeps.wav");
  Record(wav);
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
  std::vector<int16_t> s = Recorded(wav);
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
// recording then goes into a new file) and plays as long as asked.
TEST(Tone, RestsAfterSilenceAndWakesForTheNextSound) {
  START_AT_REST();
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  std::string first = dir.File("first.wav");
  const std::string woken[] = {dir.File("tone.wav"), dir.File("beep.wav")};
  Record(first);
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
    Record(woken[i]);
    if (i == 0)
      ToneStart(2850, 50);
    else
      ToneBeep();
    std::this_thread::sleep_for(300ms);
    woke[i] = Threads() > 1;
  }
  ToneClose();
  std::string printed = capture.Stop();
  ASSERT_TRUE(recording);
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
    std::vector<int16_t> s = Recorded(r.file);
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
TEST(Tone, CloseIsPromptAndTheGeneratorStartsAgain) {
  START_AT_REST();
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  std::string sounding = dir.File("sounding.wav");
  Record(sounding);
  ToneStart(440, 5000);
  bool recording = WaitForRecording(sounding);
  std::this_thread::sleep_for(100ms);
  auto begin = Clock::now();
  ToneClose();
  double closeSoundingMs = Ms(Clock::now() - begin);
  bool restedAfterSound = WaitForRest();

  Record(dir.File("opening.wav"));
  ToneStart(440, 50);
  begin = Clock::now();
  ToneClose();
  double closeOpeningMs = Ms(Clock::now() - begin);
  bool restedAfterOpening = WaitForRest();

  std::string again = dir.File("again.wav");
  Record(again);
  ToneStart(880, 100);
  WaitForRecording(again);
  std::this_thread::sleep_for(200ms);
  begin = Clock::now();
  ToneClose();
  double closeIdleMs = Ms(Clock::now() - begin);
  ASSERT_TRUE(recording);

  // The fade takes a buffer or two; a close that joined the keeper, stuck
  // in the library or in its idle wait, would take seconds.
  EXPECT_LT(closeSoundingMs, NeverWaitsMs);
  EXPECT_LT(closeOpeningMs, NeverWaitsMs);
  EXPECT_LT(closeIdleMs, NeverWaitsMs);
  EXPECT_TRUE(restedAfterSound && restedAfterOpening);
  std::vector<int16_t> s = Recorded(sounding);
  std::vector<SoundBurst> b = Bursts(s);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_LT(Ms(b[0].Length()), 400);
  ExpectSoftEdges(s, b[0], "faded by ToneClose");
  s = Recorded(again);
  b = Bursts(s);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(FrequencyOf(s, b[0]), 880, 880 * 0.02);
  ExpectLength(b[0], 100);
}

// A program that ends through exit() without ToneClose, with a tone
// sounding or the device still opening, exits with its own status,
// silently, and the tone fades out instead of being cut.
TEST(Tone, ExitWithoutToneCloseEndsCleanly) {
  START_AT_REST();
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  std::string wav = dir.File("exit.wav");
  EXPECT_EXIT(
      {
        Record(wav);
        ToneStart(440, 5000);
        if (WaitForRecording(wav)) std::this_thread::sleep_for(100ms);
        std::exit(3);
      },
      testing::ExitedWithCode(3), "^$");
  EXPECT_EXIT(
      {
        Record(dir.File("unopened.wav"));
        ToneStart(440, 50);
        std::exit(4);
      },
      testing::ExitedWithCode(4), "^$");

  std::vector<int16_t> s = Recorded(wav);
  std::vector<SoundBurst> b = Bursts(s);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_GT(Ms(b[0].Length()), 90);
  ExpectSoftEdges(s, b[0], "440 Hz at exit");
}

// No sound: the calls go through, print nothing, hang nowhere, and leave no
// thread running.
struct SilentCase {
  const char* name;
  std::string device;  // for QUORVANDEL_SOUND_DEVICE
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class ToneSilent : public testing::TestWithParam<SilentCase> {};

TEST_P(ToneSilent, CallsReturnPrintNothingAndLeaveNoThread) {
  const SilentCase& c = GetParam();
  START_AT_REST();
  if (c.device == "wav:/dev/full" && access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  UseDevice(c.device);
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
  EXPECT_EQ(printed, "");
  EXPECT_LT(tookMs, 1000);  // 110 ms of sleeping in all
  EXPECT_TRUE(rested);
}

INSTANTIATE_TEST_SUITE_P(Devices, ToneSilent,
                         testing::Values(SilentCase{"AlsaDeviceMissing", "quorvandel-no-such-pcm"},
                                         SilentCase{"AlsaPluginMissing", "quorvandel_no_such_type:X=1"},
                                         SilentCase{"WaveIntoAMissingFolder", "wav:/nonexistent-folder/tones.wav"},
                                         // The header's write fails: the file is lost as it opens.
                                         SilentCase{"WaveOnAFullDevice", "wav:/dev/full"}),
                         [](const auto& info) { return std::string(info.param.name); });

// QUORVANDEL_SOUND=off: no thread, no library, no output, whatever the
// device.
TEST(Tone, SoundOffStartsNothing) {
  START_AT_REST();
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string wav = dir.File("off.wav");
  Record(wav);
  setenv("QUORVANDEL_SOUND", "off", 1);
  int most = 1;
  for (unsigned hz : {440u, 2850u}) {
    ToneStart(hz, 100);
    most = std::max(most, Threads());
    ToneBeep();
    most = std::max(most, Threads());
    std::this_thread::sleep_for(50ms);
    most = std::max(most, Threads());
  }
  ToneClose();
  unsetenv("QUORVANDEL_SOUND");
  EXPECT_EQ(most, 1);
  EXPECT_FALSE(AlsaLoaded());
  EXPECT_EQ(FileSize(wav), -1);
}

// Through ALSA itself: its file plugin records what the generator gave it.
// Its slave, the null device, takes samples as fast as they come: the
// generator keeps to the clock instead of spinning, a second ahead of it at
// most.
TEST(Tone, AlsaGetsTheTonesAndAnUntimedDeviceIsHeldToTheClock) {
  START_AT_REST();
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string raw = dir.File("alsa.raw");
  UseDevice("file:FILE=" + raw + ",FORMAT=raw");
  OutputCapture capture;
  ASSERT_TRUE(capture.Start(dir.File("output.txt")));
  const std::clock_t cpu0 = std::clock();
  auto begin = Clock::now();
  // Further apart than the half second the keeper then sleeps at a time.
  ToneStart(440, 200);
  std::this_thread::sleep_for(700ms);
  ToneStart(2850, 50);
  std::this_thread::sleep_for(700ms);
  ToneBeep();
  std::this_thread::sleep_for(600ms);
  const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  const double wallMs = Ms(Clock::now() - begin);
  bool loaded = AlsaLoaded();
  ToneClose();
  bool rested = WaitForRest();
  std::string printed = capture.Stop();
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(rested);
  // A keeper spinning on the null device would take all of one core.
  EXPECT_LT(cpuMs, wallMs / 4);
  std::vector<int16_t> s = ReadRawSamples(raw);
  std::vector<SoundBurst> b = Bursts(s);
  ASSERT_EQ(b.size(), 3u) << "440 Hz, 2850 Hz, the beep";
  const struct {
    unsigned hz;
    double ms;
  } played[] = {{440, 200}, {2850, 50}, {800, 100}};
  for (size_t i = 0; i < b.size(); i++) {
    SCOPED_TRACE(played[i].hz);
    EXPECT_NEAR(FrequencyOf(s, b[i]), played[i].hz, played[i].hz * 0.02);
    ExpectLength(b[i], played[i].ms);
    ExpectSoftEdges(s, b[i], "through ALSA");
  }
  // Not more than the clock allows: a second ahead at most.
  EXPECT_LT(Ms(static_cast<long>(s.size())), wallMs + 1000 + 100);
}

// Without a device named, or with an empty name, the tones go to ALSA's
// default device, whatever it is routed to (on a desktop, the sound
// server): here a file plugin, set up as a player's own configuration
// would.
TEST(Tone, NoDeviceNamedIsAlsasDefault) {
  START_AT_REST();
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  ASSERT_EQ(mkdir(dir.File("alsa").c_str(), 0700), 0);
  setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
  for (const char* named : {"unset", "empty"}) {
    SCOPED_TRACE(named);
    const std::string raw = dir.File(named) + ".raw";
    std::ofstream(dir.File("alsa/asoundrc"))
        << "pcm.!default { type file slave.pcm null file \"" << raw << "\" format raw }\n";
    UseDevice("");
    if (std::string(named) == "unset") unsetenv("QUORVANDEL_SOUND_DEVICE");
    ToneStart(440, 100);
    std::this_thread::sleep_for(200ms);
    ToneClose();
    EXPECT_TRUE(WaitForRest());
    std::vector<int16_t> s = ReadRawSamples(raw);
    std::vector<SoundBurst> b = Bursts(s);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR(FrequencyOf(s, b[0]), 440, 440 * 0.02);
  }
  unsetenv("XDG_CONFIG_HOME");
}

// The output closes IdleNs (3.5 s) after the end of the last sound, not of
// the last call: the recording, which follows the clock, lasts that long.
struct RestCase {
  const char* name;
  // Tones (hz, ms) or the beep (hz 0), each at its ms from the start.
  struct Call {
    int atMs;
    unsigned hz, ms;
  };
  std::vector<Call> calls;
  double quietFromMs;  // when the last sound ends
  size_t sounds;       // stretches on the record: a beep sounds over a tone
};

void PrintTo(const RestCase& c, std::ostream* os) { *os << c.name; }

class ToneRest : public testing::TestWithParam<RestCase> {};

TEST_P(ToneRest, ClosesTheIdleTimeAfterTheLastSoundEnds) {
  const RestCase& c = GetParam();
  START_AT_REST();
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string wav = dir.File("rest.wav");
  Record(wav);
  auto start = Clock::now();
  for (const RestCase::Call& call : c.calls) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(call.atMs));
    if (call.hz == 0)
      ToneBeep();
    else
      ToneStart(call.hz, call.ms);
  }
  ASSERT_TRUE(WaitForRest(8s));
  std::vector<int16_t> s = Recorded(wav);
  // The recording runs from the first call (the output opens at once) to
  // the close, and a block or two of the card's buffer beyond it.
  const double recordedMs = Ms(static_cast<long>(s.size()));
  EXPECT_GE(recordedMs, c.quietFromMs + 3500);
  EXPECT_LE(recordedMs, c.quietFromMs + 3500 + 200);
  EXPECT_EQ(Bursts(s).size(), c.sounds);
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, ToneRest,
    testing::Values(RestCase{"Tone", {{0, 800, 300}}, 300, 1}, RestCase{"Beep", {{0, 0, 0}}, 100, 1},
                    RestCase{"BeepAfterATone", {{0, 1000, 50}, {150, 0, 0}}, 250, 2},
                    RestCase{"ToneThatOutlastsTheBeepAfterIt", {{0, 1000, 500}, {100, 0, 0}}, 500, 1}),
    [](const auto& info) { return std::string(info.param.name); });

rlimit SizeLimit(long bytes) {
  rlimit r;
  r.rlim_cur = r.rlim_max = static_cast<rlim_t>(bytes);
  return r;
}

// An output lost while it plays (the recording's file may grow no more)
// leaves the generator silent, with no thread, until ToneClose; then the
// next sound opens a new one.
TEST(Tone, LostOutputIsSilentUntilToneClose) {
  START_AT_REST();
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string lost = dir.File("lost.wav"), after = dir.File("after.wav");
  constexpr long Limit = 100000;  // about a second of sound
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = SizeLimit(Limit);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::exit(10);
        Record(lost);
        ToneStart(440, 3000);
        if (!WaitForRecording(lost)) std::exit(11);
        if (!WaitForRest(3s)) std::exit(12);  // lost before the tone's end
        ToneStart(440, 100);
        ToneBeep();
        if (Threads() != 1) std::exit(13);
        std::this_thread::sleep_for(100ms);
        if (Threads() != 1) std::exit(14);
        ToneClose();
        Record(after);
        ToneStart(880, 100);
        if (!WaitForRecording(after)) std::exit(15);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^$");
  EXPECT_LE(FileSize(lost), Limit);
  std::vector<SoundBurst> b = Bursts(Recorded(lost));
  EXPECT_EQ(b.size(), 1u);
  EXPECT_GT(FileSize(after), WaveHeaderBytes);
}

}  // namespace
