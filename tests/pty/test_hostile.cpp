// Hostile input to the real program on a pseudo-terminal: question files
// made of what terminals act on, and keys that come in bursts and pastes.
// The terminal must receive the program's own sequences only and show what
// quorvandel-sim shows.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/lib/pty.h"
#include "tests/lib/support.h"

namespace {

using namespace std::string_literals;

// What a terminal acts on: window titles, the clipboard, cursor moves and
// clears, 7- and 8-bit CSI, queries that make it answer, paste markers,
// modes, a reset, control strings and C1 bytes.
const std::string Sequences =
    "T\x1b]0;PWNED-TITLE\x07|\x1b]2;PWNED-2\x1b\\|C\x1b]52;c;UFdORUQ=\x07|M\x1b[10;10H\x1b[H\x1b[2J\x1b[A\x1b[K|"
    "8\x9b" "2J\x9b" "6n\x9d" "0;PWNED\x9c|Q\x1b[6n\x1b[c\x1b[>c|P\x1b[200~pasted\x1b[201~|"
    "A\x1b[?1049h\x1b[?2004h\x1b[?1000h\x1b[?25l|R\x1b" "c\x1b[31;5;7m|D\x1bP1$qm\x1b\\\x1b_apc\x1b\\\x1b^pm\x1b\\|"
    "\x90\x98\x9e\x9f|";

std::string EveryByte() {
  std::string s;
  for (int b = 0; b < 256; ++b)
    if (b != 26 && b != '%') s += static_cast<char>(b);
  // The two left out: "%" ends the question, Ctrl-Z is its answer letter.
  return s + "%\x1a\r\n";
}

std::string LongLine() {
  std::string s;
  while (s.size() < 200 * 1024) s += Sequences;
  return s + "\r\n%A\r\n";
}

TEST(HostileFiles, OnlyTheProgramsOwnSequencesReachTheTerminal) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"escape sequences", Sequences + "\r\n" + Sequences + "\r\n%A\r\n"},
      {"NUL bytes, lone CRs and LFs", "a\0b\0\0c\rlone CR\r\rlone\nLF\n\nend, with text enough for a slow first step\r\n\0%A\r\n"s},
      {"every byte 0-255", EveryByte()},
      {"200 KB on one line", LongLine()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("Data.txt", c.content);
    SimRun sim = RunSim(dir.path, "1 Enter\n", {"--dump-at", "2"});
    ASSERT_GE(sim.screens.size(), 1u);
    const SimScreen& asked = sim.screens[0];
    ASSERT_EQ(asked.Text(21, 26, 16), "Limit:") << "the simulator never reached the countdown";

    Pty pty;
    ASSERT_TRUE(PtyStartInMenu(pty, dir.path));
    PtySend(pty, "\r");
    // The countdown is reached, the whole screen as the model has it.
    EXPECT_EQ(PtyWaitForScreen(pty, asked), "");
    EXPECT_EQ(OutputProblems(pty), "");
    PtySignal(pty, SIGTERM);
    ExpectExit(pty, 128 + SIGTERM, 1000);
  }
}

// A key as the terminal sends it and as a key script names it (empty: no
// key at all).
struct Key {
  std::string bytes;
  std::string name;
};

// Builds the bytes to send and the simulator's script for keys pressed at
// time ms.
void AddKeys(const std::vector<Key>& keys, int ms, std::string& bytes, std::string& script) {
  for (const Key& k : keys) {
    bytes += k.bytes;
    if (!k.name.empty()) script += std::to_string(ms) + " " + k.name + "\n";
  }
}

// The menu item (1-5) that the highlight stands on.
int Highlighted(const SimScreen& s) {
  for (int item = 1; item <= 5; ++item)
    if (s.Attr(35, 8 + 2 * item) == 143) return item;
  return 0;
}

