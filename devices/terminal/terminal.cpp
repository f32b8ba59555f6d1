// The device on a real terminal: its modes, signals, keys and waits. What
// the screen shows is drawn by terminal_render.cpp, tones by tone.h.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/about.h"
#include "app/driver.h"
#include "devices/device.h"
#include "devices/shared/key_decode.h"
#include "devices/shared/key_names.h"
#include "devices/terminal/terminal.h"
#include "devices/terminal/terminal_charset.h"
#include "devices/terminal/tone.h"
#include "screen/console.h"

namespace {

// What the signal handlers touch.
struct SignalState {
  termios savedModes;  // the terminal's modes before the start
  int wakeWrite = -1;  // the self-pipe that signals wake the waits with
  volatile std::sig_atomic_t sizeChanged = 1, continued = 0;
  // A pause's sleep: a handler marks it woken and zeroes its timeout, so
  // that a signal that comes before the kernel has read the timeout ends the
  // sleep at once, as one that comes during it does (EINTR).
  volatile std::sig_atomic_t woken = 0;
  timespec sleepTimeout{};
  // How long the process has been stopped in all, in ns: a pause under way
  // moves its end by what a stop took from it.
  std::atomic<int64_t> stoppedNs{0};
};
static_assert(std::atomic<int64_t>::is_always_lock_free, "read in a signal handler");

SignalState Signals;

// What the device keeps between calls.
struct TerminalState {
  int wakeRead = -1;
  bool tooSmall = false;  // the notice is shown instead of the screen
  bool exiting = false;
  KeyDecoder decoder;
  KeyCharset charset;
  int64_t lastByteAt = 0;  // when the decoder last got bytes, in ms
  int64_t pauseEnd = 0;    // when the last pause was to end, in ns
  int64_t pauseLeft = 0;   // when it returned, a wake-up's latency later
  // Bytes the cooked terminal had queued when raw mode came: their LF was a
  // CR (Enter) until ICRNL turned it.
  int cookedBytes = 0;
  // The console as last shown: its count of cell changes and its cursor.
  uint64_t shownChanges = ~uint64_t{0};
  int shownX = 0, shownY = 0;
  // Standard error as it was at the start: the tone keeper points fd 2 at
  // /dev/null for the whole process while the sound library opens a device,
  // and the hint at the exit must not go there.
  int errorFd = STDERR_FILENO;
};

TerminalState Terminal;

const int StopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

const int FatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

int64_t NowMs() { return NowNs() / 1000000; }

void Wake() {
  int saved = errno;
  Signals.woken = 1;
  Signals.sleepTimeout = {};
  char b = 0;
  if (write(Signals.wakeWrite, &b, 1) < 0) {
    // The pipe is full: the waits will wake anyway.
  }
  errno = saved;
}

void DrainWake() {
  char buf[64];
  while (read(Terminal.wakeRead, buf, sizeof buf) > 0) {
  }
}

void OnBreak(int) {
  BreakRequested = 1;
  Wake();
}

void OnResize(int) {
  Signals.sizeChanged = 1;
  Wake();
}

void OnContinue(int) {
  Signals.continued = 1;
  Wake();
}

// The terminal back as it was, then the signal's own action (the handler
// was installed to run once).
void OnFatal(int sig) {
  TermScreenRestore(STDOUT_FILENO, true);
  tcsetattr(STDIN_FILENO, TCSANOW, &Signals.savedModes);
  raise(sig);
}

void SetHandler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigemptyset(&sa.sa_mask);
  for (int stop : StopSignals) sigaddset(&sa.sa_mask, stop);
  sigaction(sig, &sa, nullptr);
}

// A stop (the terminal's suspend key among them): the terminal goes back to
// the shell, the cursor below the screen, then the stop's own action. The
// other stop signals are held meanwhile, so that restoring the modes from
// the background cannot stop it half-way. Execution resumes after raise on
// SIGCONT, or at once where the kernel discards the stop (a process group
// without a job-control shell): either way the modes and the screen come
// back as after a continue.
void OnStop(int sig) {
  int saved = errno;
  int64_t stoppedAt = NowNs();
  TermScreenRestore(STDOUT_FILENO, true);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &Signals.savedModes);
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  SetHandler(sig, OnStop, 0);
  Signals.stoppedNs.fetch_add(NowNs() - stoppedAt);
  Signals.continued = 1;
  Wake();
  errno = saved;
}

