#include "tests/lib/wave.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>

std::vector<int16_t> ReadRawSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> s(bytes.size() / 2);
  std::copy_n(bytes.data(), s.size() * 2, reinterpret_cast<char*>(s.data()));
  return s;
}

std::vector<SoundBurst> FindBursts(const std::vector<int16_t>& s, long gap) {
  std::vector<SoundBurst> bursts;
  long zeros = 0;
  for (long i = 0; i < static_cast<long>(s.size()); i++) {
    if (s[i] == 0) {
      zeros++;
      continue;
    }
    if (bursts.empty() || zeros >= gap)
      bursts.push_back({i, i});
    else
      bursts.back().last = i;
    zeros = 0;
  }
  return bursts;
}

std::vector<double> Crossings(const std::vector<int16_t>& s, long from, long to) {
  std::vector<double> at;
  for (long i = from + 1; i <= to; i++)
    if ((s[i - 1] < 0) != (s[i] < 0) && s[i - 1] != s[i])
      at.push_back(i - 1 + static_cast<double>(s[i - 1]) / (s[i - 1] - s[i]));
  return at;
}

std::vector<double> HalfPeriods(const std::vector<int16_t>& s, long from, long to) {
  std::vector<double> at = Crossings(s, from, to), halves;
  for (std::size_t i = 1; i < at.size(); i++) halves.push_back(at[i] - at[i - 1]);
  return halves;
}

double Frequency(const std::vector<int16_t>& s, long from, long to, double rate) {
  std::vector<double> rising;
  for (double x : Crossings(s, from, to))
    if (s[static_cast<long>(x) + 1] > 0) rising.push_back(x);
  if (rising.size() < 2) return 0;
  return (rising.size() - 1) * rate / (rising.back() - rising.front());
}
