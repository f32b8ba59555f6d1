// Shared by the fuzz targets.
#pragma once

// The simulated device ends the process by printing the screen and an end
// line (a run-time error, the break key, a reader waiting past the last
// key). Here any of that is a failure: this resets the device with an output
// stream that aborts at the first byte written, so that libFuzzer keeps the
// input that led there.
void SimResetTrapped();

// Prints the message to standard error and aborts.
[[noreturn]] void FuzzFail(const char* format, ...) __attribute__((format(printf, 1, 2)));
