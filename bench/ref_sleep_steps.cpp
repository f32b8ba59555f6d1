// The reference for the countdown's timing: a plain loop of clock_nanosleep
// with the countdown's steps (a pause, one bar cell erased, a 50 ms beep),
// writing to the terminal what erasing one cell needs at least. Then it
// waits, blocked in a read of the terminal, until a line or the hang-up.
//   ref-sleep-steps PAUSE_MS STEPS BEEP_MS
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Put(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(STDOUT_FILENO, s.data() + done, s.size() - done);
    if (n <= 0) std::exit(1);
    done += static_cast<size_t>(n);
  }
}

void SleepMs(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &t, &t) != 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ref-sleep-steps PAUSE_MS STEPS BEEP_MS\n");
    return 64;
  }
  const long pause = std::atol(argv[1]), steps = std::atol(argv[2]), beep = std::atol(argv[3]);
  std::string bar = "\x1b[H\x1b[2J\x1b[16;21H\x1b[33;44mLimit:";
  for (long i = 0; i < steps; ++i) bar += "\u2591";
  Put(bar);
  for (long k = 1; k <= steps; ++k) {
    SleepMs(pause);
    Put("\x1b[16;" + std::to_string(60 - k) + "H\x1b[34;44m ");
    SleepMs(beep);
  }
  Put("\x1b[0m\x1b[20;1Hend");
  char c;
  while (read(STDIN_FILENO, &c, 1) > 0 && c != '\n') {
  }
  return 0;
}
