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
#include <string>
#include <string_view>
#include <vector>

#include "app/about.h"
#include "app/driver.h"
#include "devices/device.h"
#include "devices/shared/key_decode.h"
#include "devices/shared/key_names.h"
#include "devices/terminal/terminal.h"
#include "devices/terminal/tone.h"
#include "screen/console.h"

namespace {

termios SavedModes;
int WakeRead = -1, WakeWrite = -1;  // the self-pipe that signals wake the waits with
volatile std::sig_atomic_t SizeChanged = 1, Continued;
bool TooSmall;
bool Exiting;
KeyDecoder Decoder;
int64_t LastByteAt;  // when the decoder last got bytes, in ms
int64_t PauseEnd;    // when the last pause was to end, in ns
int64_t PauseLeft;   // when it returned, a wake-up's latency later
// How long the process has been stopped in all, in ns: a pause under way
// moves its end by what a stop took from it.
std::atomic<int64_t> StoppedNs;
static_assert(std::atomic<int64_t>::is_always_lock_free, "read in a signal handler");
// Bytes the cooked terminal had queued when raw mode came: their LF was a CR
// (Enter) until ICRNL turned it.
int CookedBytes;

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
  char b = 0;
  if (write(WakeWrite, &b, 1) < 0) {
    // The pipe is full: the waits will wake anyway.
  }
  errno = saved;
}

void DrainWake() {
  char buf[64];
  while (read(WakeRead, buf, sizeof buf) > 0) {
  }
}

void OnBreak(int) {
  BreakRequested = 1;
  Wake();
}

void OnResize(int) {
  SizeChanged = 1;
  Wake();
}

void OnContinue(int) {
  Continued = 1;
  Wake();
}

// The terminal back as it was, then the signal's own action (the handler
// was installed to run once).
void OnFatal(int sig) {
  TermScreenRestore(STDOUT_FILENO, true, RestoreAtCursor);
  tcsetattr(STDIN_FILENO, TCSANOW, &SavedModes);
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

// A stop: the terminal goes back to the shell, the cursor below the screen,
// then the stop's own action. The other stop signals are held meanwhile, so
// that restoring the modes from the background cannot stop it half-way.
// Execution resumes after raise on SIGCONT, whose handler brings the modes
// and the screen back.
void OnStop(int sig) {
  int saved = errno;
  int64_t stoppedAt = NowNs();
  TermScreenRestore(STDOUT_FILENO, true, RestoreBelowScreen);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &SavedModes);
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  SetHandler(sig, OnStop, 0);
  StoppedNs.fetch_add(NowNs() - stoppedAt);
  errno = saved;
}

void SetModes() {
  termios t = SavedModes;
  t.c_iflag &= ~(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK);
  t.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
  // Ctrl-C stays the interrupt key, and a Ctrl-C keeps what is on its way
  // to the terminal. All other control keys arrive as keys.
  t.c_lflag |= ISIG | NOFLSH;
  t.c_cc[VINTR] = BreakKeyCode;
  t.c_cc[VQUIT] = _POSIX_VDISABLE;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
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
  TermScreenRestore(STDOUT_FILENO, false, RestoreAtCursor);
  tcsetattr(STDIN_FILENO, TCSANOW, &SavedModes);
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
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    TermColumns = ws.ws_col;
    TermRows = ws.ws_row;
  }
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
  for (ssize_t i = 0; i < n && CookedBytes > 0; ++i, --CookedBytes)
    if (buf[i] == '\n' && (SavedModes.c_iflag & ICRNL)) buf[i] = '\r';
  std::vector<int> keys;
  DecodeKeys(Decoder, std::string_view(buf, static_cast<size_t>(n)), keys);
  LastByteAt = NowMs();
  return Deliver(keys);
}

// Waits up to timeoutMs (-1: no limit) for input or a signal, then reads
// all the input there is. Returns the number of keys decoded.
int ReadKeysFor(int timeoutMs) {
  int got = 0;
  for (int round = 0; round < 16; ++round) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeRead, POLLIN, 0}};
    if (poll(fds, 2, round == 0 ? timeoutMs : 0) <= 0) break;
    if (fds[1].revents) DrainWake();
    if (fds[0].revents & POLLNVAL) HangUp();
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) break;
    got += ReadInput();
  }
  return got;
}

// A sequence that has waited KeyEscDelayMs for its next byte is complete.
int FlushStaleKeys() {
  if (!KeysPending(Decoder) || NowMs() - LastByteAt < KeyEscDelayMs) return 0;
  std::vector<int> keys;
  KeysTimedOut(Decoder, keys);
  return Deliver(keys);
}

void AfterSignals() {
  if (SizeChanged || Continued) DeviceShow();
}

}  // namespace

