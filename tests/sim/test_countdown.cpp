/*
 * Pins the answer countdown to the millisecond on a simulated clock: its pauses and tones, the
 * moments it reads a key, the bar it draws and the state it leaves. Most tests write a Data.txt
 * into a fresh folder, run the whole quiz on a list of timed keys and compare the resulting events
 * or screen dumps with expected ones. TimedOut builds the expected events of an unanswered
 * countdown, which two of the tests share. The last two tests call AskAnswer directly in this
 * process, where SoundOn, TextAttr and Window are globals that can be set before and read after.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/device.h"
#include "screen/console.h"
#include "tests/lib/support.h"
#include "testrun/countdown.h"
#include "testrun/tones.h"

namespace {

// One pitch for each of the 32 steps, in playing order. The order and the count both matter, since
// TimedOut emits one step per entry.
const int StepTones[32] = {31,  37,  43,  50,  56,  64,  72,  80,  90,  100, 110,  122,  135,  150,  165,  183,
                        202, 225, 250, 278, 311, 350, 395, 450, 516, 600, 707, 850, 1050, 1350, 1850, 2850};

// The events of a countdown with this step pause from time t0, timed out,
// and of the wrong-answer indicator that follows.
std::vector<std::string> TimedOut(uint64_t t0, int pause, bool sound = true) {
  std::vector<std::string> out;
  uint64_t t = t0;
  for (int hz : StepTones) {
    out.push_back(std::to_string(t) + " pause " + std::to_string(pause));
    t += pause;
    // With the sound off only the tone events go. The 50 ms pause of the beep stays, so a step
    // takes pause + 50 ms either way.
    if (sound) out.push_back(std::to_string(t) + " tone " + std::to_string(hz));
    out.push_back(std::to_string(t) + " pause 50");
    t += 50;
    if (sound) out.push_back(std::to_string(t) + " tone off");
  }
  // Six falling tones, 5000 down to 2500, take 6 * 50 = 300 ms. With the closing pause of 700 the
  // indicator lasts 1000 ms, the constant added to the end times below.
  for (int hz = 5000; hz >= 2500; hz -= 500) {
    if (sound) out.push_back(std::to_string(t) + " tone " + std::to_string(hz));
    out.push_back(std::to_string(t) + " pause 50");
    t += 50;
    if (sound) out.push_back(std::to_string(t) + " tone off");
  }
  out.push_back(std::to_string(t) + " pause 700");
  return out;
}

TEST(Countdown, ToneSequenceAndTimes) {
  // The pause is 4 ms times the limit, and the limit is the question's characters divided by the
  // level, remainder dropped. The "%" counts as a character, the line end does not: 24 x and "%"
  // make 25, so 4 * 25 = 100 at level 1, while 1 div 2 and 3 div 4 both give 0.
  struct {
    const char* name;
    std::string data;
    const char* keys;
    int pause;
  } cases[] = {
      // Level 2, one character: limit 0.
      {"limit 0", "%A\r\n", "0 Down\n0 Enter\n", 0},
      // Level 4, three characters: limit 0.
      {"limit 3 div 4", "ab%A\r\n", "0 Up\n0 Up\n0 Enter\n", 0},
      // Level 1, 25 characters: 100 ms a step.
      {"limit 25", std::string(24, 'x') + "%A\r\n", "0 Enter\n", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("Data.txt", c.data);
    SimRun run = RunSim(dir.path, c.keys, {"--events"});
    // Nothing after the indicator's pause: blanking takes no time.
    std::vector<std::string> events;
    // TimedOut lists no key events, so the menu keys have to be dropped before comparing.
    for (const auto& e : run.events)
      if (e.find(" key ") == std::string::npos) events.push_back(e);
    EXPECT_EQ(events, TimedOut(0, c.pause));
    EXPECT_EQ(run.endLine, "end " + std::to_string(32 * (c.pause + 50) + 1000) + " waiting");
  }
}

// Question 1: answer B, 25 characters, so 150 ms a step at level 1 (a step
// ends, and the keyboard is looked at, at 150 k ms; step 32 ends at 4800).
// Question 2: answer A, one character, 54 ms a step.
TEST(Countdown, KeysAreTakenAtTheEndOfTheStepTheyArrivedIn) {
  // The times follow from three sums: a verdict lasts 1000 ms, question 2 then starts, and without
  // a key it runs out after 32 * 54 = 1728 ms. A right answer at 150 thus gives "2878 wrong" (150
  // + 1000 + 1728). An extended key arrives as two codes, 0 and then a second one, and each check
  // takes one code, so such a key costs two steps.
  struct {
    const char* name;
    const char* keys;
    std::vector<std::string> trace;
  } cases[] = {
      {"lower-case answer during step 1", "10 b", {"150 key 98", "150 right", "2878 wrong"}},
      {"key at the very end of step 1", "150 B", {"150 key 66", "150 right", "2878 wrong"}},
      {"key just after the check", "151 B", {"300 key 66", "300 right", "3028 wrong"}},
      {"wrong answer after an ignored key", "10 x\n20 C", {"150 key 120", "300 key 67", "300 wrong", "3028 wrong"}},
      {"ignored keys one per step", "10 1\n11 Enter\n12 Space\n13 b",
       {"150 key 49", "300 key 13", "450 key 32", "600 key 98", "600 right", "3328 wrong"}},
      {"last check, in step 31", "4649 B", {"4650 key 66", "4650 right", "7378 wrong"}},
      {"during step 32: left for the next countdown", "4651 A", {"4800 wrong", "5854 key 65", "5854 right"}},
      {"extended key whose 0 is read at the 31st check", "4600 F7",
       {"4650 key 0", "4800 wrong", "5854 key 65", "5854 right"}},
      {"F8 answers B a step later", "10 F8", {"150 key 0", "300 key 66", "300 right", "3028 wrong"}},
      {"Ctrl-F5 answers B", "10 Ctrl-F5", {"150 key 0", "300 key 98", "300 right", "3028 wrong"}},
      {"Ctrl-F7 answers D", "10 Ctrl-F7", {"150 key 0", "300 key 100", "300 wrong", "3028 wrong"}},
      {"F9 and F10 answer C and D", "10 F9\n20 F10",
       {"150 key 0", "300 key 67", "300 wrong", "1354 key 0", "1408 key 68", "1408 wrong"}},
      {"lower-case a is A, wrong here", "10 a", {"150 key 97", "150 wrong", "2878 wrong"}},
      {"a second key goes to the next countdown", "10 c\n20 d", {"150 key 99", "150 wrong", "1204 key 100", "1204 wrong"}},
      {"a key typed during the verdict", "10 B\n500 A", {"150 key 66", "150 right", "1204 key 65", "1204 right"}},
      {"K ends the test", "10 K", {"150 key 75"}},
      {"k ends the test", "10 k", {"150 key 107"}},
      {"cursor left ends the test", "10 Left", {"150 key 0", "300 key 75"}},
      {"Alt-F4 ends the test", "10 Alt-F4", {"150 key 0", "300 key 107"}},
      {"z and Z: sound off and on again", "10 z\n160 Z", {"150 key 122", "300 key 90", "4800 wrong", "7528 wrong"}},
      {"Shift-F7 and Alt-3 flip the sound", "10 Shift-F7\n400 Alt-3",
       {"150 key 0", "300 key 90", "450 key 0", "600 key 122", "4800 wrong", "7528 wrong"}},
  };
  TempDir dir;
  dir.Write("Data.txt", std::string(24, 'x') + "%B\r\n%A\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimRun run = RunSim(dir.path, std::string("0 Enter\n") + c.keys + "\n", {"--events"});
    auto trace = VerdictTrace(run);
    ASSERT_FALSE(trace.empty());
    ASSERT_EQ(trace.front(), "0 key 13");  // the menu
    // The Enter that chose level 1 in the menu comes first in each trace and is left out of the
    // comparison.
    EXPECT_EQ(std::vector<std::string>(trace.begin() + 1, trace.end()), c.trace);
  }
}

TEST(Countdown, SoundSwitchedOffKeepsTheTimingAndCarriesOverToTheNextRun) {
  TempDir dir;
  dir.Write("Data.txt", std::string(24, 'x') + "%A\r\n");
  // Time-out, result screen at 5800, a second run from 6000, time-out again.
  std::string rest = "6000 Enter\n6000 Enter\n";
  SimRun loud = RunSim(dir.path, "0 Enter\n" + rest, {"--events"});
  SimRun quiet = RunSim(dir.path, "0 Enter\n10 z\n" + rest, {"--events"});
  // Pause events carry their start time as well as their length, so equal lists mean that no step
  // has shifted.
  auto timing = [](const SimRun& run) {
    std::vector<std::string> out;
    for (const auto& e : run.events)
      if (e.find(" pause ") != std::string::npos) out.push_back(e);
    return out;
  };
  EXPECT_EQ(timing(loud), timing(quiet));
  // stoull reads the time at the head of the event and stops at the space. The two Enters at 6000
  // are key events and are dropped, which leaves just the second countdown.
  auto from6000 = [](const SimRun& run) {
    std::vector<std::string> out;
    for (const auto& e : run.events)
      if (e.find(" key ") == std::string::npos && std::stoull(e) >= 6000) out.push_back(e);
    return out;
  };
  EXPECT_EQ(from6000(loud), TimedOut(6000, 100));
  std::vector<std::string> sounding;
  for (const auto& t : EventsOf(quiet, "tone"))
    if (!t.ends_with(" off")) sounding.push_back(t);
  // Only the beep of step 1 sounded: z was read after it.
  EXPECT_EQ(sounding, std::vector<std::string>{"100 tone 31"});
  EXPECT_EQ(from6000(quiet), TimedOut(6000, 100, false));
}

TEST(Countdown, ScreenOfTheBar) {
  TempDir dir;
  dir.Write("Data.txt", std::string(24, 'x') + "%B\r\n");
  // Early answer at the end of step 3 (450); its verdict lasts to 1450.
  SimRun early = RunSim(dir.path, "0 Enter\n400 B\n", {"--dump-at", "50", "--dump-at", "1000"});
  // No answer: dumps after step 26 (3900) and step 27 (4050).
  SimRun late = RunSim(dir.path, "0 Enter\n", {"--dump-at", "3960", "--dump-at", "4060"});
  // Two requested dumps and the final screen make three. The check must stop the test on failure,
  // as the table below takes addresses of these elements.
  ASSERT_EQ(early.screens.size(), 3u);
  ASSERT_EQ(late.screens.size(), 3u);
  // The box, "Limit:" and the full bar are pinned by the recorded screens
  // (tests/screens/run/out at 300 ms); here the cells eaten step by step.
  struct {
    const SimScreen* screen;
    int eaten;  // bar cells erased, from the right
  } cases[] = {{&early.screens[0], 0}, {&early.screens[1], 3}, {&late.screens[0], 26}, {&late.screens[1], 27}};
  for (auto c : cases) {
    const SimScreen& s = *c.screen;
    SCOPED_TRACE("screen " + std::to_string(s.time));
    const int barX = CountdownFrame.x1 + BarFirstX, barY = CountdownFrame.y1 + 1;
    for (int cell = 0; cell < BarCells; ++cell) {
      const int x = barX + cell;
      // Cells vanish from the right: with 3 eaten, the last three are blank and the others keep
      // the colour they started with.
      const bool erased = cell >= BarCells - c.eaten;
      EXPECT_EQ(s.Glyph(x, barY), erased ? " " : "░") << x;
      EXPECT_EQ(s.Attr(x, barY), erased ? BarEatenAttr : cell < BarWarningCells ? BarWarningAttr : CountdownAttr) << x;
    }
  }
}

TEST(Countdown, ReturnsTheUpperCasedKeyWithTheStateLeft) {
  // All keys wait from time 0 and one code is taken per step, so the clock at the return counts
  // the codes read: four keys ending in b give 4 * 54. A time-out returns a space.
  struct {
    const char* name;
    std::vector<std::pair<uint64_t, int>> keys;
    Char result;
    bool soundAfter;
    uint64_t clock;  // at the return; steps of 54 ms
  } cases[] = {
      {"time-out", {}, ' ', true, 32 * 54},
      {"d", {{0, 'd'}}, 'D', true, 54},
      {"k", {{0, 'k'}}, 'K', true, 54},
      {"Ctrl-F4 at the second check", {{0, KeyExtended + 97}}, 'A', true, 108},
      {"Z then time-out", {{0, 'Z'}}, ' ', false, 32 * 54},
      {"z, Z, then c", {{0, 'z'}, {0, 'Z'}, {0, 'c'}}, 'C', true, 3 * 54},
      {"ignored keys", {{0, 'e'}, {0, '5'}, {0, 27}, {0, 'b'}}, 'B', true, 4 * 54},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartInProcess(c.keys);
    // The flag outlives a call, and the case "Z then time-out" leaves it false, so each case has
    // to set it again.
    SoundOn = true;
    // A value other than the 17 expected below, so that the check shows AskAnswer set the
    // attribute itself.
    TextAttr = 30;
    EXPECT_EQ(AskAnswer(1), c.result);
    EXPECT_EQ(SoundOn, c.soundAfter);
    EXPECT_EQ(SimClock(), c.clock);
    EXPECT_EQ(TextAttr, 17);
    EXPECT_EQ(Window.x1, 21);
    EXPECT_EQ(Window.y1, 16);
    EXPECT_EQ(Window.x2, 59);
    EXPECT_EQ(Window.y2, 16);
  }
}

TEST(Countdown, LimitAboveTheRangeIsHeld) {
  // 4 * 8191 = 32764 is the longest pause. One more would give 32768, just past a signed 16-bit
  // integer, so 8192 and above get 32764 too.
  struct {
    int limit, pause;
  } cases[] = {{8190, 32760}, {8191, 32764}, {8192, 32764}, {32767, 32764}};
  for (auto c : cases) {
    SCOPED_TRACE(c.limit);
    // The waiting A ends the countdown at its first check; only the first pause is of interest.
    StartInProcess({{0, 'A'}});
    TextAttr = 30;
    EXPECT_EQ(AskAnswer(c.limit), 'A');
    EXPECT_EQ(InProcessEvents().front(), "0 pause " + std::to_string(c.pause));
  }
}

}  // namespace
