#include "screen/console.h"

#include <cstring>
#include <deque>

#include "devices/device.h"
#include "screen/attr.h"

Cell Screen[ScreenHeight][ScreenWidth];
uint8_t TextAttr;
Rect Window;
int CursorX, CursorY;
volatile std::sig_atomic_t BreakRequested;

namespace {

// Bounded as the PC's keyboard buffer was, at 15 keys, further keys dropped:
// a flood typed ahead costs a countdown at most 15 of its steps, and a key
// typed after it is not held back longer.
constexpr size_t KeyQueueLimit = 15;

// What the console keeps besides the screen, the window, the cursor and
// TextAttr.
struct ConsoleState {
  std::deque<int> keyQueue;  // keys typed ahead, oldest first
  int heldScanCode = -1;     // second half of an extended key, returned next
  std::string previousLine;  // the last line ReadInputLine read
  // Bumped by every change of a cell: in all, and by row.
  uint64_t cellChanges = 0;
  uint64_t rowChanges[ScreenHeight] = {};
};

ConsoleState Console;

// Cells of rows y1..y2 have changed.
void CellsChanged(int y1, int y2) {
  ++Console.cellChanges;
  for (int y = y1; y <= y2; ++y) ++Console.rowChanges[y - 1];
}

void CheckBreak() {
  if (BreakRequested) ActOnBreak();
}

void ScrollUp() {
  for (int y = Window.y1; y < Window.y2; ++y)
    std::memcpy(&Screen[y - 1][Window.x1 - 1], &Screen[y][Window.x1 - 1],
                sizeof(Cell) * (Window.x2 - Window.x1 + 1));
  for (int x = Window.x1; x <= Window.x2; ++x) Screen[Window.y2 - 1][x - 1] = {' ', TextAttr};
  CellsChanged(Window.y1, Window.y2);
}

void LineFeed() {
  if (CursorY < Window.y2)
    ++CursorY;
  else
    ScrollUp();
}

void WriteCode(Char c) {
  switch (c) {
    case Bell:
      DeviceBeep();
      return;
    case Backspace:
      if (CursorX > Window.x1) --CursorX;
      return;
    case LF:
      LineFeed();
      return;
    case CR:
      CursorX = Window.x1;
      return;
    default:
      Screen[CursorY - 1][CursorX - 1] = {c, TextAttr};
      CellsChanged(CursorY, CursorY);
      if (++CursorX > Window.x2) {
        CursorX = Window.x1;
        LineFeed();
      }
  }
}

void WriteBytes(std::string_view s) {
  CheckBreak();
  for (char c : s) WriteCode(static_cast<Char>(c));
}

}  // namespace

void InitConsole() {
  for (auto& row : Screen)
    for (auto& cell : row) cell = {' ', Attr(LightGray, Black)};
  CellsChanged(1, ScreenHeight);
  Window = {1, 1, ScreenWidth, ScreenHeight};
  CursorX = CursorY = 1;
  TextAttr = Screen[0][0].attr & ~BlinkBit;
  Console.keyQueue.clear();
  Console.heldScanCode = -1;
  BreakRequested = 0;
}

void SetWindow(int x1, int y1, int x2, int y2) {
  if (!(1 <= x1 && x1 <= x2 && x2 <= ScreenWidth && 1 <= y1 && y1 <= y2 && y2 <= ScreenHeight))
    return;
  Window = {x1, y1, x2, y2};
  CursorX = x1;
  CursorY = y1;
}

void ClearWindow() {
  for (int y = Window.y1; y <= Window.y2; ++y)
    for (int x = Window.x1; x <= Window.x2; ++x) Screen[y - 1][x - 1] = {' ', TextAttr};
  CellsChanged(Window.y1, Window.y2);
  CursorX = Window.x1;
  CursorY = Window.y1;
}

void MoveCursor(int x, int y) {
  if (x < 1 || y < 1 || x > Window.x2 - Window.x1 + 1 || y > Window.y2 - Window.y1 + 1) return;
  CursorX = Window.x1 + x - 1;
  CursorY = Window.y1 + y - 1;
}

