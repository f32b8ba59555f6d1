// Where the tone keeper's samples go: an ALSA device (tone_alsa.cpp) or a
// wave file that takes them at a sound card's pace (tone_wave.cpp). Both
// take whole blocks, 16-bit signed, interleaved, and block like a sound
// card once their buffer is full. Only the keeper thread calls these.
#pragma once

#include <cstdint>

// QUORVANDEL_SOUND_DEVICE starting with this names a wave file to record
// into; anything else is an ALSA device name.
constexpr char WaveDevicePrefix[] = "wav:";

struct ToneOutput {
  void* pcm = nullptr;  // the ALSA device (snd_pcm_t), or none for the wave file
  int file = -1;        // the wave file, or -1
  int rate = 48000;
  int channels = 1;
  int frames = 960;         // per block
  int bufferFrames = 1920;  // what the device holds before a write blocks
  // The pace: frames written since startNs, on the monotonic clock.
  int64_t startNs = 0;
  int64_t written = 0;
};

// Opens the ALSA device name for playback (libasound is loaded the first
// time); false when there is no library or no such device.
bool AlsaOpen(ToneOutput& o, const char* name);
// Writes one block of o.frames frames; false when the device is lost.
bool AlsaWrite(ToneOutput& o, const int16_t* samples);
// With drain set, lets what was written play out first.
void AlsaClose(ToneOutput& o, bool drain);
// Frees what libasound keeps between devices (its parsed configuration).
void AlsaForget();

// Creates the wave file at path; false when it cannot be written.
bool WaveOpen(ToneOutput& o, const char* path);
// Waits, like a sound card, until the block has room, then writes it;
// false when the file takes no more.
bool WaveWrite(ToneOutput& o, const int16_t* samples);
void WaveClose(ToneOutput& o);

// Sleeps until at most leadNs of what was written are still ahead of the
// clock; the wave file's timing, and a bound for a device that takes
// samples faster than it plays them.
void PaceOutput(ToneOutput& o, int64_t leadNs);
// How far what was written is ahead of the clock.
int64_t OutputAheadNs(const ToneOutput& o);

// The monotonic clock, ns: the pace, and the time of tone requests.
int64_t ToneNowNs();
