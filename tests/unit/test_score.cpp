#include <gtest/gtest.h>

#include <string>

#include "testrun/score.h"

namespace {

// The band lit for a score: the five conditions are tested one by one, and
// exactly one of them must hold.
int Band(Score s) {
  bool holds[5] = {
      CompareScore(s, 100) == 0,
      CompareScore(s, 95) >= 0 && CompareScore(s, 100) < 0,
      CompareScore(s, 80) >= 0 && CompareScore(s, 95) < 0,
      CompareScore(s, 50) >= 0 && CompareScore(s, 80) < 0,
      CompareScore(s, 0) >= 0 && CompareScore(s, 50) < 0,
  };
  int band = 0;
  for (int i = 0; i < 5; ++i)
    if (holds[i]) band = band ? -1 : i + 1;
  return band;
}

TEST(Score, ShownNumberAndBand) {
  struct {
    int right, asked;
    long shown;
    int band;
  } cases[] = {
      {199, 200, 100, 2},  // 99.5
      {18, 19, 95, 3},     // 94.74
      {35, 44, 80, 4},     // 79.55
      {50, 101, 50, 5},    // 49.50
      {19, 20, 95, 2},     {4, 5, 80, 3},       {1, 2, 50, 4},       {1, 8, 13, 5},     {1, 3, 33, 5},
      {2, 3, 67, 4},       {3, 4, 75, 4},
      // Exact halves: four shown low, the others high.
      {21, 40, 52, 4},     {23, 40, 58, 4},     {61, 200, 30, 5},    {113, 200, 56, 4}, {121, 200, 60, 4},
      {29, 200, 15, 5},    {57, 200, 29, 5},    {122, 400, 30, 5},
      {1, 1, 100, 1},      {5, 5, 100, 1},      {32767, 32767, 100, 1}, {32766, 32767, 100, 2},
      {1, 32767, 0, 5},    {0, 7, 0, 5},        {0, 32767, 0, 5},
      {0, 0, 0, 5},  // no question asked: 0
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.right) + " of " + std::to_string(c.asked));
    Score s = ScoreFromCounts(c.right, c.asked);
    EXPECT_FALSE(IsBelowZero(s));
    EXPECT_EQ(RoundScore(s), c.shown);
    EXPECT_EQ(Band(s), c.band);
  }
}

TEST(Score, EdgesComeOutExact) {
  struct {
    int right, asked, value;
  } cases[] = {{19, 20, 95}, {4, 5, 80}, {1, 2, 50}, {7, 7, 100}, {0, 9, 0}, {3, 4, 75}, {1, 4, 25}};
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.right) + " of " + std::to_string(c.asked));
    Score s = ScoreFromCounts(c.right, c.asked);
    EXPECT_EQ(CompareScore(s, c.value), 0);
    EXPECT_EQ(CompareScore(s, c.value - 1), 1);
    EXPECT_EQ(CompareScore(s, c.value + 1), -1);
  }
}

TEST(Score, EndOfProgramMarker) {
  Score s = EndOfProgramScore();
  EXPECT_TRUE(IsBelowZero(s));
  EXPECT_FALSE(IsBelowZero(ScoreFromCounts(0, 1)));
}

// Against the exact fraction 100 x right / asked: the band always agrees,
// and the number shown is the fraction rounded half up, except at the four
// halves 30.5, 52.5, 56.5 and 60.5, which are shown low.
TEST(Score, AgreesWithTheExactFractionForAllCountsUpTo1000) {
  int failures = 0;
  for (long asked = 1; asked <= 1000; ++asked)
    for (long right = 0; right <= asked; ++right) {
      Score s = ScoreFromCounts(static_cast<int>(right), static_cast<int>(asked));
      long hundred = 100 * right;  // exact value: hundred / asked
      auto cmp = [&](long x) { return hundred < x * asked ? -1 : hundred > x * asked ? 1 : 0; };
      int band = cmp(100) == 0 ? 1 : cmp(95) >= 0 ? 2 : cmp(80) >= 0 ? 3 : cmp(50) >= 0 ? 4 : 5;
      long shown = (2 * hundred + asked) / (2 * asked);
      if ((2 * hundred) % asked == 0) {
        long twice = 2 * hundred / asked;
        if (twice == 61 || twice == 105 || twice == 113 || twice == 121) --shown;
      }
      if ((Band(s) != band || RoundScore(s) != shown) && ++failures <= 10)
        ADD_FAILURE() << right << " of " << asked << ": shown " << RoundScore(s) << " band " << Band(s) << ", want "
                      << shown << " band " << band;
    }
  EXPECT_EQ(failures, 0);
}

}  // namespace
