// The two halves of the terminal device: terminal_render.cpp draws the
// console model with the terminal's own capabilities, terminal.cpp runs the
// terminal (modes, signals, input, waits).
#pragma once

#include <string>
#include <string_view>

// Reads the capabilities of the terminal that TERM names. False, with the
// reason in why, when it cannot show the screen.
bool TermScreenOpen(std::string& why);

// The terminal's size, in columns and rows.
void TermScreenSetSize(int width, int height);

// Whether the terminal can show the console: it is at least 80 x 25, or
// 80 x 24 while the console's last row shows nothing and the cursor is not
// there.
bool TermScreenFits();

// Appends to out what brings the terminal up to date with the console
// model: only the cells that changed. The first time, and after
// TermScreenForget, it clears the terminal and draws everything.
void TermScreenDraw(std::string& out);

// The terminal's content is unknown (resized, or showing the notice).
void TermScreenForget();

// Appends the notice shown instead of the screen while the terminal cannot
// show it, a line in Czech and one in English.
void TermScreenNotice(std::string& out);

// Appends what shows the cursor at the console's cursor while the program
// waits for a key. TermScreenDraw hides it again before it draws.
void TermScreenShowCursor(std::string& out);

// Writes to fd what gives the terminal back to the shell: default colours,
// the ASCII character set, a visible cursor at the start of a fresh line
// below the lowest row that shows anything (or after the notice).
// Async-signal-safe; with cancel set it first ends any sequence that a
// write broke off.
void TermScreenRestore(int fd, bool cancel);

// The same at the end of the program, with line (if not empty) written
// first at the console's cursor, in the default colours, and note (if not
// empty, ending with a line end) to noteFd at the start of the next row.
// The fresh line is below both.
void TermScreenEnd(int fd, std::string_view line, int noteFd, std::string_view note);

// Writes all of bytes to fd, across interruptions, and waiting where fd does
// not block. False when fd fails (the terminal has hung up, say).
// Async-signal-safe.
bool WriteAll(int fd, std::string_view bytes);
