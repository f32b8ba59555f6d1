// The text console: an 80 x 25 model of code page 852 cells with attributes,
// one window, one cursor, TextAttr, the key queue and the break flag.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/codes.h"

constexpr int ScreenWidth = 80;
constexpr int ScreenHeight = 25;

struct Cell {
  Char ch;
  uint8_t attr;
};

struct Rect {
  int x1, y1, x2, y2;  // absolute screen cells, 1-based, inclusive
};

extern Cell Screen[ScreenHeight][ScreenWidth];  // [row - 1][column - 1]
extern uint8_t TextAttr;
extern Rect Window;
extern int CursorX, CursorY;  // absolute screen cell, 1-based
extern volatile std::sig_atomic_t BreakRequested;

// Resets the model: blank screen in attribute 7, window the whole screen,
// cursor at (1,1), TextAttr the attribute under the cursor without blink,
// key queue empty.
void InitConsole();

void SetWindow(int x1, int y1, int x2, int y2);
inline void SetWindow(const Rect& r) { SetWindow(r.x1, r.y1, r.x2, r.y2); }
void ClearWindow();
void MoveCursor(int x, int y);  // window-relative

void PutText(char c);
void PutText(Char c);
void PutText(const char* s);
void PutText(std::string_view s);
void PutText(const std::string& s);
// A number goes through PutNumber: an int given here would be taken for a
// character code.
void PutText(int) = delete;
// n in decimal, in as many digits as it needs.
void PutNumber(long n);
void NewLine();

void SetForeground(int c);
void SetBackground(int c);

Char ReadKeyCode();
bool KeyWaiting();
void ReadInputLine();

// Sounds hz Hz for ms milliseconds and returns at once; hz <= 18 is ignored.
void StartTone(unsigned hz, unsigned ms);
void Pause(unsigned ms);

// Called by the device for every key that arrives.
void ConsoleKeyArrived(int key);

// Counts of the changes made to the cells of Screen by the operations
// above, in all and in row y (1-based): a device that has drawn the screen,
// or a row, at one count (and the cursor where it is) has nothing to draw
// there while it stays the same.
uint64_t ConsoleCellChanges();
uint64_t ConsoleRowChanges(int y);

// Empties the queue, writes "^C" and a line end, exits with status 255.
[[noreturn]] void ActOnBreak();
constexpr int BreakExitStatus = 255;
