// The real program on a pseudo-terminal when the sound goes wrong: no
// device or a failing one, output that stops while a beep sounds, and a
// sound server that never answers. After each, the terminal's modes must be
// those from before the start.
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
      {"dummy driver", {"SDL_AUDIODRIVER=dummy"}},
      {"the machine's own choice", {"SDL_AUDIODRIVER"}},
      {"a driver that does not exist", {"SDL_AUDIODRIVER=quorvandel-no-such-driver"}},
      {"disk output into a missing folder",
       {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.path + "/missing/tones.raw"}},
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
  std::string raw = dir.path + "/tones.raw";
  Pty pty;
  ASSERT_TRUE(PtyStartQuiz(pty, dir.path, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw}));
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
  std::vector<int16_t> s = ReadRawSamples(raw);
  if (s.empty()) GTEST_SKIP() << "SDL could not open its disk audio driver here";
  std::vector<SoundBurst> b = FindBursts(s, static_cast<long>(Rate / 1000));
  ASSERT_GE(b.size(), 2u);
  long longestGap = 0;
  for (size_t i = 0; i < b.size(); i++) {
    SCOPED_TRACE("burst " + std::to_string(i));
    // A beep and its fade; the last may have run into the verdict's tones.
    EXPECT_LE(b[i].Length() * 1000 / Rate, i + 1 < b.size() ? 52 : 352);
    if (i > 0) longestGap = std::max(longestGap, b[i].first - b[i - 1].last);
  }
  EXPECT_GE(longestGap * 1000 / Rate, 2800) << "the stop was not silent";
}

// A unix socket that accepts connections and never says a word: a sound
// server that hangs.
struct HungServer {
  std::string path;
  int fd = -1;
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0};
  std::vector<int> clients;
  std::thread acceptor;

  explicit HungServer(const std::string& socketPath) : path(socketPath) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path) return;
    path.copy(addr.sun_path, path.size());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
      close(fd);
      fd = -1;
      return;
    }
    acceptor = std::thread([this] {
      while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        clients.push_back(c);
        accepted++;
      }
    });
  }
  ~HungServer() {
    stop = true;
    if (acceptor.joinable()) acceptor.join();
    for (int c : clients) close(c);
    if (fd >= 0) close(fd);
    unlink(path.c_str());
  }
};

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
    HungServer server(dir.path + "/pulse.sock");
    ASSERT_GE(server.fd, 0);
    Pty pty;
    ASSERT_TRUE(PtyStartQuiz(pty, dir.path, {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:" + server.path}));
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
    // Well within the library's own time-out of half a minute.
    ExpectExit(pty, c.status, 2000);
    EXPECT_GT(accepted, 0) << "the sound library never went to the server";
  }
}

}  // namespace
