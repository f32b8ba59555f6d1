// The character codes that act rather than show, and the scan codes the
// program compares.
#pragma once

#include <cstdint>

using Char = unsigned char;

constexpr Char Bell = 7;
constexpr Char Backspace = 8;
constexpr Char LF = 10;
constexpr Char CR = 13;  // also the code of Enter
constexpr Char CtrlZ = 26;  // ends the data of a text file
constexpr Char Esc = 27;
constexpr Char CtrlA = 1, CtrlD = 4, CtrlF = 6, CtrlS = 19;  // line editing

// Second codes of the arrow keys, after the 0 of an extended key.
constexpr Char ScanUp = 72;
constexpr Char ScanDown = 80;
