// The success rate in percent as a real with a 40-bit significand (the
// leading 1 included), every operation rounded to nearest with halves going
// to the larger magnitude. Integer arithmetic on the two counts gives
// exactly the values that such a real would hold.
#pragma once

#include <cstdint>

struct Score {
  bool endOfProgram = false;  // the marker -1.0
  uint64_t significand = 0;   // 0, or 2^39 <= significand < 2^40
  int exponent = 0;           // value = significand x 2^exponent
};

// (correct / asked) x 100, each step rounded to 40 bits; 0 when asked is 0.
Score ScoreFromCounts(int correct, int asked);
Score EndOfProgramScore();

bool IsBelowZero(Score s);
// -1, 0 or 1 as s is below, equal to or above x (s not the marker).
int CompareScore(Score s, int x);
// s rounded to the nearest integer, halves away from zero.
long RoundScore(Score s);
