/*
 * Reads recorded sound and measures it. ReadWave and ReadRawSamples turn a file into 16-bit
 * samples, FindBursts finds the stretches with sound, and HalfPeriods and Frequency measure within
 * such a stretch through the zero crossings. Positions are sample indices, and the end of a range
 * is included.
 */
#include "tests/lib/wave.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Little-endian, at most 4 bytes: 44 AC 00 00 gives 44100.
uint32_t Le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::vector<int16_t> Samples(const std::string& b, size_t from, size_t bytes) {
  // An odd last byte is dropped.
  std::vector<int16_t> s(bytes / 2);
  for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<int16_t>(Le(b, from + 2 * i, 2));
  return s;
}

}  // namespace

WaveRecord ReadWave(const std::string& path) {
  const std::string b = ReadBytes(path);
  WaveRecord w;
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return w;
  int rate = 0, channels = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const size_t size = Le(b, at + 4, 4);
    at += 8;
    if (id == "fmt " && size >= 16 && at + 16 <= b.size()) {
      if (Le(b, at, 2) != 1 || Le(b, at + 14, 2) != 16) return w;  // 16-bit PCM only
      channels = static_cast<int>(Le(b, at + 2, 2));
      rate = static_cast<int>(Le(b, at + 4, 4));
    } else if (id == "data") {
      // The format has to come before the data. The result is filled in only from here on, so
      // every earlier return gives it unchanged.
      if (rate == 0) return w;
      w.rate = rate;
      w.channels = channels;
      // The stated size may be larger than what the file holds, so it is cut to the bytes present.
      w.samples = Samples(b, at, std::min(size, b.size() - at));
      return w;
    }
    // Chunks are padded to an even length: a size of 5 moves on by 6.
    at += size + (size & 1);
  }
  return w;
}

std::vector<int16_t> ReadRawSamples(const std::string& path) {
  const std::string b = ReadBytes(path);
  return Samples(b, 0, b.size());
}

// Fewer than gap zeros in a row do not end a burst. With gap 3, the samples 0 5 0 0 7 0 0 0 9 give
// the bursts 1-4 and 8-8.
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
  // n rising crossings span n - 1 periods: 11 of them over 1000 samples at a rate of 44100 give
  // 441 Hz.
  return (rising.size() - 1) * rate / (rising.back() - rising.front());
}
