// Reading recorded sound: the stretches that sound, their frequency and
// their edges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WaveRecord {
  int rate = 0, channels = 0;  // 0 when the file is no 16-bit PCM wave file
  std::vector<int16_t> samples;  // as far as the header's data size says
};

// A wave file as the tone generator records it (QUORVANDEL_SOUND_DEVICE=wav:PATH).
WaveRecord ReadWave(const std::string& path);

// The samples of a raw recording (16-bit, little-endian), such as ALSA's
// file plugin writes.
std::vector<int16_t> ReadRawSamples(const std::string& path);

struct SoundBurst {
  long first, last;  // the first and last non-zero samples
  long Length() const { return last - first + 1; }
};

// Sounding stretches, split wherever at least gap samples are exactly zero.
std::vector<SoundBurst> FindBursts(const std::vector<int16_t>& s, long gap);

// Sign changes of samples [from, to], at sub-sample positions.
std::vector<double> Crossings(const std::vector<int16_t>& s, long from, long to);

// The distances between those sign changes.
std::vector<double> HalfPeriods(const std::vector<int16_t>& s, long from, long to);

// The frequency from the rising edges between from and to, at rate samples
// a second; 0 when there are fewer than two.
double Frequency(const std::vector<int16_t>& s, long from, long to, double rate);
