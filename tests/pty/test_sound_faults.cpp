// The real program on a pseudo-terminal when the sound goes wrong: no
// device or a failing one, output that stops while a beep sounds, and a
// sound server that never answers; and what a run with sound leaves in the
// player's home: nothing. After each, the terminal's modes must be those
// from before the start.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/lib/hung_server.h"
#include "tests/lib/pty.h"
#include "tests/lib/support.h"
#include "tests/lib/wave.h"

namespace {

using namespace std::chrono_literals;

// Three characters: at level 4 each countdown step is the 50 ms beep alone.
const char Short[] = "Q?\r\n%C\r\n";
const char Level4[] = "\x1b[B\x1b[B\x1b[B\r";
// 30 characters: at level 1 a step is 120 ms of pause and the beep.
const char Slow[] = "Which type is ordinal? A-D..%C\r\n";

struct Countdown {
  std::vector<int> bar;  // the cells left, as they changed
  int64_t firstStep = -1, verdict = -1;  // ms from the start
  std::string failure;   // empty when the countdown ran to its verdict
};

// From the menu, chooses with keys and follows the countdown's bar until
// it is at most `until` cells long, calls during(), then follows it to the
// verdict.
Countdown FollowCountdown(Pty& pty, const std::string& keys, int until = 31,
                          const std::function<void(Pty&)>& during = {}) {
  Countdown run;
  if (!PtyWaitUntilWaiting(pty, "Konec")) return {{}, -1, -1, "the menu never waited for a key"};
  PtySend(pty, keys);
  auto watch = [&run](const Pty& p) {
    int n = BarCells(p.screen);
    if (n >= 0 && (run.bar.empty() || run.bar.back() != n)) run.bar.push_back(n);
  };
  if (!PtyWaitFor(pty, [&](const Pty& p) {
        watch(p);
        return !run.bar.empty() && run.bar.back() <= until;
      })) {
    run.failure = "the bar never got shorter";
    return run;
  }
  run.firstStep = pty.matchedAt;
  if (during) during(pty);
  if (!PtyWaitFor(pty, [&](const Pty& p) {
        watch(p);
        return p.screen.Contains("Š p a t n ě");
      })) {
    run.failure = "the verdict never showed";
    return run;
  }
  run.verdict = pty.matchedAt;
  return run;
}

TEST(SoundFaults, NoDeviceAndAFailingDeviceChangeNothing) {
  TempDir dir;
  dir.Write("Data.txt", Short);
  struct Case {
    const char* name;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"sound off", {"QUORVANDEL_SOUND=off"}},
      {"a device that does not exist", {"QUORVANDEL_SOUND", "QUORVANDEL_SOUND_DEVICE=quorvandel-no-such-pcm"}},
      {"ALSA's null device", {"QUORVANDEL_SOUND", "QUORVANDEL_SOUND_DEVICE=null"}},
      {"a recording into a missing folder",
       {"QUORVANDEL_SOUND", "QUORVANDEL_SOUND_DEVICE=wav:" + dir.path + "/missing/tones.wav"}},
  };
  std::string firstOutput;
  int64_t firstMs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    ASSERT_TRUE(PtyStartQuiz(pty, dir.path, c.env));
    Countdown run = FollowCountdown(pty, Level4);
    ASSERT_EQ(run.failure, "");
    // Nothing more is drawn while the verdict's tones run.
    PtySignal(pty, SIGTERM);
    ASSERT_TRUE(PtyWaitExit(pty, 1000));
    ExpectTerminalRestored(pty);
    EXPECT_EQ(run.bar.back(), 0);
    int64_t ms = run.verdict - run.firstStep;
    if (firstOutput.empty()) {
      firstOutput = pty.output;
      firstMs = ms;
      continue;
    }
    // Byte for byte what the first run wrote, and the same time to the verdict.
    EXPECT_EQ(pty.output, firstOutput);
    EXPECT_NEAR(ms, firstMs, 50);
  }
}

// The terminal stops taking output in the middle of a countdown (flow
// control; a stalled connection does the same once its buffer is full):
// the program blocks in its next write, right after it has begun a beep.
// That beep ends on time; the record then stays silent until the output
// goes on.
TEST(SoundFaults, OutputStoppedDuringACountdownLeavesNoToneSounding) {
  TempDir dir;
  dir.Write("Data.txt", Slow);
  std::string wav = dir.path + "/tones.wav";
  Pty pty;
  ASSERT_TRUE(PtyStartQuiz(pty, dir.path, {"QUORVANDEL_SOUND", "QUORVANDEL_SOUND_DEVICE=wav:" + wav}));
  constexpr double Rate = 48000;
  bool stopped = false;
  Countdown run = FollowCountdown(pty, "\r", 28, [&](Pty& p) {
    stopped = tcflow(p.slave, TCOOFF) == 0;
    std::this_thread::sleep_for(3s);
    tcflow(p.slave, TCOON);
  });
  ASSERT_TRUE(stopped);
  EXPECT_EQ(run.failure, "");
  PtySend(pty, "\x03");
  ExpectExit(pty, 255);
  std::vector<int16_t> s = ReadWave(wav).samples;
  std::vector<SoundBurst> b = FindBursts(s, static_cast<long>(Rate / 1000));
  ASSERT_GE(b.size(), 2u);
  long longestGap = 0;
  for (size_t i = 0; i < b.size(); i++) {
    SCOPED_TRACE("burst " + std::to_string(i));
    // A beep and its fade; the last may have run into the verdict's tones,
    // joined to them within the 2 ms a following tone may come late.
    EXPECT_LE(b[i].Length() * 1000 / Rate, i + 1 < b.size() ? 52 : 50 + 2 + 300 + 2);
    if (i > 0) longestGap = std::max(longestGap, b[i].first - b[i - 1].last);
  }
  EXPECT_GE(longestGap * 1000 / Rate, 2800) << "the stop was not silent";
}

