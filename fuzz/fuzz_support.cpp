/*
 * Makes failures abort the process: FuzzFail does so directly, SimResetTrapped through a stream
 * whose write callback aborts.
 */
#include "fuzz/fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "devices/sim/sim.h"

namespace {

ssize_t AbortOnWrite(void*, const char* bytes, size_t size) {
  std::fprintf(stderr, "the simulated device ended the process:\n%.*s\n",
               static_cast<int>(size < 4000 ? size : 4000), bytes);
  std::abort();
}

}  // namespace

void SimResetTrapped() {
  static FILE* trap = [] {
    FILE* f = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, AbortOnWrite, nullptr, nullptr});
    if (f == nullptr) FuzzFail("fopencookie failed");
    // Without buffering, the first write reaches AbortOnWrite at once, with the call that caused
    // it still on the stack.
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
  }();
  SimReset(trap);
}

void FuzzFail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::abort();
}
