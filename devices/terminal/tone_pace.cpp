// The clock the tone keeper keeps its outputs to.
#include <time.h>

#include <cerrno>

#include "devices/terminal/tone_output.h"

namespace {

constexpr int64_t NsPerSecond = 1'000'000'000;

}  // namespace

int64_t ToneNowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * NsPerSecond + t.tv_nsec;
}

int64_t OutputAheadNs(const ToneOutput& o) { return o.startNs + o.written * NsPerSecond / o.rate - ToneNowNs(); }

void PaceOutput(ToneOutput& o, int64_t leadNs) {
  // When the last frame written plays, less the lead allowed.
  const int64_t untilNs = o.startNs + o.written * NsPerSecond / o.rate - leadNs;
  if (untilNs <= ToneNowNs()) return;
  timespec t{static_cast<time_t>(untilNs / NsPerSecond), static_cast<long>(untilNs % NsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}