void PutText(char c) { PutText(static_cast<Char>(c)); }
void PutText(Char c) {
  CheckBreak();
  WriteCode(c);
}
void PutText(const char* s) { WriteBytes(s); }
void PutText(std::string_view s) { WriteBytes(s); }
void PutText(const std::string& s) { WriteBytes(s); }
void PutNumber(long n) { WriteBytes(std::to_string(n)); }

void NewLine() {
  PutText(CR);
  PutText(LF);
}

void SetForeground(int c) {
  int a = (TextAttr & BackgroundBits) | (c & ForegroundBits);
  if (c > ForegroundBits) a |= BlinkBit;
  TextAttr = static_cast<uint8_t>(a);
}

void SetBackground(int c) {
  TextAttr = static_cast<uint8_t>((TextAttr & (BlinkBit | ForegroundBits)) | ((c & 7) << 4));
}

void ConsoleKeyArrived(int key) {
  if (Console.keyQueue.size() < KeyQueueLimit) Console.keyQueue.push_back(key);
}

uint64_t ConsoleCellChanges() { return Console.cellChanges; }
uint64_t ConsoleRowChanges(int y) { return Console.rowChanges[y - 1]; }

namespace {

// The next key of the queue, waiting for one; the break key is acted on.
int NextKey() {
  CheckBreak();
  DeviceShow();
  while (Console.keyQueue.empty()) {
    DevicePollKeys(true);
    CheckBreak();
  }
  int key = Console.keyQueue.front();
  Console.keyQueue.pop_front();
  return key;
}

// Blanks the cell before the cursor and moves the cursor there, across the
// wrap to the row above.
void EraseBack() {
  if (CursorX > Window.x1) {
    --CursorX;
  } else if (CursorY > Window.y1) {
    CursorX = Window.x2;
    --CursorY;
  } else {
    return;
  }
  Screen[CursorY - 1][CursorX - 1] = {' ', TextAttr};
  CellsChanged(CursorY, CursorY);
}

}  // namespace

Char ReadKeyCode() {
  CheckBreak();
  int code;
  if (Console.heldScanCode >= 0) {
    code = Console.heldScanCode;
    Console.heldScanCode = -1;
  } else {
    int key = NextKey();
    if (key >= KeyExtended) {
      Console.heldScanCode = key - KeyExtended;
      code = 0;
    } else {
      code = key;
    }
  }
  DeviceKeyTaken(code);
  return static_cast<Char>(code);
}

bool KeyWaiting() {
  if (Console.heldScanCode >= 0) return true;
  DeviceShow();
  DevicePollKeys(false);
  return !Console.keyQueue.empty();
}

void ReadInputLine() {
  constexpr size_t LengthLimit = 126;
  std::string line;
  Console.heldScanCode = -1;  // the rest of an extended key is no character
  const std::string& previous = Console.previousLine;
  auto retype = [&](size_t count) {
    while (count-- > 0 && line.size() < previous.size() && line.size() < LengthLimit) {
      line.push_back(previous[line.size()]);
      WriteCode(static_cast<Char>(line.back()));
    }
  };
  auto eraseLast = [&] {
    line.pop_back();
    EraseBack();
  };
  for (;;) {
    int key = NextKey();
    if (key >= KeyExtended) continue;  // keys without a character code
    switch (key) {
      case CR:
        Console.previousLine = line;
        NewLine();
        return;
      case Backspace:
      case CtrlS:
        if (!line.empty()) eraseLast();
        break;
      case Esc:
      case CtrlA:
        while (!line.empty()) eraseLast();
        break;
      case CtrlD:
        retype(1);
        break;
      case CtrlF:
        retype(LengthLimit);
        break;
      default:
        if (key >= ' ' && line.size() < LengthLimit) {
          line.push_back(static_cast<char>(key));
          WriteCode(static_cast<Char>(key));
        }
    }
  }
}

void StartTone(unsigned hz, unsigned ms) {
  if (hz > 18) DeviceStartTone(hz, ms);
}

void Pause(unsigned ms) {
  DeviceShow();
  DeviceSleep(ms);
}

void ActOnBreak() {
  Console.keyQueue.clear();
  Console.heldScanCode = -1;
  DeviceExit(BreakExitStatus, "^C");
}
