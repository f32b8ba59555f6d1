/*
 * Runs a program on a pseudo-terminal and collects its output in pieces, output and screen, which
 * PtyRead extends together. The waiting functions loop around PtyRead, and PtySend reads too,
 * because a program whose terminal nobody reads blocks once the buffer is full. exited guards the
 * pid: it is set when the status has been collected, after which the pid may belong to another
 * process and must not be signalled.
 */
#include "tests/lib/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr int64_t NsPerMs = 1000000;
constexpr int SendLimitMs = 5000;

int RemainingMs(int64_t deadlineNs) {
  int64_t left = deadlineNs - NowNs();
  if (left <= 0) return 0;
  // Rounds up: 0.3 ms left gives 1, while 0 would make poll return at once and the caller spin.
  return static_cast<int>((left + NsPerMs - 1) / NsPerMs);
}

int StatusOf(int waitStatus) {
  // A program killed by SIGKILL, signal 9, gets 137, as in a shell.
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

}  // namespace

Pty::~Pty() {
  if (pid > 0 && !exited) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

bool PtyStart(Pty& p, const PtyOptions& options) {
  PtyOptions o = options;
  // The child applies the list in order, so an entry of options.env replaces a default of the same
  // name.
  o.env = {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "QUORVANDEL_SOUND=off"};
  o.env.insert(o.env.end(), options.env.begin(), options.env.end());
  PtyScreenResize(p.screen, o.cols, o.rows);
  p.startNs = NowNs();
  // The modes are read before the program starts; what is typed first is
  // still in the cooked terminal's hands.
  p.pid = PtyLaunch(o, p.master, [&](int master) {
    // While this descriptor is open, the master reports no hang-up when the program exits; the
    // exit shows only through waitpid or wait4.
    p.slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.slave < 0 || tcgetattr(p.slave, &p.before) != 0) return false;
    return o.typedFirst.empty() || write(master, o.typedFirst.data(), o.typedFirst.size()) >= 0;
  });
  return p.pid > 0;
}

bool PtyRead(Pty& p, int timeoutMs) {
  if (p.master < 0) {
    // After a hang-up there is nothing to poll; the nap keeps callers that loop until a deadline
    // from spinning.
    if (timeoutMs > 0) usleep(static_cast<useconds_t>(std::min(timeoutMs, 20)) * 1000);
    return false;
  }
  pollfd fd{p.master, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0 || !(fd.revents & POLLIN)) return false;
  bool got = false;
  for (;;) {
    char buf[65536];
    ssize_t n = read(p.master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view bytes(buf, static_cast<size_t>(n));
    p.pieces.push_back({NowNs(), std::string(bytes)});
    p.output += bytes;
    PtyScreenFeed(p.screen, bytes);
    got = true;
  }
  return got;
}

void PtyReadUntil(Pty& p, int64_t deadlineNs) {
  while (NowNs() < deadlineNs) PtyRead(p, RemainingMs(deadlineNs));
}

bool PtyReadUntilQuiet(Pty& p, int quietMs, int limitMs) {
  const int64_t limit = NowNs() + limitMs * NsPerMs;
  int64_t last = NowNs();
  while (NowNs() < limit) {
    int64_t quietEnd = last + quietMs * NsPerMs;
    if (NowNs() >= quietEnd) return true;
    if (PtyRead(p, RemainingMs(std::min(quietEnd, limit)))) last = p.pieces.back().ns;
  }
  return false;
}

int64_t PtyNowMs(const Pty& p) { return (NowNs() - p.startNs) / NsPerMs; }

void PtySend(Pty& p, std::string_view bytes) {
  const int64_t end = PtyNowMs(p) + SendLimitMs;
  while (!bytes.empty() && p.master >= 0 && PtyNowMs(p) < end) {
    pollfd fd{p.master, POLLIN | POLLOUT, 0};
    if (poll(&fd, 1, 50) <= 0) continue;
    // Reading makes room: the program may be blocked writing.
    if (fd.revents & POLLIN) PtyRead(p, 0);
    if (fd.revents & POLLOUT) {
      ssize_t n = write(p.master, bytes.data(), bytes.size());
      // The terminal may take only part of the bytes; the rest goes out in a later round.
      if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
}

void PtyResize(Pty& p, int cols, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(p.master, TIOCSWINSZ, &ws);
  PtyScreenResize(p.screen, cols, rows);
}

void PtySignal(Pty& p, int sig) {
  if (p.pid > 0 && !p.exited) kill(p.pid, sig);
}

void PtyHangUp(Pty& p) {
  // Output not yet read would be lost with the master.
  PtyRead(p, 0);
  if (p.master >= 0) close(p.master);
  p.master = -1;
}

bool PtyReap(Pty& p) {
  if (p.exited || p.pid <= 0) return p.exited;
  int st;
  if (waitpid(p.pid, &st, WNOHANG) != p.pid) return false;
  p.exited = true;
  p.status = StatusOf(st);
  return true;
}

int PtyFinish(Pty& p, int limitMs, rusage* usage) {
  const int64_t limit = NowNs() + limitMs * NsPerMs;
  int status = 0;
  rusage ru{};
  while (!p.exited) {
    pid_t r = wait4(p.pid, &status, WNOHANG, &ru);
    if (r == p.pid) break;
    if (NowNs() >= limit) {
      kill(p.pid, SIGKILL);
      wait4(p.pid, &status, 0, &ru);
      break;
    }
    // Keep reading, so that a program writing its last screen is not blocked.
    if (!PtyRead(p, 10)) usleep(2000);
  }
  // When PtyReap came first, its p.status stays, and the returned status and the usage are zero.
  if (!p.exited) p.status = StatusOf(status);
  p.exited = true;
  if (usage) *usage = ru;
  if (p.master >= 0) close(p.master);
  p.master = -1;
  return status;
}

int PtyKill(Pty& p, int sig, rusage* usage) {
  if (p.pid > 0 && !p.exited) kill(p.pid, sig);
  return PtyFinish(p, 2000, usage);
}

std::vector<Burst> Bursts(const std::vector<Piece>& pieces, size_t from, int gapMs) {
  std::vector<Burst> out;
  for (size_t i = from; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    // The gap is measured from the previous piece, not from the burst's start: with gapMs 10,
    // pieces at 0, 8 and 16 ms make one burst, and one at 27 ms opens the next.
    if (out.empty() || p.ns - out.back().lastNs > gapMs * NsPerMs)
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