// Types bytes while the program is stopped, so that it finds them all in the
// terminal at once when it goes on, as the simulator delivers keys of the
// same moment.
void TypeAtOnce(Pty& pty, const std::string& bytes) {
  PtySignal(pty, SIGSTOP);
  PtySend(pty, bytes);
  PtySignal(pty, SIGCONT);
}

// Every kind of key in one burst is taken key by key; of a flood the first
// 15 keys are, and the rest are dropped. The menu shows the count of moves
// modulo 5: a key lost or taken for another moves the highlight.
TEST(HostileKeys, BurstInTheMenuIsTakenKeyByKeyUpToFifteen) {
  TempDir dir;
  dir.Write("Data.txt", "Q?\r\n%C\r\n");
  // 14 keys: the paste markers and the euro sign give none.
  const std::vector<Key> round = {
      {"\x1b[B", "Down"},  {"\x1bOB", "Down"},    {"P", "P"},        {"\x1b[A", "Up"},      {"x", "x"},
      {"\x1b[15~", "F5"},  {"\x1b[H", "Home"},    {"\x1bx", "Alt-x"}, {"\x11", "Ctrl-Q"},    {"\x1b[1;5A", "Ctrl-Up"},
      {"\xc3\xa9", "0x82"}, {"\x1b[200~", ""},    {"\x1b[201~", ""}, {"\xe2\x82\xac", ""}, {"H", "H"},
      {"\x1bOQ", "F2"},    {"\x1b[B", "Down"},
  };
  for (int rounds : {1, 40}) {
    SCOPED_TRACE(std::to_string(rounds) + " rounds");
    std::string bytes, script;
    for (int i = 0; i < rounds; ++i) AddKeys(round, 1, bytes, script);
    SimRun sim = RunSim(dir.path, script);
    ASSERT_EQ(sim.endLine.substr(sim.endLine.size() - 7), "waiting");
    int item = Highlighted(sim.Final());
    ASSERT_GE(item, 1);
    if (rounds > 1) {
      // The 15th key is the first of the second round: a Down.
      std::string first, firstScript;
      AddKeys(round, 1, first, firstScript);
      EXPECT_EQ(Highlighted(RunSim(dir.path, firstScript + "1 Down\n").Final()), item);
    }

    Pty pty;
    ASSERT_TRUE(PtyStartInMenu(pty, dir.path));
    TypeAtOnce(pty, bytes);
    EXPECT_EQ(PtyWaitForScreen(pty, sim.Final()), "");
    // Down to the end item, and out.
    PtySend(pty, std::string(5 - item, 'P') + "\r");
    ExpectExit(pty, 0);
    EXPECT_EQ(OutputProblems(pty), "");
  }
}

// A flood of keys typed ahead in the menu: the countdown takes one per step
// of the 15 the queue kept, and an answer typed after them lands at once.
TEST(HostileKeys, FloodTypedAheadCostsTheCountdownAtMostFifteenSteps) {
  TempDir dir;
  dir.Write("Data.txt", "Q?\r\n%C\r\n");
  std::vector<Key> keys = {{"\r", "Enter"}};
  for (int i = 0; i < 100; ++i) keys.push_back({"x", "x"});
  std::string bytes, script;
  AddKeys(keys, 1, bytes, script);
  SimRun sim = RunSim(dir.path, script + "1000 C\n", {"--events"});
  int taken = 0;
  for (const auto& e : EventsOf(sim, "key")) taken += e.ends_with(" key 120");
  EXPECT_EQ(taken, 14);
  ASSERT_NE(sim.Final().Text(1, 80, 22).find("S p r á v n ě"), std::string::npos);

  Pty pty;
  ASSERT_TRUE(PtyStartInMenu(pty, dir.path));
  TypeAtOnce(pty, bytes);
  // Past the x's, with most of the countdown left.
  ASSERT_TRUE(PtyWaitFor(pty, [](const Pty& p) { int n = BarCells(p.screen); return n >= 0 && n <= 32 - 15; }));
  PtySend(pty, "C");
  EXPECT_TRUE(PtyWaitForText(pty, "S p r á v n ě"));
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Stiskni ENTER"));
  PtySend(pty, "\r");
  LeaveFromMenu(pty);
  EXPECT_EQ(OutputProblems(pty), "");
}

