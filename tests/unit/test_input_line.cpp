/*
 * Checks how ReadInputLine edits, echoes and ends a line, using scripted keys on the simulated
 * console. Each table case reads two lines, because Ctrl-D and Ctrl-F retype from the line read
 * before. The remaining tests cover how erased cells look, keys left over after Enter, and a scan
 * code still held when reading begins.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/device.h"
#include "screen/console.h"
#include "tests/lib/support.h"

namespace {

constexpr int Enter = 13, Esc = 27, Backspace = 8, CtrlA = 1, CtrlD = 4, CtrlF = 6, CtrlS = 19;
constexpr int Left = KeyExtended + 75, Del = KeyExtended + 83, F1 = KeyExtended + 59;

// Where char is signed, a byte above 127 would come out negative, so the table adds such codes as
// numbers with operator+.
std::vector<int> Typed(const std::string& s) { return std::vector<int>(s.begin(), s.end()); }
// These two let a key list be written as a sum. The sum has to start with a vector: two bare keys
// such as Esc + 'd' would simply be added as integers.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<int> operator+(std::vector<int> a, int key) {
  a.push_back(key);
  return a;
}

// Runs through the alphabet again and again, so a lost or shifted character in a long line changes
// the result.
std::string Letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

struct LineCase {
  const char* name;
  std::string previous;  // the line read by the call before
  std::vector<int> keys;  // Enter is added
  std::string row19, row20;
  // Position after Enter has moved to a new line: row 20 normally, row 21 once the text has
  // wrapped.
  int curX, curY;
};

// A row holds 72 characters, so a full line of 126 splits into 72 and 54. Retyping goes by
// position, not by content: after "ab", Ctrl-F takes "hello" from its third letter and gives
// "abllo". In the Backspace case across the wrap, 73 letters less two leave 71; the y then fills
// column 75, the cursor wraps at once, and Enter ends on row 21 although row 20 is empty.
const LineCase Cases[] = {
    {"echo", "", Typed("abc"), "abc", "", 4, 20},
    {"Enter alone", "", {}, "", "", 4, 20},
    {"codes 32-255 echoed, other keys ignored", "",
     Typed(" a") + 0xFF + 0x80 + 127 + 9 + 2 + Left + F1 + Del + 'z', " a\xff\x80\x7fz", "", 4, 20},
    {"at most 126 characters", "", Typed(Letters(130)), Letters(72), Letters(126).substr(72), 4, 21},
    {"Backspace erases the last one", "", Typed("abc") + Backspace + 'd', "abd", "", 4, 20},
    {"Ctrl-S erases like Backspace", "", Typed("abc") + CtrlS + CtrlS, "a", "", 4, 20},
    {"Backspace with nothing typed", "", Typed("") + Backspace + 'a', "a", "", 4, 20},
    {"Backspace across the wrap", "", Typed(std::string(73, 'x')) + Backspace + Backspace + 'y',
     std::string(71, 'x') + "y", "", 4, 21},
    {"Esc erases all", "", Typed("abc") + Esc + 'd' + 'e', "de", "", 4, 20},
    {"Ctrl-A erases all", "", Typed("abc") + CtrlA, "", "", 4, 20},
    {"Esc across the wrap", "", Typed(Letters(80)) + Esc + 'q', "q", "", 4, 20},
    {"a full line erased lets more in", "", Typed(Letters(126)) + Esc + Typed(Letters(3)), "abc", "", 4, 20},
    {"Ctrl-D retypes one character of the previous line", "hello", {CtrlD}, "h", "", 4, 20},
    {"Ctrl-D twice", "hello", {CtrlD, CtrlD}, "he", "", 4, 20},
    {"Ctrl-F retypes the rest", "hello", {CtrlF}, "hello", "", 4, 20},
    {"Ctrl-F after own typing", "hello", Typed("ab") + CtrlF, "abllo", "", 4, 20},
    {"nothing beyond the previous line", "hello", {CtrlF, CtrlD, CtrlF}, "hello", "", 4, 20},
    {"longer than the previous line", "hello", Typed("abcdefg") + CtrlD + CtrlF, "abcdefg", "", 4, 20},
    {"Backspace then Ctrl-D", "hello", Typed("hex") + Backspace + CtrlD, "hel", "", 4, 20},
    {"Esc then Ctrl-F", "hello", Typed("zz") + Esc + CtrlF, "hello", "", 4, 20},
    {"empty previous line", "", {CtrlF, CtrlD}, "", "", 4, 20},
    {"retyping stops at 126", Letters(126), Typed("xyz") + CtrlF + 'q', "xyz" + Letters(126).substr(3, 69),
     Letters(126).substr(72), 4, 21},
};

// The result screen's input: window columns 4-75 of rows 9-22, from the
// start of row 19, in attribute 136.
TEST(ReadInputLine, EditingKeys) {
  for (const LineCase& c : Cases) {
    SCOPED_TRACE(c.name);
    // One key a millisecond: the key queue holds 15.
    std::vector<std::pair<uint64_t, int>> keys;
    // The number of keys so far serves as the arrival time, so no two keys come in the same
    // millisecond.
    auto type = [&](int key) { keys.push_back({keys.size(), key}); };
    for (char ch : c.previous) type(static_cast<unsigned char>(ch));
    type(Enter);
    for (int k : c.keys) type(k);
    type(Enter);
    StartInProcess(keys);
    SetWindow(4, 9, 75, 22);
    ReadInputLine();  // reads the previous line
    TextAttr = 0x07;
    // Wipes the echo of the previous line in attribute 7, so that what is found below comes from
    // the second call alone.
    ClearWindow();
    TextAttr = 136;
    // Window row 11 is screen row 19, since the window starts at row 9.
    MoveCursor(1, 11);
    ReadInputLine();
    EXPECT_EQ(TrimRight(ModelText(4, 75, 19)), c.row19);
    EXPECT_EQ(TrimRight(ModelText(4, 75, 20)), c.row20);
    EXPECT_EQ(CursorX, c.curX);
    EXPECT_EQ(CursorY, c.curY);
    // Echoed and erased cells are in TextAttr; nothing else is touched.
    int used = static_cast<int>(c.row19.size() + c.row20.size());
    for (int y = 9; y <= 22; ++y)
      for (int x = 4; x <= 75; ++x) {
        bool echo = (y == 19 && x - 4 < static_cast<int>(c.row19.size())) ||
                    (y == 20 && x - 4 < static_cast<int>(c.row20.size()));
        if (echo) {
          EXPECT_EQ(Screen[y - 1][x - 1].attr, 136) << x << "," << y;
        }
        // The rest of rows 19 and 20 is left unchecked, because cells erased there may carry
        // either attribute.
        if (y < 19 || y > 20) {
          EXPECT_EQ(Screen[y - 1][x - 1].attr, 7) << x << "," << y;
        }
      }
    EXPECT_LE(used, 126);
    // The closing Enter was consumed and nothing is left behind it.
    EXPECT_EQ(KeyWaiting(), false);
  }
}

TEST(ReadInputLine, ErasedCellsAreBlankInTextAttr) {
  // Backspace erases the c and Esc the other two, so both ways of erasing are covered.
  StartInProcess({{0, 'a'}, {0, 'b'}, {0, 'c'}, {0, Backspace}, {0, Esc}, {0, Enter}});
  SetWindow(4, 9, 75, 22);
  MoveCursor(1, 11);
  TextAttr = 136;
  ReadInputLine();
  for (int x = 4; x <= 6; ++x) {
    EXPECT_EQ(Screen[18][x - 1].ch, ' ');
    EXPECT_EQ(Screen[18][x - 1].attr, 136);
  }
}

TEST(ReadInputLine, KeysBehindTheEnterWaitForTheNextReader) {
  StartInProcess({{0, 'a'}, {0, Enter}, {0, 'b'}, {0, KeyExtended + 72}});
  // Stops at the Enter; the b and the extended key stay queued, and the latter still arrives as 0
  // and then 72.
  ReadInputLine();
  EXPECT_EQ(ReadKeyCode(), 'b');
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_EQ(ReadKeyCode(), 72);
}

}  // namespace

namespace {

// The scan code of an extended key whose 0 a countdown has read is the rest
// of a key without a character: the line input ignores it like the key.
TEST(ReadInputLine, HeldScanCodeIsNotACharacter) {
  StartInProcess({{0, KeyExtended + 75}, {0, 'x'}, {0, Enter}, {0, 'y'}});
  // Takes the 0 and leaves 75 held. That is also the code of K, so a line input that took it for a
  // character would echo "Kx".
  EXPECT_EQ(ReadKeyCode(), 0);
  SetWindow(4, 9, 75, 22);
  ReadInputLine();
  EXPECT_EQ(ModelText(4, 5, 9), "x ");
  EXPECT_EQ(ReadKeyCode(), 'y');
}

}  // namespace
