// Runs a program in an 80 x 25 pseudo-terminal and records what it writes,
// each piece stamped with the moment it arrived at the master side.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Piece {
  int64_t ns;  // monotonic clock
  std::string bytes;
};

struct PtyChild {
  pid_t pid = -1;
  int master = -1;
  int64_t startNs = 0;  // just before the fork
  bool ended = false;   // the master reported the end of the output
  std::vector<Piece> pieces;
};

// A run of pieces with no gap longer than the one Bursts was given.
struct Burst {
  int64_t firstNs, lastNs;
  std::string bytes;
};

int64_t NowNs();

// Starts argv in dir with TERM=term (plus QUORVANDEL_SOUND=off and a
// UTF-8 locale, then env: "NAME=value" to set, "NAME" to unset) on a new
// pseudo-terminal of 80 x 25. Exits on failure.
PtyChild PtyStart(const std::vector<std::string>& argv, const std::string& dir, const std::string& term,
                  const std::vector<std::string>& env = {});

// Records what arrives until the monotonic clock reaches deadlineNs or the
// output ends.
void PtyReadUntil(PtyChild& c, int64_t deadlineNs);

// Records until nothing has arrived for quietMs (true), or limitMs have
// passed or the output ended (false).
bool PtyReadUntilQuiet(PtyChild& c, int quietMs, int limitMs);

void PtySend(PtyChild& c, std::string_view keys);

// Waits up to limitMs for the child to end, then kills it; returns the wait
// status and fills usage. The master is closed.
int PtyFinish(PtyChild& c, int limitMs, rusage* usage);

// Ends the child with sig and waits for it (at most two seconds).
int PtyKill(PtyChild& c, int sig, rusage* usage);

// The pieces from index from on, grouped into bursts.
std::vector<Burst> Bursts(const std::vector<Piece>& pieces, size_t from, int gapMs);

size_t ByteCount(const std::vector<Piece>& pieces, size_t from = 0);
