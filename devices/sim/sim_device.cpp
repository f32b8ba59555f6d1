#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "devices/device.h"
#include "devices/shared/key_names.h"
#include "devices/shared/screen_dump.h"
#include "devices/sim/sim.h"
#include "screen/console.h"

namespace {

// Events that fall due later (a tone's end), in time order; the last is
// the end of the last tone given, while that has not passed.
struct LaterEvent {
  uint64_t time;
  std::string text;
};

// Everything the simulated device holds, reset by SimReset.
struct SimState {
  FILE* out = stdout;
  uint64_t now = 0;  // the virtual clock, ms
  std::vector<SimKey> keys;
  size_t nextKey = 0;
  std::vector<uint64_t> dumps;  // sorted
  size_t nextDump = 0;
  bool events = false;
  std::vector<LaterEvent> later;
  void (*exitHook)(int status, std::string_view stdoutLine) = nullptr;
};

SimState Sim;

void PrintEvent(uint64_t time, const std::string& text) {
  std::fprintf(Sim.out, "%llu %s\n", static_cast<unsigned long long>(time), text.c_str());
}

// Prints the later events due before time t.
void PrintDue(uint64_t t) {
  size_t n = 0;
  while (n < Sim.later.size() && Sim.later[n].time < t) {
    PrintEvent(Sim.later[n].time, Sim.later[n].text);
    ++n;
  }
  Sim.later.erase(Sim.later.begin(), Sim.later.begin() + static_cast<std::ptrdiff_t>(n));
}

void Event(const char* what, long value) {
  if (!Sim.events) return;
  PrintDue(Sim.now);
  PrintEvent(Sim.now, std::string(what) + " " + std::to_string(value));
}

// Prints the next screen asked for, after the later events due by then.
void PrintNextDump() {
  const uint64_t at = Sim.dumps[Sim.nextDump++];
  PrintDue(at + 1);
  std::fputs(ScreenDump(at).c_str(), Sim.out);
}

// Moves the clock to t, printing the screens due before t on the way.
void AdvanceTo(uint64_t t) {
  while (Sim.nextDump < Sim.dumps.size() && Sim.dumps[Sim.nextDump] < t) PrintNextDump();
  Sim.now = std::max(Sim.now, t);
}

// Hands the keys pressed by now to the console; the break key sets the flag.
// Returns whether there was any.
bool DeliverKeys() {
  bool any = false;
  while (Sim.nextKey < Sim.keys.size() && Sim.keys[Sim.nextKey].time <= Sim.now) {
    any = true;
    int key = Sim.keys[Sim.nextKey++].key;
    if (key == BreakKeyCode)
      BreakRequested = 1;
    else
      ConsoleKeyArrived(key);
  }
  return any;
}

[[noreturn]] void End(const char* how, int status) {
  PrintDue(Sim.now + 1);
  std::fputs(ScreenDump(Sim.now).c_str(), Sim.out);
  std::fprintf(Sim.out, "end %llu %s", static_cast<unsigned long long>(Sim.now), how);
  if (std::string_view(how) == "exit") std::fprintf(Sim.out, " %d", status);
  std::fputc('\n', Sim.out);
  std::fflush(Sim.out);
  std::_Exit(std::string_view(how) == "exit" ? status : 0);
}

}  // namespace

void SimReset(FILE* out) {
  Sim = SimState{};
  Sim.out = out;
}

bool SimParseScript(std::string_view text, std::vector<SimKey>& keys, std::string& error) {
  keys.clear();
  int lineNo = 0;
  uint64_t last = 0;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line of blanks counts as empty.
    if (line.find_first_not_of(" \t") == std::string_view::npos || line[0] == '#') continue;
    auto fail = [&](const char* why) {
      error = "key script line " + std::to_string(lineNo) + ": " + why + ": " + std::string(line);
      return false;
    };
    auto space = line.find(' ');
    if (space == std::string_view::npos || space + 1 >= line.size()) return fail("expected 'MS KEY'");
    uint64_t time;
    auto [end, ec] = std::from_chars(line.data(), line.data() + space, time);
    if (ec != std::errc{} || end != line.data() + space) return fail("bad time");
    if (time < last) return fail("time goes backwards");
    int key = KeyFromName(line.substr(space + 1));
    if (key < 0) return fail("unknown key");
    keys.push_back({time, key});
    last = time;
  }
  return true;
}

void SimSetKeys(std::vector<SimKey> keys) {
  Sim.keys = std::move(keys);
  Sim.nextKey = 0;
}

void SimAddDump(uint64_t time) {
  Sim.dumps.insert(std::upper_bound(Sim.dumps.begin(), Sim.dumps.end(), time), time);
}

void SimSetEvents(bool on) { Sim.events = on; }

void SimSetExitHook(void (*hook)(int status, std::string_view stdoutLine)) { Sim.exitHook = hook; }

uint64_t SimClock() { return Sim.now; }

void DeviceOpen() {}

void DeviceShow() {}

void DevicePollKeys(bool wait) {
  if (DeliverKeys() || !wait || BreakRequested) return;
  // Nothing is ready: the clock jumps to the next key, if there is one.
  if (Sim.nextKey >= Sim.keys.size()) {
    while (Sim.nextDump < Sim.dumps.size()) PrintNextDump();
    End("waiting", 0);
  }
  AdvanceTo(Sim.keys[Sim.nextKey].time);
  DeliverKeys();
}

// "MS tone HZ" at its start and "MS tone off" at its end. A tone given
// while the one before still sounds starts where that one ends: the two
// join, with no "tone off" between them.
void DeviceStartTone(unsigned hz, unsigned ms) {
  if (!Sim.events) return;
  PrintDue(Sim.now);
  uint64_t start = Sim.now;
  if (!Sim.later.empty()) {
    start = Sim.later.back().time;
    Sim.later.back().text = "tone " + std::to_string(hz);  // the end of the tone before
  } else {
    Event("tone", hz);
  }
  Sim.later.push_back({start + ms, "tone off"});
}

void DeviceBeep() {}

void DeviceSleep(unsigned ms) {
  Event("pause", ms);
  AdvanceTo(Sim.now + ms);
  if (Sim.events) PrintDue(Sim.now + 1);
  DeliverKeys();
}

void DeviceKeyTaken(int code) { Event("key", code); }

void DeviceExit(int status, std::string_view stdoutLine) {
  if (Sim.events) PrintDue(Sim.now + 1);
  if (Sim.exitHook) Sim.exitHook(status, stdoutLine);
  if (!stdoutLine.empty())
    std::fprintf(Sim.out, "stdout %.*s\n", static_cast<int>(stdoutLine.size()), stdoutLine.data());
  // The screens due at the moment of the exit.
  while (Sim.nextDump < Sim.dumps.size() && Sim.dumps[Sim.nextDump] <= Sim.now) PrintNextDump();
  End("exit", status);
}
