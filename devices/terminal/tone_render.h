// What the sound card plays: tones of a known length placed on a sample
// timeline, as a band-limited square wave with short ramps, and the beep of
// code 7 over them. Only the tone keeper calls these, once the output is
// open; nothing here blocks, allocates or calls a library.
#pragma once

#include <cstdint>

// A tone as the caller gives it: hz Hz for ms milliseconds, from ns on the
// caller's steady clock; or, with beep set, the beep of code 7.
struct ToneRequest {
  int64_t ns;
  unsigned hz;
  unsigned ms;
  bool beep;
};

constexpr unsigned ToneQueueSize = 64;
constexpr unsigned BeepHz = 800;
constexpr unsigned BeepMs = 100;

struct Voice {
  bool on = false;
  int ramp = 0;        // 0..rampLength: the gain in steps
  double phase = 0;    // 0..1
  double step = 0;     // phase advance per sample
  int64_t left = 0;    // samples of on-time still to go
};

// The keeper's own state. The sample timeline maps the caller's clock to
// samples: ns plays at anchorPos + (ns - anchorNs) x rate. It is drawn when
// the first tone arrives and only drawn afresh when a tone would fall behind
// what has been written or too far ahead of it, so tones keep the distances
// their calls had.
struct ToneRenderer {
  int rate = 48000;
  int channels = 1;
  int frames = 960;       // per block
  int rampLength = 72;    // samples
  int64_t pos = 0;        // samples written since the device started
  bool anchored = false;
  int64_t anchorNs = 0, anchorPos = 0;
  ToneRequest waiting[ToneQueueSize];  // taken from the callers, not yet begun
  unsigned head = 0, count = 0;
  bool headPlaced = false;
  int64_t headAt = 0;     // the sample the first waiting request begins at
  int64_t toneEnd = 0;    // the sample at which the sounding tone's on-time ends
  Voice tone, beep;
};

// A fresh timeline for a device of this rate, channel count and buffer.
void RenderReset(ToneRenderer& r, int rate, int channels, int frames);

// Queues a request for RenderBlock; false when the queue is full.
bool RenderTake(ToneRenderer& r, const ToneRequest& request);

// Fills out (frames x channels samples) with the next block, which the
// keeper renders at nowNs on the callers' clock. With fadeOut set
// every sound fades out at once and waiting requests are dropped.
void RenderBlock(ToneRenderer& r, int64_t nowNs, int16_t* out, int frames, bool fadeOut);

// Whether nothing sounds and nothing waits.
bool RenderIdle(const ToneRenderer& r);
