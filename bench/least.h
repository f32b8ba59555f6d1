// The least a terminal needs to erase one cell to blue on blue: the cursor
// moved to the cell with cup, one SGR for blue foreground and background,
// one space. From the terminfo strings of the terminal type term.
#pragma once

#include <string>

// Bytes for the 0-based cell (row, col); -1 when term has no such strings.
int LeastEraseBytes(const std::string& term, int row, int col);