void DeviceOpen() {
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
  if (tcgetattr(STDIN_FILENO, &SavedModes) != 0) {
    std::perror("quorvandel: cannot read the terminal's modes");
    std::exit(1);
  }
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::perror("quorvandel: pipe");
    std::exit(1);
  }
  WakeRead = fds[0];
  WakeWrite = fds[1];
  // Pauses end within microseconds of their time.
  prctl(PR_SET_TIMERSLACK, 1UL);
  InstallHandlers();
  if (ioctl(STDIN_FILENO, FIONREAD, &CookedBytes) != 0) CookedBytes = 0;
  SetModes();
}

void DeviceShow() {
  std::string out;
  if (Continued) {
    // Back from a stop: the shell may have changed the modes meanwhile.
    Continued = 0;
    SetModes();
    SizeChanged = 1;
  }
  if (SizeChanged) {
    SizeChanged = 0;
    UpdateSize();
    TooSmall = TermColumns < ScreenWidth || TermRows < ScreenHeight;
    if (TooSmall)
      TermScreenNotice(out);
    else
      TermScreenForget();
  }
  if (!TooSmall) TermScreenDraw(out);
  WriteOut(out);
}

void DevicePollKeys(bool wait) {
  int got = ReadKeysFor(0);
  got += FlushStaleKeys();
  AfterSignals();
  while (wait && got == 0 && !BreakRequested) {
    if (!TooSmall) {
      std::string out;
      TermScreenShowCursor(out);
      WriteOut(out);
    }
    int timeout = -1;
    if (KeysPending(Decoder))
      timeout = static_cast<int>(std::max<int64_t>(0, LastByteAt + KeyEscDelayMs - NowMs()));
    got += ReadKeysFor(timeout);
    got += FlushStaleKeys();
    AfterSignals();
  }
}

void DeviceStartTone(unsigned hz, unsigned ms) { ToneStart(hz, ms); }
void DeviceBeep() { ToneBeep(); }

// One ppoll a pause, on the pipe the signal handlers write to, its timeout
// taken from an absolute deadline. Input waits for the key poll after the
// pause: polling the terminal without a timeout costs less than waiting on
// it. The kernel may end the wait up to a thousandth of its length late; a
// pause called within ChainNs of the return of the one before starts where
// that one was to end, so that neither such lateness nor the drawing in
// between adds up over a run of pauses (the countdown's 64).
void DeviceSleep(unsigned ms) {
  constexpr int64_t ChainNs = 5000000;
  int64_t start = NowNs();
  if (start - PauseLeft < ChainNs) start = PauseEnd;
  int64_t deadline = start + int64_t{ms} * 1000000;
  int64_t stopped = StoppedNs.load();
  for (;;) {
    if (int64_t now = StoppedNs.load(); now != stopped) {
      deadline += now - stopped;  // the time a stop took is not the pause's
      stopped = now;
    }
    PauseLeft = NowNs();
    const int64_t left = deadline - PauseLeft;
    if (left <= 0) break;
    pollfd wake = {WakeRead, POLLIN, 0};
    const timespec timeout = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    if (ppoll(&wake, 1, &timeout, nullptr) > 0) {
      DrainWake();
      AfterSignals();
    }
  }
  PauseEnd = deadline;
}

void DeviceKeyTaken(int) {}

void DeviceExit(int status, std::string_view stdoutLine) {
  if (Exiting) _exit(status);
  Exiting = true;
  DeviceShow();
  // The terminal first: the sound never holds it up.
  TermScreenRestore(STDOUT_FILENO, false, RestoreAtCursor);
  tcsetattr(STDIN_FILENO, TCSANOW, &SavedModes);
  if (!stdoutLine.empty()) WriteAll(STDOUT_FILENO, std::string(stdoutLine) + '\n');
  ToneClose();
  std::exit(status);
}

namespace {

const char HelpText[] =
    "usage: quorvandel [--help | --version]\n"
    "A quiz on the Pascal language, on an 80 x 25 text screen in the terminal.\n"
    "It reads its questions from Data.txt in the current folder.\n"
    "\n"
    "  Up, Down, Enter  choose a level (1 gives the most time) or Konec\n"
    "  A, B, C, D       answer the question shown\n"
    "  Z                switch the sound off and on\n"
    "  K                end the test (it scores 0 %)\n"
    "  Ctrl-C           end the program\n"
    "\n"
    "See quorvandel(6) for the keys, the question file and the exit statuses.\n";

}  // namespace

// --help and --version answer without touching the terminal; any other
// argument is ignored.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") return PrintAbout(HelpText);
    if (arg == "--version") return PrintAbout(VersionLine("quorvandel"));
  }
  DeviceOpen();
  RunProgram();
}
