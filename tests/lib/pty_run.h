// A program on a pseudo-terminal, for the tests and the benchmarks alike:
// what it writes is kept as stamped pieces, as one string, and as the
// screen a terminal would show.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/lib/clock.h"
#include "tests/lib/pty_launch.h"
#include "tests/lib/pty_screen.h"

struct Piece {
  int64_t ns;  // NowNs when it was read
  std::string bytes;
};

// A run of pieces with no gap longer than the one Bursts was given.
struct Burst {
  int64_t firstNs, lastNs;
  std::string bytes;
};

struct Pty {
  pid_t pid = -1;
  int master = -1;
  int slave = -1;  // kept open so that the modes can be read after the exit
  termios before{};
  int64_t startNs = 0;        // just before the start
  std::vector<Piece> pieces;  // every read
  std::string output;         // every byte read
  int64_t matchedAt = -1;     // ms from the start of the read that made the last wait succeed
  PtyScreen screen;
  bool exited = false;
  int status = -1;  // exit status, or 128 + the signal that ended it

  Pty() = default;
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  ~Pty();
};

// Starts options.argv in a new session on a new pseudo-terminal with the
// tests' own terminal, locale and sound driver (TERM=xterm-256color,
// LC_ALL=C.UTF-8, QUORVANDEL_SOUND=off), whatever the caller's
// environment holds; options.env comes after and overrides them. The modes
// of the terminal are saved in before, then options.typedFirst is typed.
bool PtyStart(Pty& pty, const PtyOptions& options);

// Waits up to timeoutMs for output and reads all there is; false when
// nothing came.
bool PtyRead(Pty& pty, int timeoutMs);
// Reads until the monotonic clock reaches deadlineNs.
void PtyReadUntil(Pty& pty, int64_t deadlineNs);
// Reads until nothing has arrived for quietMs (true), or limitMs have
// passed or the program has ended (false).
bool PtyReadUntilQuiet(Pty& pty, int quietMs, int limitMs);

// Sends bytes as typed, reading the output meanwhile (5 s at most).
void PtySend(Pty& pty, std::string_view bytes);
void PtyResize(Pty& pty, int cols, int rows);
void PtySignal(Pty& pty, int sig);
// Closes the master side: the terminal hangs up.
void PtyHangUp(Pty& pty);
int64_t PtyNowMs(const Pty& pty);

// Whether the program has ended; sets exited and status when it has.
bool PtyReap(Pty& pty);
// Waits up to limitMs for the program to end, reading its output, then
// kills it; returns the wait status (0 when PtyReap has taken it) and
// fills usage. The master is closed.
int PtyFinish(Pty& pty, int limitMs, rusage* usage);
// Ends the program with sig and waits for it (at most two seconds).
int PtyKill(Pty& pty, int sig, rusage* usage);

// The pieces from index from on, grouped into bursts.
std::vector<Burst> Bursts(const std::vector<Piece>& pieces, size_t from, int gapMs);
size_t ByteCount(const std::vector<Piece>& pieces, size_t from = 0);
