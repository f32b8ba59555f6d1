// The result screen.
#pragma once

#include "screen/attr.h"
#include "screen/console.h"
#include "testrun/score.h"

constexpr uint8_t ScoreAttr = Attr(LightGreen, Black);  // also the upper area's clear

// The rating: a heading, a blank line, the five bands (band b on the
// window's row 2 + b), and the prompt, with the input line under it.
constexpr Rect RatingWindow = {4, 9, 75, 22};
constexpr int BandCount = 5;
constexpr uint8_t BandAttr = Attr(LightCyan, Black);
constexpr uint8_t LitBandAttr = Attr(Yellow, Black);
constexpr uint8_t PromptAttr = Attr(DarkGray, Black, Blinking);  // the input line too
constexpr int PromptX = 30, PromptY = 10;  // in RatingWindow; the input line is the row below

// True for the end-of-program marker (the upper screen cleared only);
// otherwise shows the result screen, waits for Enter and returns false.
bool ShowEvaluation(Score score);
