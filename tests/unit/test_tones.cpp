/*
 * Checks the timed tones and the two framed indicators against a simulated device, whose log gives
 * each event with its clock time in milliseconds. Each case restarts the simulation, sets the
 * sound switch, makes one call and compares the whole log, so an extra or misplaced event fails
 * too. The indicator cases also compare the screen model, the text attribute and the window left
 * behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/sim/sim.h"
#include "screen/console.h"
#include "screen/cp852.h"
#include "tests/lib/support.h"
#include "testrun/tones.h"

namespace {

TEST(PlayTone, SoundsOnlyWithSoundOnAndTakesItsTimeEitherWay) {
  struct {
    unsigned hz, units;
    bool sound;
    // One unit lasts 50 ms: 3 units pause 150, and the tone ends at 150. With sound off the pause
    // alone remains, so the pace stays the same.
    std::vector<std::string> events;
  } cases[] = {
      {440, 1, true, {"0 tone 440", "0 pause 50", "50 tone off"}},
      {440, 1, false, {"0 pause 50"}},
      {31, 3, true, {"0 tone 31", "0 pause 150", "150 tone off"}},
      {5000, 0, true, {"0 tone 5000", "0 pause 0", "0 tone off"}},
      {2850, 1310, false, {"0 pause 65500"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz, " + std::to_string(c.units) + (c.sound ? " on" : " off"));
    StartInProcess();
    SoundOn = c.sound;
    PlayTone(c.hz, c.units);
    EXPECT_EQ(InProcessEvents(), c.events);
    EXPECT_EQ(SoundOn, c.sound);
  }
}

// A step of one column changes the attribute by 1 and a step of one row by 5, so shifted cells
// show up as differences.
Cell Pattern(int x, int y) { return {static_cast<Char>('a' + (x * y) % 26), static_cast<uint8_t>(x + 5 * y)}; }

TEST(Indicators, ShowAndBlank) {
  struct {
    const char* name;
    void (*show)(bool);
    bool on, sound;
    int attr, x1;
    const char* text;
    int textX;
    std::vector<int> tones;  // empty: no tone, no pause
  } cases[] = {
      {"correct shown", ShowCorrect, true, true, 161, 1, "S p r á v n ě", 4, {2500, 3000, 3500, 4000, 4500, 5000}},
      {"wrong shown", ShowWrong, true, true, 207, 61, "Š p a t n ě", 65, {5000, 4500, 4000, 3500, 3000, 2500}},
      {"correct shown, sound off", ShowCorrect, true, false, 161, 1, "S p r á v n ě", 4, {0, 0, 0, 0, 0, 0}},
      {"wrong shown, sound off", ShowWrong, true, false, 207, 61, "Š p a t n ě", 65, {0, 0, 0, 0, 0, 0}},
      {"correct blanked", ShowCorrect, false, true, 0, 1, "S p r á v n ě", 4, {}},
      {"wrong blanked", ShowWrong, false, true, 0, 61, "Š p a t n ě", 65, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartInProcess();
    FillModel(Pattern);
    SoundOn = c.sound;
    // Neither this attribute nor this window is an expected result, so the checks below pass only
    // if the call sets both.
    TextAttr = 0x3C;
    SetWindow(30, 3, 40, 5);
    c.show(c.on);

    // One byte per character after conversion, so the size counts screen columns.
    std::string text = Cp852(c.text);
    int x2 = c.x1 + 18;
    auto want = [&](int x, int y) {
      if (!(x >= c.x1 && x <= x2 && y >= 20 && y <= 24)) return Pattern(x, y);
      Char ch = ' ';
      if (y == 20) ch = x == c.x1 ? 218 : x == x2 ? 191 : 196;
      else if (y == 24) ch = x == c.x1 ? 192 : x == x2 ? 217 : 196;
      else if (x == c.x1 || x == x2) ch = 179;
      else if (y == 22 && x >= c.textX && x < c.textX + static_cast<int>(text.size()))
        ch = static_cast<Char>(text[x - c.textX]);
      // Blanking keeps frame and letters expected, with attribute 0.
      return Cell{ch, static_cast<uint8_t>(c.attr)};
    };
    EXPECT_EQ(ModelDifferences(want), "");
    EXPECT_EQ(TextAttr, c.attr);
    EXPECT_EQ(Window.x1, c.x1 + 1);
    EXPECT_EQ(Window.y1, 21);
    EXPECT_EQ(Window.x2, x2 - 1);
    EXPECT_EQ(Window.y2, 23);

    std::vector<std::string> events;
    for (size_t i = 0; i < c.tones.size(); ++i) {
      // Step 2 of "correct shown" gives tone 3500 and its pause at 100, tone off at 150.
      std::string t = std::to_string(50 * i);
      if (c.tones[i]) events.push_back(t + " tone " + std::to_string(c.tones[i]));
      events.push_back(t + " pause 50");
      if (c.tones[i]) events.push_back(std::to_string(50 * i + 50) + " tone off");
    }
    EXPECT_EQ(InProcessEvents(), events);
    EXPECT_EQ(SimClock(), 50 * c.tones.size());
  }
}

}  // namespace
