// The quiz on a pseudo-terminal, as the tests drive it: started in a
// folder, waited on until the screen shows something, compared with the
// screens of quorvandel-sim, and checked to leave the terminal as it was.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/lib/pty_run.h"
#include "tests/lib/support.h"

// Options that start the quiz in dir.
PtyOptions PtyQuizOptions(const std::string& dir);

// Starts the quiz in dir; env as in PtyOptions, argv a command before it
// (to switch users, say).
bool PtyStartQuiz(Pty& pty, const std::string& dir, std::vector<std::string> env = {},
                  std::vector<std::string> prefix = {});

// Starts the quiz in dir and waits until its menu waits for a key.
// The pid of the one child of pid (the quiz under a shell); -1 when none.
pid_t PtyChildOf(pid_t pid);

// Starts options' program with its standard error in the file at path,
// apart from the screen (a line there would scroll it).
bool PtyStartErrorsTo(Pty& pty, PtyOptions options, const std::string& path);
bool PtyStartInMenu(Pty& pty, const std::string& dir);

// Reads output until ready holds (checked after every read) or timeoutMs
// has passed; false on time-out.
bool PtyWaitFor(Pty& pty, const std::function<bool(const Pty&)>& ready, int timeoutMs = 5000);
bool PtyWaitForText(Pty& pty, const std::string& text, int timeoutMs = 5000);
// Waits until text is shown and the cursor is on: the program waits for a
// key there.
bool PtyWaitUntilWaiting(Pty& pty, const std::string& text, int timeoutMs = 5000);
// Waits for the program to end, reading its output; false on time-out.
bool PtyWaitExit(Pty& pty, int timeoutMs = 5000);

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
