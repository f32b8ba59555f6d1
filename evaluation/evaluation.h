// The result screen.
#pragma once

#include "testrun/score.h"

// True for the end-of-program marker (the upper screen cleared only);
// otherwise shows the result screen, waits for Enter and returns false.
bool ShowEvaluation(Score score);
