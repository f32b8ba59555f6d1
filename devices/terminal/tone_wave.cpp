// The recording output: what would go to the sound card goes into a wave
// file (16-bit PCM, mono, 48 kHz), taken at the pace of a sound card with a
// buffer of two blocks, so that tones land in it where a card would play
// them. The header is brought up to date with every block: the file can be
// read while it grows, and after a program that never closed it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devices/terminal/tone_output.h"

namespace {

constexpr int WaveRate = 48000;
constexpr int WaveFrames = 960;  // 20 ms
constexpr int WaveBlocks = 2;
constexpr int HeaderBytes = 44;
constexpr int SampleBytes = 2;
constexpr int64_t NsPerSecond = 1'000'000'000;

void PutLe(unsigned char* at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The RIFF header of a file with dataBytes of samples.
void Header(unsigned char (&h)[HeaderBytes], const ToneOutput& o, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  PutLe(h + 4, 36 + dataBytes, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, 16, 4);  // the format chunk's size
  PutLe(h + 20, 1, 2);   // PCM
  PutLe(h + 22, static_cast<uint32_t>(o.channels), 2);
  PutLe(h + 24, static_cast<uint32_t>(o.rate), 4);
  PutLe(h + 28, static_cast<uint32_t>(o.rate * o.channels * SampleBytes), 4);
  PutLe(h + 32, static_cast<uint32_t>(o.channels * SampleBytes), 2);
  PutLe(h + 34, 8 * SampleBytes, 2);
  std::memcpy(h + 36, "data", 4);
  PutLe(h + 40, dataBytes, 4);
}

}  // namespace

bool WaveOpen(ToneOutput& o, const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  o.pcm = nullptr;
  o.file = fd;
  o.rate = WaveRate;
  o.channels = 1;
  o.frames = WaveFrames;
  o.bufferFrames = WaveFrames * WaveBlocks;
  unsigned char h[HeaderBytes];
  Header(h, o, 0);
  if (!WriteAll(fd, h, sizeof h)) {
    WaveClose(o);
    return false;
  }
  o.startNs = ToneNowNs();
  o.written = 0;
  return true;
}

bool WaveWrite(ToneOutput& o, const int16_t* samples) {
  // Room for the block once the card has played all but the rest of its
  // buffer.
  PaceOutput(o, int64_t{o.bufferFrames - o.frames} * NsPerSecond / o.rate);
  const size_t count = static_cast<size_t>(o.frames) * static_cast<size_t>(o.channels);
  unsigned char bytes[WaveFrames * SampleBytes * 8];
  if (count * SampleBytes > sizeof bytes) return false;
  for (size_t i = 0; i < count; i++) PutLe(bytes + SampleBytes * i, static_cast<uint16_t>(samples[i]), SampleBytes);
  if (!WriteAll(o.file, bytes, count * SampleBytes)) return false;
  o.written += o.frames;
  unsigned char h[HeaderBytes];
  Header(h, o, static_cast<uint32_t>(o.written * o.channels * SampleBytes));
  return pwrite(o.file, h, sizeof h, 0) == HeaderBytes;
}

void WaveClose(ToneOutput& o) {
  close(o.file);
  o.file = -1;
}