// Raw input with the terminal's own interrupt and suspend characters:
// Ctrl-C raises a break, the suspend key (stty susp, Ctrl-Z as a rule)
// stops the program, and both keep what is on its way to the terminal. All
// other control keys arrive as keys.
void SetModes() {
  termios t = Signals.savedModes;
  t.c_iflag &= ~(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK);
  t.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
  t.c_lflag |= ISIG | NOFLSH;
  t.c_cc[VINTR] = BreakKeyCode;
  t.c_cc[VQUIT] = _POSIX_VDISABLE;
#ifdef VDSUSP
  t.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  t.c_cc[VLNEXT] = _POSIX_VDISABLE;
  t.c_cc[VDISCARD] = _POSIX_VDISABLE;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

void InstallHandlers() {
  // Crash handlers run on their own stack, which a stack overflow leaves.
  static char altStack[1 << 16];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  for (int sig : FatalSignals) SetHandler(sig, OnFatal, SA_RESETHAND | SA_ONSTACK);
  SetHandler(SIGINT, OnBreak, 0);
  SetHandler(SIGWINCH, OnResize, 0);
  SetHandler(SIGCONT, OnContinue, 0);
  for (int sig : StopSignals) SetHandler(sig, OnStop, 0);
}

// The terminal is gone: end as the hang-up signal ends a program.
[[noreturn]] void HangUp() {
  TermScreenRestore(STDOUT_FILENO, false);
  tcsetattr(STDIN_FILENO, TCSANOW, &Signals.savedModes);
  ToneClose();
  signal(SIGHUP, SIG_DFL);
  raise(SIGHUP);
  _exit(128 + SIGHUP);
}

void WriteOut(const std::string& out) {
  if (!WriteAll(STDOUT_FILENO, out)) HangUp();
}

void UpdateSize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
    TermScreenSetSize(ws.ws_col, ws.ws_row);
}

// Hands decoded keys to the console; the break key raises the break flag.
int Deliver(const std::vector<int>& keys) {
  for (int key : keys) {
    if (key == BreakKeyCode)
      BreakRequested = 1;
    else
      ConsoleKeyArrived(key);
  }
  return static_cast<int>(keys.size());
}

// Reads what standard input holds. Returns the number of keys decoded.
int ReadInput() {
  char buf[4096];
  ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  if (n <= 0) HangUp();  // end of file or EIO: the terminal has hung up
  for (ssize_t i = 0; i < n && Terminal.cookedBytes > 0; ++i, --Terminal.cookedBytes)
    if (buf[i] == '\n' && (Signals.savedModes.c_iflag & ICRNL)) buf[i] = '\r';
  std::string utf8;
  KeyBytesToUtf8(Terminal.charset, std::string_view(buf, static_cast<size_t>(n)), utf8);
  std::vector<int> keys;
  DecodeKeys(Terminal.decoder, utf8, keys);
  Terminal.lastByteAt = NowMs();
  return Deliver(keys);
}

// Waits up to timeoutMs (-1: no limit) for input or a signal, then reads
// all the input there is. Returns the number of keys decoded. A look that
// does not wait (0) leaves the wake pipe out: what a signal asks for is in
// its flags.
int ReadKeysFor(int timeoutMs) {
  int got = 0;
  const nfds_t watched = timeoutMs == 0 ? 1 : 2;
  for (int round = 0; round < 16; ++round) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {Terminal.wakeRead, POLLIN, 0}};
    if (poll(fds, watched, round == 0 ? timeoutMs : 0) <= 0) break;
    if (fds[1].revents) DrainWake();
    if (fds[0].revents & POLLNVAL) HangUp();
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) break;
    got += ReadInput();
  }
  return got;
}

// A sequence that has waited KeyEscDelayMs for its next byte is complete.
int FlushStaleKeys() {
  if (!KeysPending(Terminal.decoder) || NowMs() - Terminal.lastByteAt < KeyEscDelayMs) return 0;
  std::vector<int> keys;
  KeysTimedOut(Terminal.decoder, keys);
  return Deliver(keys);
}

void AfterSignals() {
  if (Signals.sizeChanged || Signals.continued) DeviceShow();
}

// The line for standard error after the run-time error of a test run that
// finds no Data.txt: the folder searched, and where the bundled set is.
std::string HintAtMissingData(int status, std::string_view stdoutLine) {
  if (status != ENOENT || stdoutLine.empty()) return {};
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).string();
  return MissingDataHint(error ? std::string(".") : folder);
}

}  // namespace

void DeviceOpen() {
  if (const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3); fd >= 0) Terminal.errorFd = fd;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "quorvandel: standard input and standard output must be a terminal\n");
    std::exit(1);
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    std::fprintf(stderr, "quorvandel: TERM is not set; set it to the terminal's type (xterm-256color, say)\n");
    std::exit(1);
  }
  std::string why;
  if (!TermScreenOpen(why)) {
    std::fprintf(stderr, "quorvandel: %s\n", why.c_str());
    std::exit(1);
  }
  if (tcgetattr(STDIN_FILENO, &Signals.savedModes) != 0) {
    std::perror("quorvandel: cannot read the terminal's modes");
    std::exit(1);
  }
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::perror("quorvandel: pipe");
    std::exit(1);
  }
  Terminal.wakeRead = fds[0];
  Signals.wakeWrite = fds[1];
  OpenKeyCharset(Terminal.charset);
  // Pauses end within microseconds of their time.
  prctl(PR_SET_TIMERSLACK, 1UL);
  InstallHandlers();
  if (ioctl(STDIN_FILENO, FIONREAD, &Terminal.cookedBytes) != 0) Terminal.cookedBytes = 0;
  SetModes();
}

