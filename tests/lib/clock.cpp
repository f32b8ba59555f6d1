/*
 * Folds the monotonic clock's seconds and nanoseconds into one 64-bit count.
 */
#include "tests/lib/clock.h"

#include <time.h>

int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}
