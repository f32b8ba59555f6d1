#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "devices/device.h"
#include "devices/shared/key_names.h"
#include "devices/shared/screen_dump.h"
#include "devices/sim/sim.h"
#include "screen/console.h"

namespace {

FILE* Out = stdout;
uint64_t Now;
std::vector<SimKey> Keys;
size_t NextKey;
std::vector<uint64_t> Dumps;  // sorted
size_t NextDump;
bool Events;
// Events that fall due later (a tone's end), in time order; the last is
// the end of the last tone given, while that has not passed.
struct LaterEvent {
  uint64_t time;
  std::string text;
};
std::vector<LaterEvent> Later;

void PrintEvent(uint64_t time, const std::string& text) {
  std::fprintf(Out, "%llu %s\n", static_cast<unsigned long long>(time), text.c_str());
}

// Prints the later events due before time t.
void PrintDue(uint64_t t) {
  size_t n = 0;
  while (n < Later.size() && Later[n].time < t) {
    PrintEvent(Later[n].time, Later[n].text);
    ++n;
  }
  Later.erase(Later.begin(), Later.begin() + static_cast<std::ptrdiff_t>(n));
}

void (*ExitHook)(int status, std::string_view stdoutLine);

void Event(const char* what, long value) {
  if (!Events) return;
  PrintDue(Now);
  PrintEvent(Now, std::string(what) + " " + std::to_string(value));
}

// Moves the clock to t, printing the screens due before t on the way.
void AdvanceTo(uint64_t t) {
  while (NextDump < Dumps.size() && Dumps[NextDump] < t) {
    PrintDue(Dumps[NextDump] + 1);
    SimPrintScreen(Out, Dumps[NextDump]);
    ++NextDump;
  }
  Now = std::max(Now, t);
}

// Hands the keys pressed by now to the console; the break key sets the flag.
// Returns whether there was any.
bool DeliverKeys() {
  bool any = false;
  while (NextKey < Keys.size() && Keys[NextKey].time <= Now) {
    any = true;
    int key = Keys[NextKey++].key;
    if (key == BreakKeyCode)
      BreakRequested = 1;
    else
      ConsoleKeyArrived(key);
  }
  return any;
}

[[noreturn]] void End(const char* how, int status) {
  PrintDue(Now + 1);
  SimPrintScreen(Out, Now);
  std::fprintf(Out, "end %llu %s", static_cast<unsigned long long>(Now), how);
  if (std::string_view(how) == "exit") std::fprintf(Out, " %d", status);
  std::fputc('\n', Out);
  std::fflush(Out);
  std::_Exit(std::string_view(how) == "exit" ? status : 0);
}

}  // namespace

void SimReset(FILE* out) {
  Out = out;
  Now = 0;
  Keys.clear();
  NextKey = 0;
  Dumps.clear();
  NextDump = 0;
  Events = false;
  Later.clear();
  ExitHook = nullptr;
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
  Keys = std::move(keys);
  NextKey = 0;
}

void SimAddDump(uint64_t time) {
  Dumps.insert(std::upper_bound(Dumps.begin(), Dumps.end(), time), time);
}

void SimSetEvents(bool on) { Events = on; }

void SimSetExitHook(void (*hook)(int status, std::string_view stdoutLine)) { ExitHook = hook; }

uint64_t SimClock() { return Now; }

void SimPrintScreen(FILE* out, uint64_t ms) { std::fputs(ScreenDump(ms).c_str(), out); }

void DeviceOpen() {}

void DeviceShow() {}

void DevicePollKeys(bool wait) {
  if (DeliverKeys() || !wait || BreakRequested) return;
  // Nothing is ready: the clock jumps to the next key, if there is one.
  if (NextKey >= Keys.size()) {
    while (NextDump < Dumps.size()) {
      PrintDue(Dumps[NextDump] + 1);
      SimPrintScreen(Out, Dumps[NextDump]);
      ++NextDump;
    }
    End("waiting", 0);
  }
  AdvanceTo(Keys[NextKey].time);
  DeliverKeys();
}

// "MS tone HZ" at its start and "MS tone off" at its end. A tone given
// while the one before still sounds starts where that one ends: the two
// join, with no "tone off" between them.
void DeviceStartTone(unsigned hz, unsigned ms) {
  if (!Events) return;
  PrintDue(Now);
  uint64_t start = Now;
  if (!Later.empty()) {
    start = Later.back().time;
    Later.back().text = "tone " + std::to_string(hz);  // the end of the tone before
  } else {
    Event("tone", hz);
  }
  Later.push_back({start + ms, "tone off"});
}

void DeviceBeep() {}

void DeviceSleep(unsigned ms) {
  Event("pause", ms);
  AdvanceTo(Now + ms);
  if (Events) PrintDue(Now + 1);
  DeliverKeys();
}

void DeviceKeyTaken(int code) { Event("key", code); }

void DeviceExit(int status, std::string_view stdoutLine) {
  if (Events) PrintDue(Now + 1);
  if (ExitHook) ExitHook(status, stdoutLine);
  if (!stdoutLine.empty())
    std::fprintf(Out, "stdout %.*s\n", static_cast<int>(stdoutLine.size()), stdoutLine.data());
  // The screens due at the moment of the exit.
  while (NextDump < Dumps.size() && Dumps[NextDump] <= Now) SimPrintScreen(Out, Dumps[NextDump++]);
  End("exit", status);
}
