// What the audio callback renders from the tones asked for, block by block
// on a made-up clock: where each tone begins on the sample timeline, how
// long it lasts, how tones join, and the fades.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/terminal/tone_render.h"
#include "tests/lib/wave.h"

namespace {

constexpr int Rate = 48000;
constexpr int Frames = 960;  // 20 ms
constexpr int64_t BlockNs = 20'000'000;
constexpr int64_t Ms = 1'000'000;  // in ns

// Renders blocks from time 0, handing each request to the renderer at the
// first block called after it was asked for, up to untilNs; at fadeNs (if
// any) the blocks fade out.
std::vector<int16_t> Render(const std::vector<ToneRequest>& requests, int64_t untilNs, int64_t fadeNs = -1,
                            int64_t startNs = 0) {
  ToneRenderer r;
  RenderReset(r, Rate, 1, Frames);
  std::vector<int16_t> out;
  size_t next = 0;
  for (int64_t t = startNs; t < untilNs; t += BlockNs) {
    while (next < requests.size() && requests[next].ns <= t) RenderTake(r, requests[next++]);
    std::vector<int16_t> block(Frames);
    RenderBlock(r, t, block.data(), Frames, fadeNs >= 0 && t >= fadeNs);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

ToneRequest Tone(int64_t ns, unsigned hz, unsigned ms) { return {ns, hz, ms, false}; }

std::vector<SoundBurst> Bursts(const std::vector<int16_t>& s) { return FindBursts(s, Rate / 1000); }

// The ramp: linear over 1.5 ms at each end.
constexpr long RampSamples = 72;

TEST(ToneRender, TonesLastTheirLengthAndKeepTheDistancesOfTheirCalls) {
  // Countdown beeps 150 ms apart, called a little late by the caller's
  // wake-ups; a long tone; frequencies from the lowest up.
  std::vector<ToneRequest> calls = {Tone(3 * Ms, 440, 50), Tone(153 * Ms + 40'000, 2850, 50),
                                    Tone(303 * Ms + 90'000, 19, 50), Tone(453 * Ms, 5000, 50),
                                    Tone(700 * Ms, 1000, 1200)};
  std::vector<int16_t> s = Render(calls, 2500 * Ms);
  std::vector<SoundBurst> b = Bursts(s);
  ASSERT_EQ(b.size(), calls.size());
  for (size_t i = 0; i < b.size(); i++) {
    SCOPED_TRACE(i);
    long onSamples = std::lround(calls[i].ms * Rate / 1000.0);
    EXPECT_NEAR(b[i].Length(), onSamples + RampSamples, 2);
    double callDistance = (calls[i].ns - calls[0].ns) * Rate / 1e9;
    EXPECT_NEAR(b[i].first - b[0].first, callDistance, 1);
  }
  // Within one block of the call: the timeline lags by at most a buffer.
  EXPECT_LE(b[0].first, 3 * Ms * Rate / 1'000'000'000 + Frames + 1);
  auto halves = HalfPeriods(s, b[1].first + RampSamples, b[1].last - RampSamples);
  ASSERT_FALSE(halves.empty());
  for (double h : halves) EXPECT_NEAR(h, Rate / 2850.0 / 2, 1.5);
}

TEST(ToneRender, ATonePromptlyAfterTheOneBeforeJoinsItInPhase) {
  struct {
    const char* name;
    int64_t secondNs;  // the first: 1000 Hz at 5 ms for 50 ms
    bool joined;
  } cases[] = {
      {"at its end", 55 * Ms, true},
      {"1.5 ms after its end", 55 * Ms + 1'500'000, true},
      {"while it sounds", 30 * Ms, true},
      {"3 ms after its end", 58 * Ms, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> s = Render({Tone(5 * Ms, 1000, 50), Tone(c.secondNs, 1500, 50)}, 300 * Ms);
    std::vector<SoundBurst> b = Bursts(s);
    if (!c.joined) {
      ASSERT_EQ(b.size(), 2u);
      EXPECT_NEAR(b[1].first - b[0].first, (c.secondNs - 5 * Ms) * Rate / 1e9, 1);
      continue;
    }
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR(b[0].Length(), 2 * 2400 + RampSamples, 2);
    // Every half period is one of the two tones': no jump of phase, no gap.
    for (double h : HalfPeriods(s, b[0].first + RampSamples, b[0].last - RampSamples))
      EXPECT_TRUE(std::abs(h - 24) < 1.5 || std::abs(h - 16) < 1.5) << h;
    // Full level across the join: the peak of every half millisecond.
    int peak = 0;
    for (int16_t v : s) peak = std::max(peak, std::abs(v));
    long join = b[0].first + 2400;
    for (long from = join - 240; from < join + 240; from += 24) {
      int top = 0;
      for (long i = from; i < from + 24; i++) top = std::max(top, std::abs(s[i]));
      EXPECT_GT(top, 0.95 * peak) << "the join dips at " << from - join;
    }
  }
}

TEST(ToneRender, LateAndStaleRequests) {
  // The device starts at 200 ms, while the first tone of 50 ms was asked for
  // at 10 ms: it sounds at once and whole, and the next keeps its distance.
  std::vector<int16_t> s = Render({Tone(10 * Ms, 440, 50), Tone(160 * Ms, 440, 50)}, 800 * Ms, -1, 200 * Ms);
  std::vector<SoundBurst> b = Bursts(s);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_LE(b[0].first, 1);  // the square wave's first sample is its zero crossing
  EXPECT_NEAR(b[0].Length(), 2400 + RampSamples, 2);
  EXPECT_NEAR(b[1].first - b[0].first, 150 * Rate / 1000, 1);
  // One that ended more than half a second before the device could play it
  // is dropped; the beep likewise.
  s = Render({Tone(0, 440, 50), {0, 0, 0, true}, Tone(1000 * Ms, 880, 50)}, 1500 * Ms, -1, 600 * Ms);
  b = Bursts(s);
  ASSERT_EQ(b.size(), 1u);
  auto halves = HalfPeriods(s, b[0].first + RampSamples, b[0].last - RampSamples);
  ASSERT_FALSE(halves.empty());
  EXPECT_NEAR(halves[0], Rate / 880.0 / 2, 1.5);
}

TEST(ToneRender, BeepTakesTheTonesPlaceAndFadeOutEndsEverything) {
  // A 300 ms tone with the beep 100 ms after it: 800 Hz for 100 ms in the
  // middle, the tone before and after it, all one burst. The beep sounds
  // at once, in the block that takes it.
  std::vector<int16_t> s = Render({Tone(0, 440, 300), {100 * Ms, 0, 0, true}}, 500 * Ms);
  std::vector<SoundBurst> b = Bursts(s);
  ASSERT_EQ(b.size(), 1u);
  long beepAt = 100 * Rate / 1000;
  auto inBeep = HalfPeriods(s, beepAt + 10 * Rate / 1000, beepAt + 90 * Rate / 1000);
  ASSERT_FALSE(inBeep.empty());
  for (double h : inBeep) EXPECT_NEAR(h, Rate / 800.0 / 2, 1.5);
  auto after = HalfPeriods(s, beepAt + 110 * Rate / 1000, b[0].last - RampSamples);
  ASSERT_FALSE(after.empty());
  for (double h : after) EXPECT_NEAR(h, Rate / 440.0 / 2, 1.5);

  // Fading out at 100 ms: the 1 s tone ends within the ramp, what waits is
  // dropped, and the renderer is idle.
  ToneRenderer r;
  RenderReset(r, Rate, 2, Frames);
  RenderTake(r, Tone(0, 440, 1000));
  RenderTake(r, Tone(500 * Ms, 440, 50));
  std::vector<int16_t> block(2 * Frames);
  for (int64_t t = 0; t < 100 * Ms; t += BlockNs) RenderBlock(r, t, block.data(), Frames, false);
  EXPECT_FALSE(RenderIdle(r));
  EXPECT_NE(block[2 * Frames - 1], 0);
  EXPECT_EQ(block[2 * Frames - 1], block[2 * Frames - 2]) << "both channels";
  RenderBlock(r, 100 * Ms, block.data(), Frames, true);
  EXPECT_TRUE(RenderIdle(r));
  for (long i = 2 * RampSamples; i < 2 * Frames; i++) ASSERT_EQ(block[i], 0) << i;
  for (int64_t t = 120 * Ms; t < 800 * Ms; t += BlockNs) {
    RenderBlock(r, t, block.data(), Frames, false);
    ASSERT_TRUE(std::all_of(block.begin(), block.end(), [](int16_t v) { return v == 0; }));
  }
}

}  // namespace
