// The program: start-up, the main loop, the exit.
#pragma once

[[noreturn]] void RunProgram();

// The title screen of one pass of the main loop.
void DrawTitleScreen();
