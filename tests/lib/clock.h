// The monotonic clock the tests and the benchmarks time with.
#pragma once

#include <cstdint>

int64_t NowNs();