// With the sound library stuck in its connection to the server, every way
// out ends the program at once, the terminal restored: the end item, a
// run-time error and Ctrl-C.
TEST(SoundFaults, HungSoundServerHoldsUpNoExit) {
  struct Case {
    const char* name;
    int status;
  };
  const Case cases[] = {{"Konec", 0}, {"missing Data.txt", 2}, {"Ctrl-C", 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("Data.txt", Short);
    HungServer server(dir.path + "/sound.sock");
    ASSERT_GE(server.fd, 0);
    ASSERT_TRUE(HungServerConfig(server, dir.path));
    Pty pty;
    ASSERT_TRUE(PtyStartQuiz(pty, dir.path,
                             {"QUORVANDEL_SOUND", "QUORVANDEL_SOUND_DEVICE=" + std::string(HungServerDevice),
                              "XDG_CONFIG_HOME=" + dir.path}));
    // A countdown asks for beeps: the generator goes to the server.
    Countdown run = FollowCountdown(pty, Level4, 28);
    ASSERT_EQ(run.failure, "");
    if (std::string(c.name) == "Ctrl-C") {
      PtySend(pty, "\x03");
    } else {
      ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Stiskni ENTER"));
      PtySend(pty, "\r");
      ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
      if (c.status == 2) {
        ASSERT_EQ(unlink((dir.path + "/Data.txt").c_str()), 0);
        PtySend(pty, "\r");
      } else {
        PtySend(pty, "H\r");
      }
    }
    int accepted = server.accepted;
    // A wait for the server would never end.
    ExpectExit(pty, c.status, 2000);
    EXPECT_GT(accepted, 0) << "the sound library never went to the server";
  }
}

// Everything under dir, as paths relative to it.
std::vector<std::string> Contents(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code e;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, e);
       !e && it != std::filesystem::recursive_directory_iterator(); it.increment(e))
    found.push_back(std::filesystem::relative(it->path(), dir).string());
  return found;
}

// A test run with sound, its countdown's beeps and the verdict's tones,
// then "Konec": the player's home stays as empty as it was, whatever the
// device. The recording shows that the tones were played.
TEST(SoundFaults, SoundWritesNothingIntoTheHome) {
  TempDir dir, home, elsewhere;
  dir.Write("Data.txt", Short);
  const std::string wav = elsewhere.path + "/tones.wav";
  HungServer server(elsewhere.path + "/sound.sock");
  ASSERT_GE(server.fd, 0);
  ASSERT_TRUE(HungServerConfig(server, elsewhere.path));
  struct Case {
    const char* name;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"a recording", {"QUORVANDEL_SOUND_DEVICE=wav:" + wav}},
      {"ALSA's null device", {"QUORVANDEL_SOUND_DEVICE=null"}},
      {"ALSA's default device", {"QUORVANDEL_SOUND_DEVICE"}},
      {"a sound server that hangs",
       {"QUORVANDEL_SOUND_DEVICE=" + std::string(HungServerDevice), "XDG_CONFIG_HOME=" + elsewhere.path}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The default device would sound on a machine that has a sound card.
    if (std::string(c.name) == "ALSA's default device" && std::filesystem::exists("/dev/snd")) continue;
    std::vector<std::string> env = {"QUORVANDEL_SOUND", "HOME=" + home.path, "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                    "XDG_DATA_HOME", "XDG_STATE_HOME"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    Pty pty;
    ASSERT_TRUE(PtyStartQuiz(pty, dir.path, env));
    Countdown run = FollowCountdown(pty, Level4);
    ASSERT_EQ(run.failure, "");
    ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Stiskni ENTER"));
    PtySend(pty, "\r");
    ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
    PtySend(pty, "H\r");
    ExpectExit(pty, 0, 2000);
    EXPECT_EQ(Contents(home.path), std::vector<std::string>{});
  }
  // The recording was made: at level 4 the 32 beeps and the verdict's six
  // tones, 1.9 s of sound. (Whether they join without a gap is the tone
  // tests' business: a machine under load may start one late here.)
  std::vector<SoundBurst> b = FindBursts(ReadWave(wav).samples, 48);
  ASSERT_FALSE(b.empty());
  double soundMs = 0;
  for (const SoundBurst& burst : b) soundMs += burst.Length() / 48.0;
  EXPECT_NEAR(soundMs, 32 * 50 + 300, 20);
}

}  // namespace
