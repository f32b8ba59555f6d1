// The answer countdown with its 32-cell time bar.
#pragma once

#include "screen/console.h"

// Counts down with a step pause of limit x 4 ms; returns 'A'-'D' or 'K'
// (upper-cased) as soon as one is read, or ' ' when the time has run out.
Char AskAnswer(int limit);