// Nothing to do while no cell, nor the cursor, has changed since the last
// show and no signal asks for more.
void DeviceShow() {
  const uint64_t changes = ConsoleCellChanges();
  if (!Signals.sizeChanged && !Signals.continued && changes == Terminal.shownChanges &&
      CursorX == Terminal.shownX && CursorY == Terminal.shownY)
    return;
  std::string out;
  if (Signals.continued) {
    // Back from a stop: the shell may have changed the modes meanwhile.
    Signals.continued = 0;
    SetModes();
    Signals.sizeChanged = 1;
  }
  bool resized = false;
  if (Signals.sizeChanged) {
    Signals.sizeChanged = 0;
    UpdateSize();
    resized = true;
  }
  // On a terminal of 24 rows whether the screen fits depends on what it
  // shows: the notice comes and goes with it.
  const bool tooSmall = !TermScreenFits();
  if (tooSmall && (resized || !Terminal.tooSmall)) TermScreenNotice(out);
  if (!tooSmall && (resized || Terminal.tooSmall)) TermScreenForget();
  Terminal.tooSmall = tooSmall;
  if (!tooSmall) TermScreenDraw(out);
  Terminal.shownChanges = changes;
  Terminal.shownX = CursorX;
  Terminal.shownY = CursorY;
  WriteOut(out);
}

void DevicePollKeys(bool wait) {
  int got = ReadKeysFor(0);
  got += FlushStaleKeys();
  AfterSignals();
  while (wait && got == 0 && !BreakRequested) {
    if (!Terminal.tooSmall) {
      std::string out;
      TermScreenShowCursor(out);
      WriteOut(out);
    }
    int timeout = -1;
    if (KeysPending(Terminal.decoder))
      timeout = static_cast<int>(std::max<int64_t>(0, Terminal.lastByteAt + KeyEscDelayMs - NowMs()));
    got += ReadKeysFor(timeout);
    got += FlushStaleKeys();
    AfterSignals();
  }
}

void DeviceStartTone(unsigned hz, unsigned ms) { ToneStart(hz, ms); }
void DeviceBeep() { ToneBeep(); }

// A pause sleeps in clock_nanosleep, the cheapest wait there is, its
// timeout taken from an absolute deadline; a signal ends the sleep, and the
// screen is shown again if it asks for that. Keys wait for the key poll
// after the pause. A pause called within ChainNs of the return of the one
// before starts where that one was to end, so that neither a wake-up's
// latency nor the drawing in between adds up over a run of pauses (the
// countdown's 64).
void DeviceSleep(unsigned ms) {
  constexpr int64_t ChainNs = 5000000;
  int64_t start = NowNs();
  if (start - Terminal.pauseLeft < ChainNs) start = Terminal.pauseEnd;
  int64_t deadline = start + int64_t{ms} * 1000000;
  int64_t stopped = Signals.stoppedNs.load();
  for (;;) {
    if (int64_t now = Signals.stoppedNs.load(); now != stopped) {
      deadline += now - stopped;  // the time a stop took is not the pause's
      stopped = now;
    }
    Terminal.pauseLeft = NowNs();
    const int64_t left = deadline - Terminal.pauseLeft;
    if (left <= 0) break;
    // Set before woken is looked at: a handler that comes after that zeroes it.
    Signals.sleepTimeout = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!Signals.woken) clock_nanosleep(CLOCK_MONOTONIC, 0, &Signals.sleepTimeout, nullptr);
    if (Signals.woken) {
      Signals.woken = 0;
      DrainWake();
      AfterSignals();
    }
  }
  Terminal.pauseEnd = deadline;
}

void DeviceKeyTaken(int) {}

// The terminal first: the sound never holds it up. The last line goes where
// the console's cursor is, a hint on standard error under it, the shell's
// prompt on a fresh line below everything the screen shows.
void DeviceExit(int status, std::string_view stdoutLine) {
  if (Terminal.exiting) _exit(status);
  Terminal.exiting = true;
  DeviceShow();
  TermScreenEnd(STDOUT_FILENO, stdoutLine, Terminal.errorFd, HintAtMissingData(status, stdoutLine));
  tcsetattr(STDIN_FILENO, TCSANOW, &Signals.savedModes);
  ToneClose();
  std::exit(status);
}

// --help and --version answer without touching the terminal; any other
// argument is ignored.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (IsHelpOption(arg)) return PrintAbout(QuizHelpText());
    if (IsVersionOption(arg)) return PrintAbout(VersionLine("quorvandel"));
  }
  DeviceOpen();
  RunProgram();
}
