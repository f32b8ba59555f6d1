// The program: start-up, the main loop, the exit.
#pragma once

#include <cstdint>

#include "screen/attr.h"

// What the exit clears the upper area in.
constexpr uint8_t ExitClearAttr = Attr(White, Black);

[[noreturn]] void RunProgram();
