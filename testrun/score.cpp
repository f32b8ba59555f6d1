#include "testrun/score.h"

namespace {

using u128 = unsigned __int128;

constexpr int SignificandBits = 40;
constexpr uint64_t SignificandLow = uint64_t{1} << (SignificandBits - 1);  // the smallest
constexpr uint64_t SignificandHigh = uint64_t{1} << SignificandBits;       // one past the largest
constexpr int Percent = 100;

int BitLength(u128 v) {
  int n = 0;
  while (v != 0) {
    v >>= 1;
    ++n;
  }
  return n;
}

// The real nearest to num / den for 0 < num <= den.
Score Round40(u128 num, u128 den) {
  int k = SignificandBits - 1;
  while ((num << k) / den < SignificandLow) ++k;
  // floor(num x 2^k / den) now lies in [2^39, 2^40); round half up.
  u128 m = ((num << (k + 1)) + den) / (2 * den);
  if (m >= SignificandHigh) {
    m >>= 1;
    --k;
  }
  Score s;
  s.significand = static_cast<uint64_t>(m);
  s.exponent = -k;
  return s;
}

}  // namespace

Score ScoreFromCounts(int correct, int asked) {
  if (asked <= 0 || correct <= 0 || correct > asked) return {};
  Score q = Round40(static_cast<u128>(correct), static_cast<u128>(asked));
  // q x 100 = significand x 100 x 2^exponent, rounded to 40 bits again.
  u128 product = static_cast<u128>(q.significand) * Percent;
  int drop = BitLength(product) - SignificandBits;
  u128 m = (product + (u128{1} << (drop - 1))) >> drop;
  if (m >= SignificandHigh) {
    m >>= 1;
    ++drop;
  }
  Score s;
  s.significand = static_cast<uint64_t>(m);
  s.exponent = q.exponent + drop;
  return s;
}

Score EndOfProgramScore() {
  Score s;
  s.endOfProgram = true;
  s.significand = SignificandLow;
  s.exponent = -(SignificandBits - 1);
  return s;
}

bool IsBelowZero(Score s) { return s.endOfProgram; }

int CompareScore(Score s, int x) {
  if (s.significand == 0) return x > 0 ? -1 : x < 0 ? 1 : 0;
  // significand x 2^exponent against x; exponent is negative for 0 < s <= 100.
  u128 left = s.significand, right = static_cast<u128>(x);
  if (s.exponent < 0)
    right <<= -s.exponent;
  else
    left <<= s.exponent;
  return left < right ? -1 : left > right ? 1 : 0;
}

long RoundScore(Score s) {
  if (s.significand == 0) return 0;
  if (s.exponent >= 0) return static_cast<long>(s.significand << s.exponent);
  int k = -s.exponent;
  u128 half = u128{1} << (k - 1);
  return static_cast<long>((static_cast<u128>(s.significand) + half) >> k);
}
