/*
 * Pins down the console's rules for text, cursor, window, attributes, keys, tones and the break.
 * Its state is global, so a test sets what it depends on before the calls it checks. MoveCursor
 * takes positions relative to the window, while SetWindow, CursorX and CursorY use absolute ones,
 * all counted from 1; Screen is indexed row first, from 0. The key and tone tests run on a virtual
 * clock in milliseconds and several compare the log of events. A break ends the program with code
 * 255, so those tests use a child process or a whole simulated run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "devices/device.h"
#include "devices/sim/sim.h"
#include "screen/console.h"
#include "tests/lib/support.h"
#include "testrun/countdown.h"

namespace {

// Every cell of row y holds the letter 'A' + y - 1 in attribute y, so that
// a scrolled row shows where it came from.
void FillRows() {
  for (int y = 1; y <= ScreenHeight; ++y)
    for (int x = 1; x <= ScreenWidth; ++x) Screen[y - 1][x - 1] = {static_cast<Char>('A' + y - 1), static_cast<uint8_t>(y)};
}

// An absolute screen position and the character and attribute expected there.
struct CellCheck {
  int x, y;
  int ch;
  int attr;
};

struct PutCase {
  const char* name;
  int x, y;  // start, relative to the window (11,6)-(20,8)
  // Built with an explicit length where the text holds a code 0, which would otherwise end the
  // literal early.
  std::string text;
  int curX, curY;  // absolute afterwards
  std::vector<CellCheck> cells;
};

// This is 78, above the 1 to 25 that FillRows uses, so the attribute alone tells a written cell
// from a filled one.
constexpr int A = 0x4E;  // TextAttr of the writes

// The window is 10 columns by 3 rows. Starting at 9,1, which is 19,6 on the screen, "abc" puts a
// and b in columns 19 and 20, wraps, puts c at 11,7 and leaves the cursor at 12,7. The wrap
// happens as soon as the last column is filled, so a glyph in the bottom-right cell scrolls at
// once and is then found one row higher, at 20,7. Cells just outside the window are listed too, to
// show that scrolling leaves them alone.
const PutCase PutCases[] = {
    {"glyphs advance", 1, 1, "ab", 13, 6, {{11, 6, 'a', A}, {12, 6, 'b', A}, {13, 6, 'F', 6}}},
    {"wrap at the last column", 9, 1, "abc", 12, 7, {{19, 6, 'a', A}, {20, 6, 'b', A}, {11, 7, 'c', A}, {21, 6, 'F', 6}}},
    {"glyph in the last column moves on at once", 10, 2, "x", 11, 8,
     {{20, 7, 'x', A}, {11, 8, 'H', 8}, {11, 6, 'F', 6}}},
    {"glyph in the bottom-right cell scrolls", 10, 3, "x", 11, 8,
     {{20, 7, 'x', A}, {11, 6, 'G', 7}, {11, 7, 'H', 8}, {11, 8, ' ', A}, {20, 8, ' ', A},
      {10, 6, 'F', 6}, {21, 8, 'H', 8}, {11, 5, 'E', 5}, {11, 9, 'I', 9}}},
    {"LF goes down in the same column", 4, 1, "\n", 14, 7, {{14, 6, 'F', 6}}},
    {"LF then a glyph", 3, 1, "\nz", 14, 7, {{13, 7, 'z', A}}},
    {"LF on the bottom row scrolls", 4, 3, "\n", 14, 8, {{14, 6, 'G', 7}, {14, 7, 'H', 8}, {14, 8, ' ', A}, {10, 8, 'H', 8}}},
    {"CR LF on the bottom row", 5, 3, "\r\n", 11, 8, {{11, 6, 'G', 7}, {15, 8, ' ', A}}},
    {"CR to column 1", 5, 2, "\r", 11, 7, {{15, 7, 'G', 7}}},
    {"BS moves left and erases nothing", 3, 1, "\b", 12, 6, {{12, 6, 'F', 6}}},
    {"BS in column 1 stays", 1, 2, "\b", 11, 7, {{11, 7, 'G', 7}}},
    {"BS does not go back over the wrap", 10, 1, "x\b", 11, 7, {{20, 6, 'x', A}}},
    {"BEL neither moves nor writes", 2, 1, "\a", 12, 6, {{12, 6, 'F', 6}}},
    {"other control codes are glyphs", 1, 1, std::string("\0\1\t\f\x1a\x1b\x7f\xff", 8), 19, 6,
     {{11, 6, 0, A}, {12, 6, 1, A}, {13, 6, 9, A}, {14, 6, 12, A}, {15, 6, 26, A}, {16, 6, 27, A},
      {17, 6, 127, A}, {18, 6, 255, A}, {19, 6, 'F', 6}}},
};

TEST(Console, PutTextRules) {
  for (const PutCase& c : PutCases) {
    SCOPED_TRACE(c.name);
    InitConsole();
    FillRows();
    SetWindow(11, 6, 20, 8);
    // The start must follow SetWindow, both because it is relative to the new window and because
    // setting a window moves the cursor to its corner.
    MoveCursor(c.x, c.y);
    TextAttr = A;
    PutText(c.text);
    EXPECT_EQ(CursorX, c.curX);
    EXPECT_EQ(CursorY, c.curY);
    for (const CellCheck& k : c.cells) {
      SCOPED_TRACE("cell " + std::to_string(k.x) + "," + std::to_string(k.y));
      EXPECT_EQ(Screen[k.y - 1][k.x - 1].ch, k.ch);
      EXPECT_EQ(Screen[k.y - 1][k.x - 1].attr, k.attr);
    }
  }
}

TEST(Console, NewLineIsCarriageReturnThenLineFeed) {
  InitConsole();
  FillRows();
  SetWindow(11, 6, 20, 8);
  TextAttr = A;
  MoveCursor(6, 1);
  // From the top row this only moves down to row 7; the second call starts on the bottom row and
  // has to scroll.
  NewLine();
  EXPECT_EQ(CursorX, 11);
  EXPECT_EQ(CursorY, 7);
  MoveCursor(6, 3);
  NewLine();  // scrolls
  EXPECT_EQ(CursorX, 11);
  EXPECT_EQ(CursorY, 8);
  // This is row 6, column 11: the G that filled row 7 has moved up. The next check looks at row 8,
  // column 16, in the fresh row, which is blanked in TextAttr.
  EXPECT_EQ(Screen[5][10].ch, 'G');
  EXPECT_EQ(Screen[7][15].attr, A);
}

TEST(Console, PutNumber) {
  struct {
    long n;
    // Covers both ends of the 16-bit range and a number beyond it, so the argument must not be cut
    // to 16 bits.
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {42, "42"}, {-7, "-7"}, {32767, "32767"}, {-32768, "-32768"}, {1234567890, "1234567890"}};
  for (auto c : cases) {
    SCOPED_TRACE(c.text);
    InitConsole();
    PutNumber(c.n);
    std::string text = c.text;
    // Reads one cell past the digits, so that a trailing character would be noticed.
    EXPECT_EQ(ModelText(1, static_cast<int>(text.size()) + 1, 1), text + " ");
    EXPECT_EQ(CursorX, static_cast<int>(text.size()) + 1);
  }
}

// A window is taken whole or not at all. It needs 1 <= x1 <= x2 <= 80 and 1 <= y1 <= y2 <= 25, so
// a single cell is allowed, but 81,1 to 81,1 is refused although its corners are in order.
TEST(Console, SetWindowIgnoresBadRanges) {
  struct {
    int x1, y1, x2, y2;
    bool taken;
  } cases[] = {
      {1, 1, 80, 25, true}, {5, 5, 5, 5, true},   {80, 25, 80, 25, true}, {1, 24, 80, 25, true},
      {0, 1, 10, 10, false}, {1, 0, 10, 10, false}, {10, 1, 9, 10, false}, {1, 10, 10, 9, false},
      {1, 1, 81, 10, false}, {1, 1, 10, 26, false}, {81, 1, 81, 1, false}, {-3, -3, 5, 5, false},
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + "," + std::to_string(c.x2) + "," +
                 std::to_string(c.y2));
    InitConsole();
    SetWindow(11, 6, 20, 8);
    MoveCursor(3, 2);
    SetWindow(c.x1, c.y1, c.x2, c.y2);
    if (c.taken) {
      // A window that is taken moves the cursor to its top-left cell.
      EXPECT_EQ(ModelWindowAndCursor(), WindowAndCursor(c.x1, c.y1, c.x2, c.y2, c.x1, c.y1));
    } else {
      // A refused one leaves the old window and its cursor: 3,2 in the window from 11,6 is 13,7.
      EXPECT_EQ(ModelWindowAndCursor(), WindowAndCursor(11, 6, 20, 8, 13, 7));
    }
  }
}

// The limit is the window, not the screen: 80,25 exists on the screen but is ignored in a window
// of 10 by 3, and so is column 11. A bad value in one coordinate leaves the other unchanged as
// well.
TEST(Console, MoveCursorIsWindowRelativeAndIgnoresBadRanges) {
  struct {
    int x, y;
    // Zero can stand for this because absolute positions start at 1.
    int absX, absY;  // 0: ignored
  } cases[] = {{1, 1, 11, 6}, {10, 3, 20, 8}, {4, 2, 14, 7}, {0, 1, 0, 0}, {1, 0, 0, 0},
               {11, 1, 0, 0}, {1, 4, 0, 0},  {-1, 2, 0, 0}, {80, 25, 0, 0}};
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    InitConsole();
    SetWindow(11, 6, 20, 8);
    MoveCursor(3, 2);
    MoveCursor(c.x, c.y);
    EXPECT_EQ(CursorX, c.absX ? c.absX : 13);
    EXPECT_EQ(CursorY, c.absY ? c.absY : 7);
  }
}

// SetForeground keeps bits 4 to 6, takes the low four bits of the colour and sets bit 7 only for
// colours above 15: 0x1E with 20 gives 0x10 + 4 + 0x80 = 0x94. SetBackground keeps bit 7 and the
// foreground and takes the low three bits of the colour: 0x07 with 9 gives 0x17.
TEST(Console, ForegroundAndBackgroundFormulas) {
  struct {
    bool foreground;
    int before, c, after;
  } cases[] = {
      {true, 0x00, 14, 0x0E},  {true, 0x9F, 4, 0x14},   {true, 0x1E, 16, 0x90}, {true, 0x1E, 20, 0x94},
      {true, 0x70, 31, 0xFF},  {true, 0x2A, 255, 0xAF}, {true, 0xF0, 15, 0x7F}, {true, 0x8F, 0, 0x00},
      {false, 0x0E, 1, 0x1E},  {false, 0x8F, 4, 0xCF},  {false, 0xFF, 0, 0x8F}, {false, 0x07, 9, 0x17},
      {false, 0x07, 15, 0x77}, {false, 0x9E, 1, 0x9E},
  };
  for (auto c : cases) {
    SCOPED_TRACE((c.foreground ? "SetForeground " : "SetBackground ") + std::to_string(c.before) + " " +
                 std::to_string(c.c));
    TextAttr = static_cast<uint8_t>(c.before);
    if (c.foreground)
      SetForeground(c.c);
    else
      SetBackground(c.c);
    EXPECT_EQ(TextAttr, c.after);
  }
  // The question area's pair gives 30 whatever came before.
  for (int before = 0; before < 256; ++before) {
    TextAttr = static_cast<uint8_t>(before);
    // SetBackground leaves the old bit 7 in place; SetForeground(14) then clears it, giving 0x10 +
    // 0x0E = 30.
    SetBackground(1);
    SetForeground(14);
    ASSERT_EQ(TextAttr, 30) << before;
  }
}

TEST(Console, ClearWindowFillsOnlyTheWindow) {
  InitConsole();
  FillRows();
  SetWindow(11, 6, 20, 8);
  MoveCursor(7, 3);
  TextAttr = 0xCF;
  ClearWindow();
  // The loops reach one cell beyond the window on each side, so a fill that spills over is caught.
  for (int y = 5; y <= 9; ++y)
    for (int x = 10; x <= 21; ++x) {
      bool inside = x >= 11 && x <= 20 && y >= 6 && y <= 8;
      EXPECT_EQ(Screen[y - 1][x - 1].ch, inside ? ' ' : 'A' + y - 1) << x << "," << y;
      EXPECT_EQ(Screen[y - 1][x - 1].attr, inside ? 0xCF : y) << x << "," << y;
    }
  EXPECT_EQ(CursorX, 11);
  EXPECT_EQ(CursorY, 6);
}

TEST(Console, InitialState) {
  // Attribute and window are spoiled first, so the checks below can pass only if InitConsole
  // resets them.
  TextAttr = 0xFF;
  SetWindow(3, 3, 4, 4);
  InitConsole();
  EXPECT_EQ(TextAttr, 7);  // the attribute under the cursor, blink cleared
  EXPECT_EQ(Screen[0][0].attr, 7);
  EXPECT_EQ(ModelWindowAndCursor(), WindowAndCursor(1, 1, 80, 25, 1, 1));
}

TEST(ConsoleKeys, ExtendedKeyGivesZeroThenItsScanCodeWithoutWaiting) {
  // Each pair is an arrival time and a key. An extended key is KeyExtended plus its scan code, and
  // takes two reads: first 0, then the scan code.
  StartInProcess({{0, 'a'}, {0, KeyExtended + 72}, {0, 'b'}, {0, KeyExtended + 80}});
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 'a');
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 72);
  EXPECT_EQ(ReadKeyCode(), 'b');
  EXPECT_EQ(ReadKeyCode(), 0);
  // Only the held scan code is left: still a key waiting, and no wait for it.
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 80);
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(SimClock(), 0u);
  // The log has an entry for each read, so an extended key appears as two, both at time 0.
  EXPECT_EQ(InProcessEvents(),
            (std::vector<std::string>{"0 key 97", "0 key 0", "0 key 72", "0 key 98", "0 key 0", "0 key 80"}));
}

TEST(ConsoleKeys, KeysArriveByVirtualTime) {
  StartInProcess({{100, 'x'}, {250, 'y'}});
  EXPECT_FALSE(KeyWaiting());
  Pause(99);
  EXPECT_FALSE(KeyWaiting());
  // The key is due at 100 and counts as waiting from that very millisecond, not one later.
  Pause(1);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 'x');
  EXPECT_EQ(SimClock(), 100u);
  EXPECT_EQ(ReadKeyCode(), 'y');  // waits: the clock jumps to the key
  EXPECT_EQ(SimClock(), 250u);
}

TEST(ConsoleKeys, NoOperationEmptiesTheQueue) {
  StartInProcess({{0, 'a'}, {0, KeyExtended + 59}, {0, 'b'}});
  EXPECT_TRUE(KeyWaiting());
  PutText("text");
  ClearWindow();
  Pause(10);
  SetWindow(2, 2, 9, 9);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 'a');
  EXPECT_EQ(ReadKeyCode(), 0);
  // A pause between the two halves of an extended key must not lose the held scan code.
  Pause(10);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 59);
  EXPECT_EQ(ReadKeyCode(), 'b');
}

// A tone ends by itself; one given while another sounds follows it.
TEST(ConsoleTones, EndByThemselvesAndJoin) {
  StartInProcess();
  // The tones of 18 and 0 leave no event and take no time, so 19 sounds at 0 and not at 100.
  StartTone(18, 50);
  StartTone(0, 50);
  StartTone(19, 50);
  Pause(50);
  StartTone(440, 50);
  // Given at 50 while 440 sounds until 100, so it waits and runs from 100 to 130. No "tone off"
  // comes between joined tones.
  StartTone(880, 30);
  Pause(100);
  EXPECT_EQ(InProcessEvents(), (std::vector<std::string>{"0 tone 19", "0 pause 50", "50 tone off", "50 tone 440",
                                                         "50 pause 100", "100 tone 880", "130 tone off"}));
}

// A screen asked for inside a pause comes after the events due by its time
// and before those due later: here the end of the first of two joined
// tones at 100, then the second's end at 130.
TEST(ConsoleTones, EventsDueByAScreenComeBeforeIt) {
  StartInProcess();
  // Asks for a screen at 100, which falls inside the second pause, from 50 to 150.
  SimAddDump(100);
  StartTone(440, 100);
  Pause(50);
  StartTone(880, 30);
  Pause(100);
  // The log also holds the dumped screen. Dropping the lines with a bar, those without a space and
  // the cursor line leaves the events and the "screen 100" heading.
  std::vector<std::string> lines = InProcessEvents(), shown;
  for (const std::string& line : lines)
    if (line.find_first_of("|") == std::string::npos && line.find(' ') != std::string::npos &&
        line.rfind("cursor ", 0) != 0)
      shown.push_back(line);
  EXPECT_EQ(shown, (std::vector<std::string>{"0 tone 440", "0 pause 50", "50 pause 100", "100 tone 880",
                                             "screen 100", "130 tone off"}));
}

// The break is acted on by the console's writes and key reads only.
TEST(ConsoleBreakDeathTest, ActedOnAtWritesAndKeyReads) {
  struct {
    const char* name;
    std::function<void()> op;
  } acting[] = {
      {"PutText character", [] { PutText('x'); }},
      {"PutText string", [] { PutText("xy"); }},
      {"PutNumber", [] { PutNumber(12); }},
      {"NewLine", [] { NewLine(); }},
      {"ReadKeyCode with a key queued", [] { ReadKeyCode(); }},
      {"ReadKeyCode with a held scan code",
       [] {
         // The loop below has already set the break, which would end the program at the first
         // read. It is cleared to get past 'a' and the 0, then set again, so that the read handing
         // out the held 59 is the one tested.
         BreakRequested = 0;
         ReadKeyCode();  // 'a'
         ReadKeyCode();  // 0 of F1
         BreakRequested = 1;
         ReadKeyCode();
       }},
      {"ReadInputLine", [] { ReadInputLine(); }},
  };
  // An operation that ignores the break returns and the child exits with 0, failing the check for
  // 255. "screen 0" shows that no time passed before the end.
  for (auto& c : acting) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          StartInProcess({{0, 'a'}, {0, KeyExtended + 59}, {0, 13}}, stderr);
          KeyWaiting();
          BreakRequested = 1;
          c.op();
          std::fprintf(stderr, "not acted on\n");
          std::_Exit(0);
        },
        testing::ExitedWithCode(255), "stdout \\^C\nscreen 0\n");
  }
}

TEST(ConsoleBreakDeathTest, NotActedOnElsewhere) {
  // "survived" must come out before the ^C, which proves that none of the calls before it acted on
  // the break. PutText then does, at time 5 because of the pause.
  EXPECT_EXIT(
      {
        StartInProcess({{0, 'a'}}, stderr);
        BreakRequested = 1;
        KeyWaiting();
        Pause(5);
        ClearWindow();
        SetWindow(2, 2, 10, 10);
        MoveCursor(2, 2);
        SetForeground(3);
        SetBackground(3);
        StartTone(440, 50);
        std::fprintf(stderr, "survived\n");
        PutText('x');
        std::fprintf(stderr, "not acted on\n");
        std::_Exit(0);
      },
      testing::ExitedWithCode(255), "survived\n(.*)stdout \\^C\nscreen 5\n");
}

TEST(ConsoleBreak, CtrlCThroughTheSimulator) {
  TempDir dir;
  dir.Write("Data.txt", "abc%A\r\n");
  // In keys, each line is a time and a key; end gives the time and code of the program's exit. In
  // the first case the break ends the run at 700, so the Enter due at 900 plays no part.
  struct {
    const char* name;
    const char* keys;
    const char* end;
  } cases[] = {
      {"in the menu", "500 Down\n700 Ctrl-C\n900 Enter\n", "end 700 exit 255"},
      {"typed ahead of other keys", "0 Down\n0 Ctrl-C\n0 Enter\n", "end 0 exit 255"},
      // Step pause 16 ms: the break arrives during the beep of step 1, is
      // seen by the key check at 66 and acted on by the write that would
      // erase the cell of step 2.
      {"in the countdown", "0 Enter\n60 Ctrl-C\n", "end 82 exit 255"},
      {"at the result screen", "0 Enter\n0 K\n200 x\n300 Ctrl-C\n", "end 300 exit 255"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    SimRun run = RunSim(dir.path, c.keys);
    EXPECT_EQ(run.endLine, c.end);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.stdoutLines, std::vector<std::string>{"^C"});
  }
  // The menu stays as it was: the Down typed ahead was never acted on.
  SimRun run = RunSim(dir.path, "0 Down\n0 Ctrl-C\n");
  EXPECT_EQ(LitMenuItems(run.Final()), std::vector<int>{1});
  // In the countdown, the cell of step 1 is erased, that of step 2 is not.
  run = RunSim(dir.path, "0 Enter\n60 Ctrl-C\n");
  // The bar is erased from its right end: step 1 clears this last cell and step 2 would clear the
  // one to its left, which must still show its shade.
  const int lastCell = CountdownFrame.x1 + BarFirstX + BarCells - 1;
  EXPECT_EQ(run.Final().Text(lastCell - 1, lastCell, CountdownFrame.y1 + 1), "░ ");
}

}  // namespace
