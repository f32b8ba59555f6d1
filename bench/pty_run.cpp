/*
 * Runs a program on a pseudo-terminal and keeps its output as time-stamped pieces. PtyStart makes
 * the child; the waiting calls, PtySend and PtyFinish all take output in through ReadSome, which
 * appends to the same list, so pieces stay in order of arrival. PtyFinish comes last: it reaps the
 * child and closes the master. Bursts and ByteCount work on the recorded pieces alone.
 */
#include "pty_run.h"

#include "tests/lib/pty_launch.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

PtyChild PtyStart(const std::vector<std::string>& argv, const std::string& dir, const std::string& term,
                  const std::vector<std::string>& env) {
  PtyLaunchOptions o;
  o.argv = argv;
  o.dir = dir;
  o.env = {"TERM=" + term, "QUORVANDEL_SOUND=off", "LC_ALL=C.UTF-8"};
  o.env.insert(o.env.end(), env.begin(), env.end());
  PtyChild c;
  c.startNs = NowNs();
  c.pid = PtyLaunch(o, c.master);
  if (c.pid < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  return c;
}

namespace {

// Waits up to timeoutMs for output and records all there is. False when
// nothing came.
bool ReadSome(PtyChild& c, int timeoutMs) {
  if (c.ended) return false;
  pollfd p{c.master, POLLIN, 0};
  int r = poll(&p, 1, timeoutMs);
  if (r <= 0) return false;
  bool got = false;
  // Reads until EAGAIN says the master is drained, so the master has to be non-blocking; otherwise
  // read would wait here past the timeout.
  for (;;) {
    char buf[65536];
    ssize_t n = read(c.master, buf, sizeof buf);
    if (n > 0) {
      c.pieces.push_back({NowNs(), std::string(buf, static_cast<size_t>(n))});
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    c.ended = true;  // EIO: the slave side is closed
    break;
  }
  return got;
}

int RemainingMs(int64_t deadlineNs) {
  int64_t left = deadlineNs - NowNs();
  if (left <= 0) return 0;
  // Rounds up: 0.4 ms left becomes 1 ms. Rounded down it would be 0, and the callers would spin on
  // poll until the deadline.
  return static_cast<int>((left + 999999) / 1000000);
}

}  // namespace

void PtyReadUntil(PtyChild& c, int64_t deadlineNs) {
  while (!c.ended && NowNs() < deadlineNs) ReadSome(c, RemainingMs(deadlineNs));
}

bool PtyReadUntilQuiet(PtyChild& c, int quietMs, int limitMs) {
  const int64_t limit = NowNs() + int64_t{limitMs} * 1000000;
  // Silence counts from the call itself, so a program that writes nothing gives true after
  // quietMs.
  int64_t last = NowNs();
  while (!c.ended && NowNs() < limit) {
    int64_t quietEnd = last + int64_t{quietMs} * 1000000;
    if (NowNs() >= quietEnd) return true;
    if (ReadSome(c, RemainingMs(std::min(quietEnd, limit)))) last = c.pieces.back().ns;
  }
  return false;
}

void PtySend(PtyChild& c, std::string_view keys) {
  while (!keys.empty()) {
    ssize_t n = write(c.master, keys.data(), keys.size());
    if (n > 0) {
      keys.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      ReadSome(c, 1);  // make room: the program may be blocked writing
    } else {
      // Any other error ends the sending, with the remaining keys unsent.
      return;
    }
  }
}

int PtyFinish(PtyChild& c, int limitMs, rusage* usage) {
  const int64_t limit = NowNs() + int64_t{limitMs} * 1000000;
  int status = 0;
  rusage ru{};
  for (;;) {
    pid_t r = wait4(c.pid, &status, WNOHANG, &ru);
    if (r == c.pid) break;
    if (NowNs() >= limit) {
      kill(c.pid, SIGKILL);
      wait4(c.pid, &status, 0, &ru);
      break;
    }
    // Keep reading, so that a program writing its last screen is not blocked.
    if (!ReadSome(c, 10)) usleep(2000);
  }
  // Both ways out of the loop have filled ru through wait4, so the usage is there for a killed
  // child too.
  if (usage) *usage = ru;
  if (c.master >= 0) close(c.master);
  c.master = -1;
  c.pid = -1;
  return status;
}

int PtyKill(PtyChild& c, int sig, rusage* usage) {
  if (c.pid > 0) kill(c.pid, sig);
  return PtyFinish(c, 2000, usage);
}

std::vector<Burst> Bursts(const std::vector<Piece>& pieces, size_t from, int gapMs) {
  std::vector<Burst> out;
  for (size_t i = from; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    // The gap is measured from the burst's last piece, not its first. With gapMs 20, pieces at 0,
    // 15, 30 and 60 ms make two bursts, 0 to 30 and 60; a gap of exactly 20 ms does not split.
    if (out.empty() || p.ns - out.back().lastNs > int64_t{gapMs} * 1000000)
      out.push_back({p.ns, p.ns, p.bytes});
    else {
      out.back().lastNs = p.ns;
      out.back().bytes += p.bytes;
    }
  }
  return out;
}

size_t ByteCount(const std::vector<Piece>& pieces, size_t from) {
  size_t n = 0;
  for (size_t i = from; i < pieces.size(); ++i) n += pieces[i].bytes.size();
  return n;
}
