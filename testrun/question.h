// Shows one question from QuestionFile in the current window.
#pragma once

#include <cstdint>

#include "screen/console.h"

// Writes the question's text as it is read and returns its answer letter,
// or 'K' when the data ends first. QuestionLength receives the number of
// characters up to and including the '%'.
Char ShowQuestion(int16_t& QuestionLength);