// A paste into the result screen's input line, typed in pieces the key
// queue holds, between the markers of a bracketed paste: the markers are no
// keys, characters that code page 852 lacks are dropped, and the line takes
// 126 characters.
TEST(HostileKeys, PasteIntoTheInputLineStopsAt126Characters) {
  TempDir dir;
  dir.Write("Data.txt", "Q?\r\n%C\r\n");
  // 11 keys, nine characters echoed a round: "Paste ž9!".
  const std::vector<Key> round = {
      {"P", "P"},         {"a", "a"},     {"s", "s"},          {"t", "t"},   {"e", "e"},
      {" ", "Space"},     {"\xc5\xbe", "0xA7"}, {"\xe2\x82\xac", ""}, {"\t", "Tab"}, {"\xf0\x9f\x98\x80", ""},
      {"\x1b[C", "Right"}, {"9", "9"},     {"!", "!"},
  };
  constexpr int FullRounds = 14;  // 126 characters
  std::string script = "1 Enter\n2 K\n";
  std::vector<std::string> pieces;
  for (int i = 0; i <= FullRounds; ++i) {
    std::string bytes;
    AddKeys(round, 3000 + 10 * i, bytes, script);
    pieces.push_back((i == 0 ? "\x1b[200~" : "") + bytes + (i == FullRounds ? "\x1b[201~" : ""));
  }
  // A round more than the line takes, then Backspace and "!" again: the
  // last character goes and comes back.
  script += "3200 Backspace\n3210 !\n";
  SimRun sim = RunSim(dir.path, script);
  ASSERT_EQ(sim.endLine.substr(sim.endLine.size() - 7), "waiting");
  // 126 characters, 14 rounds: 72 on row 19, 54 on row 20.
  std::string echo;
  for (int i = 0; i < FullRounds; ++i) echo += "Paste ž9!";
  const SimScreen& result = sim.Final();
  EXPECT_EQ(result.Text(4, 75, 19) + result.Text(4, 57, 20), echo);
  EXPECT_EQ(result.Text(58, 80, 20), std::string(23, ' '));

  Pty pty;
  ASSERT_TRUE(PtyStartInMenu(pty, dir.path));
  PtySend(pty, "\r");
  ASSERT_TRUE(PtyWaitFor(pty, [](const Pty& p) { return BarCells(p.screen) > 0; }));
  PtySend(pty, "K");
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Stiskni ENTER"));
  auto echoed = [&](size_t n) {
    return [&echo, n](const Pty& p) {
      std::string row19, row20;
      for (int x = 4; x <= 75; ++x) row19 += p.screen.cells[18][x - 1].glyph;
      for (int x = 4; x <= 57; ++x) row20 += p.screen.cells[19][x - 1].glyph;
      std::string want = echo.substr(0, n);
      return (row19 + row20).rfind(want, 0) == 0 && (row19 + row20).substr(want.size()).find_first_not_of(' ') == std::string::npos;
    };
  };
  // Each piece once the one before is echoed, so that the queue never holds
  // more than a piece.
  for (int i = 0; i < FullRounds; ++i) {
    PtySend(pty, pieces[i]);
    ASSERT_TRUE(PtyWaitFor(pty, echoed(echo.size() * (i + 1) / FullRounds))) << "round " << i + 1;
  }
  PtySend(pty, pieces[FullRounds] + "\x7f");
  ASSERT_TRUE(PtyWaitFor(pty, echoed(echo.size() - 1)));
  PtySend(pty, "!");
  EXPECT_EQ(PtyWaitForScreen(pty, result), "");
  PtySend(pty, "\r");
  LeaveFromMenu(pty);
  EXPECT_EQ(OutputProblems(pty), "");
}

}  // namespace
