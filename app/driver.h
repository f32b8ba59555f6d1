// The program: start-up, the main loop, the exit.
#pragma once

[[noreturn]] void RunProgram();
