// Runs a program on a pseudo-terminal and keeps what its output shows: a
// small model of a terminal that knows only the sequences the quiz's
// renderer writes and records everything else as a violation.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/lib/support.h"

struct PtyCell {
  std::string glyph = " ";
  int fg = -1, bg = -1;  // palette numbers, -1 the terminal's default
  bool bold = false, blink = false, reverse = false, underline = false;
};

// The character set the program's output is read in: UTF-8, ISO 8859-2, or
// 7-bit ASCII; with each, the VT100 line-drawing set when selected.
enum class PtyCharset { Utf8, Latin2, Ascii };

// The terminal's screen as the output has drawn it, xterm's rules: the
// wrap waits for the next glyph, a clear fills with the current background
// where bce is set.
struct PtyScreen {
  int cols = 80, rows = 25;
  std::vector<std::vector<PtyCell>> cells;
  int x = 0, y = 0;  // the cursor, 0-based
  bool wrapPending = false;
  PtyCell pen;
  bool cursorVisible = true;
  bool bce = true;
  PtyCharset charset = PtyCharset::Utf8;
  bool g1LineDrawing = false;   // ESC ) 0
  bool g0LineDrawing = false;   // ESC ( 0
  bool shiftedOut = false;      // SO: G1 in use
  std::string lastGlyph;
  std::string pending;                  // an incomplete sequence or character
  std::vector<std::string> violations;  // what no renderer of the quiz writes
  std::string ansi;                     // the last full CSI sequence, for tracing

  // The text of row y (1-based), all its glyphs.
  std::string Row(int y) const;
  bool Contains(const std::string& text) const;
};

void ResizeScreen(PtyScreen& screen, int cols, int rows);
void FeedScreen(PtyScreen& screen, std::string_view bytes);

// The colour a direct (RGB) colour is taken as: no palette has it.
constexpr int DirectColour = 1000;

// Applies the parameters of an SGR sequence (ESC[...m) to pen; returns those
// it does not take from the quiz's renderers, direct colours among them.
std::vector<int> ApplySgr(PtyCell& pen, const std::string& params);

struct PtyOptions {
  std::string dir;                    // working folder
  std::vector<std::string> argv;      // the command; empty: the quiz alone
  std::vector<std::string> env;       // "NAME=value" to set, "NAME" to unset
  int cols = 80, rows = 25;
  int stdinFd = -1, stdoutFd = -1, stderrFd = -1;  // instead of the terminal
  std::vector<int> blocked;                         // signals blocked from the start
  std::string typedFirst;  // typed while the terminal is still cooked, before the start
};

struct Pty {
  pid_t pid = -1;
  int master = -1;
  int slave = -1;  // kept open so that the modes can be read after the exit
  termios before{};
  std::string output;                          // every byte read
  std::vector<std::pair<int64_t, size_t>> reads;  // time (ms from the start) and size of each read
  int64_t startNs = 0;
  int64_t matchedAt = -1;  // ms from the start of the read that made the last wait succeed
  PtyScreen screen;
  bool exited = false;
  int status = -1;  // exit status, or 128 + the signal that ended it

  Pty() = default;
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  ~Pty();
};

// Starts the program (the quiz by default) in a new session on a new
// pseudo-terminal; TERM is xterm-256color and SDL_AUDIODRIVER dummy unless
// options say otherwise. The modes of the terminal are saved in before.
bool PtyStart(Pty& pty, const PtyOptions& options);

// Starts the quiz in dir; env as in PtyOptions, argv a command before it
// (to switch users, say).
bool PtyStartQuiz(Pty& pty, const std::string& dir, std::vector<std::string> env = {},
                  std::vector<std::string> prefix = {});

// Starts the quiz in dir and waits until its menu waits for a key.
bool PtyStartInMenu(Pty& pty, const std::string& dir);

// Sends bytes as typed, reading the output meanwhile (5 s at most).
void PtySend(Pty& pty, std::string_view bytes);
void PtyResize(Pty& pty, int cols, int rows);
void PtySignal(Pty& pty, int sig);
// Closes the master side: the terminal hangs up.
void PtyHangUp(Pty& pty);

// Reads output until ready holds (checked after every read) or timeoutMs
// has passed; false on time-out.
bool PtyWaitFor(Pty& pty, const std::function<bool(const Pty&)>& ready, int timeoutMs = 5000);
bool PtyWaitForText(Pty& pty, const std::string& text, int timeoutMs = 5000);
// Waits until text is shown and the cursor is on: the program waits for a
// key there.
bool PtyWaitUntilWaiting(Pty& pty, const std::string& text, int timeoutMs = 5000);
// Waits for the program to end, reading its output; false on time-out.
bool PtyWaitExit(Pty& pty, int timeoutMs = 5000);

int64_t PtyNowMs(const Pty& pty);

// How the terminal's modes differ from those before the start; empty when
// they are the same.
std::string PtyModesChanged(const Pty& pty);

// Test expectations: the terminal as it was before the start (its modes,
// a visible cursor, the default colours).
void ExpectTerminalRestored(const Pty& pty);

// Test expectations: the program ends within timeoutMs with status, the
// terminal restored.
void ExpectExit(Pty& pty, int status, int timeoutMs = 5000);

// From the menu: its end item (H, Enter), then status 0 and the terminal
// restored.
void LeaveFromMenu(Pty& pty);

// Problems of raw output: bytes that are not UTF-8, C1 controls, OSC, DCS
// and the other strings, NUL and BEL; a character cut off at the end is
// none.
std::string OutputProblems(std::string_view output);
// The same of all the program wrote, and the model's violations.
std::string OutputProblems(const Pty& pty);

// Full: the 256-colour palette; Eight: eight colours, bright as bold; Mono:
// no colours, a highlight as reverse video and bright as bold; MonoNoBlink:
// the same on a terminal without blink, which shows blink as reverse video.
enum class PtyColours { Full, Eight, Mono, MonoNoBlink };

// The first differences between rows y1..y2 of the screen and a screen of
// quorvandel-sim: glyphs, backgrounds, and the foreground, bold and blink
// of every cell that is not blank; empty when they agree. Without colours a
// cell whose foreground is its background is to be blank.
std::string ScreenDifferences(const PtyScreen& screen, const SimScreen& sim, int y1 = 1, int y2 = 25,
                              PtyColours colours = PtyColours::Full);
// The same for rows of cells (the first row is y 1); with trimmedRows a row
// may end early where the rest would be blanks in black, as tmux's
// capture-pane leaves those out.
std::string CellDifferences(const std::vector<std::vector<PtyCell>>& cells, const SimScreen& sim, int y1, int y2,
                            PtyColours colours, bool trimmedRows);

// Waits until the screen shows the sim's screen; on time-out returns the
// differences.
std::string PtyWaitForScreen(Pty& pty, const SimScreen& sim, int y1 = 1, int y2 = 25,
                             PtyColours colours = PtyColours::Full, int timeoutMs = 5000);

// The number of bar cells (░) left in the countdown's row; -1 while the
// countdown's box is not on the screen or not drawn to its end.
int BarCells(const PtyScreen& screen);

// Switches a command to an unprivileged user when running as root: the
// argv prefix, or empty with the reason in why when that cannot be done.
std::vector<std::string> UnprivilegedPrefix(std::string& why);
