// The two halves of the terminal device: terminal_render.cpp draws the
// console model with the terminal's own capabilities, terminal.cpp runs the
// terminal (modes, signals, input, waits).
#pragma once

#include <string>
#include <string_view>

// The terminal's size, kept up to date by terminal.cpp.
extern int TermColumns, TermRows;

// Reads the capabilities of the terminal that TERM names. False, with the
// reason in why, when it cannot show the screen.
bool TermScreenOpen(std::string& why);

// Appends to out what brings the terminal up to date with the console
// model: only the cells that changed. The first time, and after
// TermScreenForget, it clears the terminal and draws everything.
void TermScreenDraw(std::string& out);

// The terminal's content is unknown (resized, or showing the notice).
void TermScreenForget();

// Appends the notice shown instead of the screen while the terminal is
// smaller than 80 x 25.
void TermScreenNotice(std::string& out);

// Appends what shows the cursor at the console's cursor while the program
// waits for a key. TermScreenDraw hides it again before it draws.
void TermScreenShowCursor(std::string& out);

enum RestorePlace {
  RestoreAtCursor,     // at the console's cursor, for the last line
  RestoreBelowScreen,  // at the start of the line below the screen, for a stop
};

// Writes to fd what gives the terminal back to the shell: default colours,
// the ASCII character set, a visible cursor at place (the console's cursor
// as last drawn, or below the screen). Where a notice is shown instead of the
// screen it ends the notice's line. Async-signal-safe; with cancel set it
// first ends any sequence that a write broke off.
void TermScreenRestore(int fd, bool cancel, RestorePlace place);

// Writes all of bytes to fd, across interruptions, and waiting where fd does
// not block. False when fd fails (the terminal has hung up, say).
// Async-signal-safe.
bool WriteAll(int fd, std::string_view bytes);
