// The device seam: what the console model needs from the world outside.
// Two implementations, chosen at link time: terminal.cpp (a real terminal
// with the sound card) and sim_device.cpp (virtual clock, scripted keys).
#pragma once

#include <cstdint>
#include <string_view>

// A key as a device delivers it: a character code 1..255 (code page 852),
// or KeyExtended + the PC scan code for a key without a character code.
constexpr int KeyExtended = 0x100;

// Sets the device up; called once, before anything is drawn. Exits with a
// message on standard error when it cannot work (no terminal, say).
void DeviceOpen();

// Brings what the user sees up to date with the console model (Screen,
// cursor). Called before every wait and at exit; may be called often.
void DeviceShow();

// Moves keys that have arrived into the console's key queue with
// ConsoleKeyArrived, and a break key into BreakRequested. With wait set it
// blocks until at least one key or a break has arrived.
void DevicePollKeys(bool wait);

// Sounds hz Hz (hz > 18) for ms milliseconds and returns at once. A tone
// given while the one before is still sounding follows it without a gap.
void DeviceStartTone(unsigned hz, unsigned ms);
// The short beep of code 7.
void DeviceBeep();

// Waits ms milliseconds on a monotonic clock.
void DeviceSleep(unsigned ms);

// Called with every code that ReadKeyCode returns (for tracing).
void DeviceKeyTaken(int code);

// Ends the process: the screen is shown as it is, the terminal restored with
// the cursor at the console's cursor, stdoutLine (if not empty) written there
// followed by a line end, and the process exits with status.
[[noreturn]] void DeviceExit(int status, std::string_view stdoutLine);
