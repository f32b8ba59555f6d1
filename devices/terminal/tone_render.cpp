#include "devices/terminal/tone_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double Volume = 0.22;         // of full scale
constexpr double RampSeconds = 0.0015;  // linear fade in and out
// A tone that comes within this time of the end of the one before (the
// caller's wake-up after its pause) joins it without a gap. Half the
// shortest gap the countdown makes (4 ms).
constexpr double JoinSeconds = 0.002;
// A request that ended this long before the device could play it is dropped.
constexpr int64_t StaleNs = 500'000'000;
constexpr int64_t NsPerSecond = 1'000'000'000;

int64_t Samples(const ToneRenderer& r, double seconds) { return std::llround(seconds * r.rate); }

double StepFor(const ToneRenderer& r, unsigned hz) {
  return std::min(static_cast<double>(hz), r.rate / 2.0) / r.rate;
}

// Correction of a naive square wave's jumps (polyBLEP), t the phase since
// the jump, dt the phase step.
double Blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1;
  }
  if (t > 1 - dt) {
    t = (t - 1) / dt;
    return t * t + t + t + 1;
  }
  return 0;
}

double NextSample(const ToneRenderer& r, Voice& v) {
  if (v.on) {
    if (v.ramp < r.rampLength) v.ramp++;
  } else if (v.ramp > 0) {
    v.ramp--;
  }
  if (v.ramp == 0) return 0;
  double dt = std::min(v.step, 0.5);
  double half = v.phase < 0.5 ? v.phase + 0.5 : v.phase - 0.5;  // no wrap: 1.0 may come out
  double s = (v.phase < 0.5 ? 1.0 : -1.0) + Blep(v.phase, dt) - Blep(half, dt);
  v.phase += v.step;
  if (v.phase >= 1) v.phase -= std::floor(v.phase);
  return s * v.ramp / r.rampLength;
}

bool Idle(const Voice& v) { return !v.on && v.ramp == 0; }

// Turns a voice on for samples samples; one still sounding keeps its phase.
void Begin(const ToneRenderer& r, Voice& v, unsigned hz, int64_t samples) {
  if (Idle(v)) v.phase = 0;
  v.step = StepFor(r, hz);
  v.on = samples > 0;
  v.left = samples;
}

int64_t OnLine(const ToneRenderer& r, int64_t ns) {
  return r.anchorPos + std::llround(static_cast<double>(ns - r.anchorNs) * r.rate / NsPerSecond);
}

// The sample at which a tone asked for at ns begins, s being the first
// sample not yet written and nowNs the time of the block that starts at
// r.pos. A tone asked for during the last block goes one block ahead; the
// line is drawn afresh for it when there is none yet or when it has drifted
// out of reach. An older tone (the device was opening, or stalled) keeps its
// distance from the ones before it, and when that is already past, it plays
// at once and the ones after it keep their distance from it.
int64_t Place(ToneRenderer& r, int64_t ns, int64_t nowNs, int64_t s) {
  const int64_t lead = 2 * int64_t{r.frames} + r.rate / 10;
  const bool fresh = (nowNs - ns) * r.rate < int64_t{r.frames} * NsPerSecond;
  if (!r.anchored || (fresh && (OnLine(r, ns) < s || OnLine(r, ns) > s + lead))) {
    r.anchored = true;
    r.anchorNs = nowNs;
    r.anchorPos = r.pos + r.frames;
  }
  if (OnLine(r, ns) < s) {
    r.anchorNs = ns;
    r.anchorPos = s;
  }
  int64_t at = OnLine(r, ns);
  if (at < r.toneEnd + Samples(r, JoinSeconds)) at = std::max(r.toneEnd, s);
  return at;
}

void Pop(ToneRenderer& r) {
  r.head = (r.head + 1) % ToneQueueSize;
  r.count--;
  r.headPlaced = false;
}

// Begins every waiting request that is due at sample s.
void BeginDue(ToneRenderer& r, int64_t nowNs, int64_t s) {
  while (r.count > 0) {
    const ToneRequest& q = r.waiting[r.head];
    if (!r.headPlaced) {
      int64_t endNs = q.ns + (q.beep ? 0 : int64_t{q.ms} * 1'000'000);
      if (nowNs - endNs > StaleNs) {
        Pop(r);
        continue;
      }
      r.headAt = q.beep ? s : Place(r, q.ns, nowNs, s);
      r.headPlaced = true;
    }
    if (r.headAt > s) return;
    if (q.beep) {
      Begin(r, r.beep, BeepHz, Samples(r, BeepMs / 1000.0));
    } else {
      Begin(r, r.tone, q.hz, Samples(r, q.ms / 1000.0));
      r.toneEnd = s + r.tone.left;
    }
    Pop(r);
  }
}

}  // namespace

void RenderReset(ToneRenderer& r, int rate, int channels, int frames) {
  r = ToneRenderer{};
  r.rate = rate;
  r.channels = channels;
  r.frames = frames;
  r.rampLength = std::max(1, static_cast<int>(Samples(r, RampSeconds)));
}

bool RenderTake(ToneRenderer& r, const ToneRequest& request) {
  if (r.count == ToneQueueSize) return false;
  r.waiting[(r.head + r.count) % ToneQueueSize] = request;
  r.count++;
  return true;
}

void RenderBlock(ToneRenderer& r, int64_t nowNs, int16_t* out, int frames, bool fadeOut) {
  if (fadeOut) {
    r.tone.on = r.beep.on = false;
    r.count = 0;
    r.headPlaced = false;
  }
  const int64_t end = r.pos + frames;
  int64_t s = r.pos;
  while (s < end) {
    BeginDue(r, nowNs, s);
    int64_t stop = r.count > 0 ? std::min(end, r.headAt) : end;  // BeginDue left headAt > s
    if (Idle(r.tone) && Idle(r.beep)) {
      // Silence up to the next request: most of the time.
      std::memset(out, 0, static_cast<size_t>((stop - s) * r.channels) * sizeof *out);
      out += (stop - s) * r.channels;
      s = stop;
      continue;
    }
    for (; s < stop; s++) {
      // The beep takes over from the tone, which fades under it and back.
      double tone = NextSample(r, r.tone);
      double beep = NextSample(r, r.beep);
      double v = Volume * (tone * (r.rampLength - r.beep.ramp) / r.rampLength + beep);
      if (r.beep.left > 0 && --r.beep.left == 0) r.beep.on = false;
      if (r.tone.left > 0 && --r.tone.left == 0) r.tone.on = false;
      auto sample = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
      for (int c = 0; c < r.channels; c++) *out++ = sample;
    }
  }
  r.pos = end;
}

bool RenderIdle(const ToneRenderer& r) { return r.count == 0 && Idle(r.tone) && Idle(r.beep); }
