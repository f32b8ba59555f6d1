// The simulated device: a virtual clock that only waits advance, keys from
// a script with virtual arrival times, tones and waits recorded as events,
// and the screen printed as text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct SimKey {
  uint64_t time;  // virtual ms at which the key is pressed
  int key;        // key value as a device delivers it (BreakKeyCode: break)
};

// Back to time 0 with no keys, no dumps, no events, output to out.
void SimReset(FILE* out = stdout);
// Parses a key script ("MS KEY" lines; empty lines, lines of blanks and
// lines starting with '#' are skipped); on failure returns false with a
// message naming the line.
bool SimParseScript(std::string_view text, std::vector<SimKey>& keys, std::string& error);
void SimSetKeys(std::vector<SimKey> keys);
void SimAddDump(uint64_t time);
void SimSetEvents(bool on);
// Called first by DeviceExit with its arguments, before anything is
// printed: a tool that drives the program's routines itself ends the
// process there in its own way. A hook that returns lets the exit go on.
void SimSetExitHook(void (*hook)(int status, std::string_view stdoutLine));
uint64_t SimClock();
