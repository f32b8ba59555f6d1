// One test run over all questions of QuestionFile.
#pragma once

#include <cstdint>

#include "testrun/score.h"

// Level 1-4 runs a test and returns its score; 5 or more returns the end of
// the program marker without touching the file.
Score RunTest(uint8_t Level);
