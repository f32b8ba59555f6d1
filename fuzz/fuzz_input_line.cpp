// fuzz_input_line: ReadInputLine's editing over arbitrary keys, through the
// simulated device's key script, checked against a model of the line.
//
// Input: six bytes for the window (x, y, width, height), the cursor's start
// in it and TextAttr, then the keys: a byte is a key with that character
// code, 0 and the byte after it a key without one (KeyExtended + scan
// code). Byte 3, the break key, is left out. Every Enter ends one call of
// ReadInputLine; the last call gets an Enter of its own.
//
// Every call: no cell outside the window changes, the window and TextAttr
// stay, the cursor ends in column 1 of the window, every key is read and no
// more. When the line never reaches the window's last cell (nothing
// scrolls) the window must show exactly the model's final line, blank
// elsewhere, with the cursor on the row below it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "devices/device.h"
#include "devices/sim/sim.h"
#include "screen/console.h"

namespace {

constexpr size_t LineLimit = 126;
constexpr int EnterKey = 13;

// The line as the editing keys leave it.
struct LineModel {
  std::string line, previous;
  size_t longest = 0;  // the most characters shown at any time during the call

  void Key(int key) {
    if (key >= KeyExtended) return;
    auto retype = [&](size_t count) {
      while (count-- > 0 && line.size() < previous.size() && line.size() < LineLimit)
        line += previous[line.size()];
    };
    switch (key) {
      case 8:   // Backspace
      case 19:  // Ctrl-S
        if (!line.empty()) line.pop_back();
        break;
      case 27:  // Esc
      case 1:   // Ctrl-A
        line.clear();
        break;
      case 4:  // Ctrl-D
        retype(1);
        break;
      case 6:  // Ctrl-F
        retype(LineLimit);
        break;
      default:
        if (key >= 32 && key <= 255 && line.size() < LineLimit) line += static_cast<char>(key);
    }
    longest = std::max(longest, line.size());
  }
  void Enter() {
    previous = line;
    line.clear();
    longest = 0;
  }
};

LineModel Model;

Cell Pattern(int x, int y) {
  return {static_cast<Char>(x * 7 + y * 13), static_cast<uint8_t>(x * 3 + y)};
}

bool SameCell(Cell a, Cell b) { return a.ch == b.ch && a.attr == b.attr; }

struct Setup {
  int x1, y1, x2, y2, startX, startY;
  uint8_t attr;
};

// A screen full of distinct cells, the window cleared in attr, the cursor
// at its start.
void Prepare(const Setup& s) {
  InitConsole();
  for (int y = 1; y <= ScreenHeight; ++y)
    for (int x = 1; x <= ScreenWidth; ++x) Screen[y - 1][x - 1] = Pattern(x, y);
  SetWindow(s.x1, s.y1, s.x2, s.y2);
  TextAttr = s.attr;
  ClearWindow();
  MoveCursor(s.startX, s.startY);
}

void ReadLine(const Setup& s, const std::vector<int>& keys, int call) {
  Prepare(s);
  SimResetTrapped();
  std::vector<SimKey> script;
  for (size_t i = 0; i < keys.size(); ++i) script.push_back({i + 1, keys[i]});
  SimSetKeys(script);
  for (int key : keys)
    if (key != EnterKey) Model.Key(key);
  size_t longest = Model.longest;
  std::string line = Model.line;
  Model.Enter();

  ReadInputLine();

  if (SimClock() != keys.size())
    FuzzFail("call %d: ReadInputLine returned at key %llu of %zu", call,
             static_cast<unsigned long long>(SimClock()), keys.size());
  if (Window.x1 != s.x1 || Window.y1 != s.y1 || Window.x2 != s.x2 || Window.y2 != s.y2 ||
      TextAttr != s.attr)
    FuzzFail("call %d: window or TextAttr changed", call);
  if (CursorX != s.x1 || CursorY < s.y1 || CursorY > s.y2)
    FuzzFail("call %d: cursor at (%d,%d) after Enter", call, CursorX, CursorY);
  for (int y = 1; y <= ScreenHeight; ++y)
    for (int x = 1; x <= ScreenWidth; ++x) {
      bool inside = x >= s.x1 && x <= s.x2 && y >= s.y1 && y <= s.y2;
      if (!inside && !SameCell(Screen[y - 1][x - 1], Pattern(x, y)))
        FuzzFail("call %d: cell (%d,%d) outside the window changed", call, x, y);
    }

  // Offsets from the window's top-left cell, row by row.
  int width = s.x2 - s.x1 + 1, height = s.y2 - s.y1 + 1;
  size_t start = static_cast<size_t>((s.startY - 1) * width + s.startX - 1);
  size_t cells = static_cast<size_t>(width * height);
  if (start + longest >= cells) {
    // The window scrolled: at least no more than the longest line shows.
    size_t shown = 0;
    for (int y = s.y1; y <= s.y2; ++y)
      for (int x = s.x1; x <= s.x2; ++x) shown += !SameCell(Screen[y - 1][x - 1], {' ', s.attr});
    if (shown > LineLimit) FuzzFail("call %d: %zu characters shown", call, shown);
    return;
  }
  size_t endRow = (start + line.size()) / width;
  bool scrolls = endRow + 1 == static_cast<size_t>(height);  // the line end on the bottom row
  for (int y = s.y1; y <= s.y2; ++y)
    for (int x = s.x1; x <= s.x2; ++x) {
      size_t row = static_cast<size_t>(y - s.y1) + (scrolls ? 1 : 0);
      size_t offset = row * width + static_cast<size_t>(x - s.x1);
      Cell want{' ', s.attr};
      if (offset >= start && offset < start + line.size()) want.ch = static_cast<Char>(line[offset - start]);
      if (!SameCell(Screen[y - 1][x - 1], want))
        FuzzFail("call %d: cell (%d,%d) holds %d/%d, expected %d/%d (line of %zu)", call, x, y,
                 Screen[y - 1][x - 1].ch, Screen[y - 1][x - 1].attr, want.ch, want.attr, line.size());
    }
  int wantY = scrolls ? s.y2 : s.y1 + static_cast<int>(endRow) + 1;
  if (CursorY != wantY) FuzzFail("call %d: cursor on row %d, expected %d", call, CursorY, wantY);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  Setup s;
  s.x1 = 1 + data[0] % ScreenWidth;
  s.y1 = 1 + data[1] % ScreenHeight;
  s.x2 = s.x1 + data[2] % (ScreenWidth - s.x1 + 1);
  s.y2 = s.y1 + data[3] % (ScreenHeight - s.y1 + 1);
  s.startX = 1 + data[4] % (s.x2 - s.x1 + 1);
  s.startY = 1 + (data[4] / 16 + data[5]) % (s.y2 - s.y1 + 1);
  s.attr = data[5];

  // Each input starts with an empty previous line.
  ReadLine(s, {EnterKey}, 0);

  std::vector<int> keys;
  int call = 1;
  for (size_t i = 6; i < size; ++i) {
    int key = data[i];
    if (key == 3) continue;
    if (key == 0) key = KeyExtended + (i + 1 < size ? std::max<int>(1, data[++i]) : 72);
    keys.push_back(key);
    if (key == EnterKey) {
      ReadLine(s, keys, call++);
      keys.clear();
    }
  }
  keys.push_back(EnterKey);
  ReadLine(s, keys, call);
  return 0;
}
