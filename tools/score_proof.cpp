// score-proof: checks the score arithmetic over every pair of counts.
//   score-proof [--max N] [--threads N]
//
// For every 1 <= asked <= N (32767 by default) and 0 <= correct <= asked it
// compares ScoreFromCounts, RoundScore and CompareScore with an exact model
// of a real with a 40-bit significand (q = round(correct / asked), then
// s = round(q x 100), each rounded to nearest, halves away from zero), and
// checks what the result screen relies on: every band decision equals the
// decision on the exact fraction 100 x correct / asked, and the displayed
// number is that fraction rounded half up, except for the exact halves 30.5,
// 52.5, 56.5 and 60.5, which are shown one lower. Exit status 0 when all of
// it holds, 1 otherwise.

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <iterator>
#include <numeric>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testrun/score.h"

namespace {

constexpr int Bands[] = {0, 50, 80, 95, 100};
constexpr int LowHalves[] = {305, 525, 565, 605};  // ten times 30.5, 52.5, 56.5, 60.5

// value = m x 2^-k, m = 0 or 2^39 <= m < 2^40. For 0 < value <= 100 the
// exponent is negative, so k > 0; all products below fit in 64 bits because
// asked < 2^15.
struct Real40 {
  uint64_t m = 0;
  int k = 0;
};

int Bits(uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

// num / den to the nearest real with a 40-bit significand, for
// 0 < num <= den < 2^15.
Real40 Quotient(uint64_t num, uint64_t den) {
  // The smallest k with num x 2^k >= 2^39 x den.
  int k = 38 + Bits(den) - Bits(num);  // too small by one or two
  while ((num << k) < (den << 39)) ++k;
  uint64_t scaled = num << k;
  uint64_t m = scaled / den, r = scaled % den;
  if (2 * r >= den) ++m;  // a half goes up: the value is positive
  if (m == uint64_t{1} << 40) {
    m >>= 1;
    --k;
  }
  return {m, k};
}

// x x 100 to the nearest real with a 40-bit significand.
Real40 Times100(Real40 x) {
  uint64_t p = x.m * 100;  // below 2^47
  int drop = Bits(p) - 40;
  uint64_t m = p >> drop;
  if ((p >> (drop - 1)) & 1) ++m;  // the dropped bits are half or more
  int k = x.k - drop;
  if (m == uint64_t{1} << 40) {
    m >>= 1;
    --k;
  }
  return {m, k};
}

// Sign of (x - v) for 0 <= v <= 100.
int Compare(Real40 x, int v) {
  if (x.m == 0) return v > 0 ? -1 : v < 0 ? 1 : 0;
  uint64_t right = static_cast<uint64_t>(v) << x.k;
  return x.m < right ? -1 : x.m > right ? 1 : 0;
}

// x rounded to an integer, halves up.
long Round(Real40 x) {
  if (x.m == 0) return 0;
  return static_cast<long>(((x.m >> (x.k - 1)) + 1) >> 1);
}

struct Finding {
  int asked, correct;
  std::string what;
  bool operator<(const Finding& o) const {
    return asked != o.asked ? asked < o.asked : correct < o.correct;
  }
};

constexpr size_t FindingsKept = 20;

struct Tally {
  uint64_t pairs = 0;
  uint64_t mismatches = 0;
  std::set<Finding> findings;  // the first pairs that disagree
  std::set<int> lowHalves;     // exact halves shown low, ten times the value
  // Plain double with the same order of operations, for comparison.
  std::set<int> doubleLow, doubleHigh;  // halves shown below or above the display required
  uint64_t doubleOtherDisplay = 0, doubleBands = 0;
  void Note(int asked, int correct, std::string what) {
    ++mismatches;
    findings.insert({asked, correct, std::move(what)});
    if (findings.size() > FindingsKept) findings.erase(std::prev(findings.end()));
  }
  void Merge(const Tally& t) {
    pairs += t.pairs;
    mismatches += t.mismatches;
    for (const Finding& f : t.findings) {
      findings.insert(f);
      if (findings.size() > FindingsKept) findings.erase(std::prev(findings.end()));
    }
    lowHalves.insert(t.lowHalves.begin(), t.lowHalves.end());
    doubleLow.insert(t.doubleLow.begin(), t.doubleLow.end());
    doubleHigh.insert(t.doubleHigh.begin(), t.doubleHigh.end());
    doubleOtherDisplay += t.doubleOtherDisplay;
    doubleBands += t.doubleBands;
  }
};

bool IsListedLowHalf(int tenfold) {
  return std::find(std::begin(LowHalves), std::end(LowHalves), tenfold) != std::end(LowHalves);
}

std::string Describe(Real40 x) {
  return std::to_string(x.m) + "*2^-" + std::to_string(x.k);
}

void CheckPair(int asked, int correct, Tally& t) {
  ++t.pairs;
  Real40 s = correct == 0 ? Real40{} : Times100(Quotient(correct, asked));
  Score code = ScoreFromCounts(correct, asked);

  if (code.endOfProgram || code.significand != s.m || (s.m != 0 && code.exponent != -s.k))
    t.Note(asked, correct,
           "ScoreFromCounts gives " + std::to_string(code.significand) + "*2^" +
               std::to_string(code.exponent) + ", the model " + Describe(s));
  long shown = Round(s);
  if (RoundScore(code) != shown)
    t.Note(asked, correct,
           "RoundScore gives " + std::to_string(RoundScore(code)) + ", the model " +
               std::to_string(shown));

  // Exact fraction 100 x correct / asked against the bands.
  long hundred = 100L * correct;
  double d = static_cast<double>(correct) / asked * 100.0;
  for (int v : Bands) {
    int model = Compare(s, v);
    int got = CompareScore(code, v);
    if (got != model)
      t.Note(asked, correct,
             "CompareScore(" + std::to_string(v) + ") gives " + std::to_string(got) +
                 ", the model " + std::to_string(model));
    long exact = hundred - static_cast<long>(v) * asked;
    int exactSign = exact < 0 ? -1 : exact > 0 ? 1 : 0;
    if (model != exactSign)
      t.Note(asked, correct,
             "band edge " + std::to_string(v) + ": the score compares " +
                 std::to_string(model) + ", the exact fraction " + std::to_string(exactSign));
    if ((d < v ? -1 : d > v ? 1 : 0) != exactSign) ++t.doubleBands;
  }

  // Displayed number against the exact fraction rounded half up.
  long required = (2 * hundred + asked) / (2 * static_cast<long>(asked));
  bool half = (2 * hundred) % asked == 0 && (2 * hundred / asked) % 2 == 1;
  long doubleShown = std::lround(d);  // halves away from zero, as the display
  if (half) {
    int tenfold = static_cast<int>(10 * hundred / asked);
    if (asked % 8 != 0)
      t.Note(asked, correct, "an exact half with asked not a multiple of 8");
    if (shown == required - 1)
      t.lowHalves.insert(tenfold);
    else if (shown != required)
      t.Note(asked, correct, "an exact half shown as " + std::to_string(shown));
    long listed = IsListedLowHalf(tenfold) ? required - 1 : required;
    if (doubleShown < listed) t.doubleLow.insert(tenfold);
    if (doubleShown > listed) t.doubleHigh.insert(tenfold);
  } else {
    if (shown != required)
      t.Note(asked, correct,
             "shown as " + std::to_string(shown) + ", the exact fraction rounds to " +
                 std::to_string(required));
    if (doubleShown != required) ++t.doubleOtherDisplay;
  }
}

std::string Halves(const std::set<int>& tenfold) {
  std::string s;
  for (int h : tenfold) {
    if (!s.empty()) s += ' ';
    s += std::to_string(h / 10);
    s += '.';
    s += std::to_string(h % 10);
  }
  return s.empty() ? "none" : s;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: score-proof [--max N] [--threads N]\n");
  std::exit(64);
}

int ParseCount(std::string_view s, int lo, int hi) {
  int v;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || v < lo || v > hi) Usage();
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  int maxAsked = 32767;
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) Usage();
    if (arg == "--max")
      maxAsked = ParseCount(argv[++i], 1, 32767);
    else if (arg == "--threads")
      threads = ParseCount(argv[++i], 1, 1024);
    else
      Usage();
  }

  auto start = std::chrono::steady_clock::now();
  // The work per value of asked grows with it: hand them out from the top.
  std::atomic<int> next{maxAsked};
  std::mutex merge;
  Tally total;
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i)
    pool.emplace_back([&] {
      Tally t;
      for (int asked; (asked = next.fetch_sub(1)) >= 1;)
        for (int correct = 0; correct <= asked; ++correct) CheckPair(asked, correct, t);
      std::lock_guard lock(merge);
      total.Merge(t);
    });
  for (auto& th : pool) th.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The four halves shown low, as far as the range reaches them: h / 10 %
  // needs asked to be a multiple of 1000 / gcd(h, 1000).
  std::set<int> expectedLow;
  for (int h : LowHalves)
    if (1000 / std::gcd(h, 1000) <= maxAsked) expectedLow.insert(h);
  bool halvesRight = total.lowHalves == expectedLow;

  std::printf("pairs checked: %llu (asked 1..%d) in %.1f s on %d threads\n",
              static_cast<unsigned long long>(total.pairs), maxAsked, seconds, threads);
  std::printf("exact halves shown low: %s (expected %s)\n", Halves(total.lowHalves).c_str(),
              Halves(expectedLow).c_str());
  std::printf("plain double would show halves low: %s; high: %s; other numbers wrong: %llu;"
              " band decisions wrong: %llu\n",
              Halves(total.doubleLow).c_str(), Halves(total.doubleHigh).c_str(),
              static_cast<unsigned long long>(total.doubleOtherDisplay),
              static_cast<unsigned long long>(total.doubleBands));
  for (const Finding& f : total.findings)
    std::printf("MISMATCH %d of %d: %s\n", f.correct, f.asked, f.what.c_str());
  if (total.mismatches > total.findings.size())
    std::printf("... %llu mismatches in all\n", static_cast<unsigned long long>(total.mismatches));
  if (total.mismatches != 0 || !halvesRight) return 1;
  std::printf("all pairs agree\n");
  return 0;
}
