// Hostile input to the real program on a pseudo-terminal: question files
// made of what terminals act on, and keys that come in bursts and pastes.
// The terminal must receive the program's own sequences only and show what
// quorvandel-sim shows.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pty.h"
#include "support.h"

namespace {

using namespace std::string_literals;

// What a terminal acts on: window titles, the clipboard, cursor moves and
// clears, 7- and 8-bit CSI, queries that make it answer, paste markers,
// modes, a reset, control strings and C1 bytes.
const std::string kSequences =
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
  while (s.size() < 200 * 1024) s += kSequences;
  return s + "\r\n%A\r\n";
}

TEST(HostileFiles, OnlyTheProgramsOwnSequencesReachTheTerminal) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"escape sequences", kSequences + "\r\n" + kSequences + "\r\n%A\r\n"},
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

TEST(HostileKeys, BurstInTheMenuIsTakenKeyByKey) {
  TempDir dir;
  dir.Write("Data.txt", "Q?\r\n%C\r\n");
  const std::vector<Key> round = {
      {"\x1b[B", "Down"},  {"\x1bOB", "Down"},    {"P", "P"},        {"\x1b[A", "Up"},      {"x", "x"},
      {"\x1b[15~", "F5"},  {"\x1b[H", "Home"},    {"\x1bx", "Alt-x"}, {"\x11", "Ctrl-Q"},    {"\x1b[1;5A", "Ctrl-Up"},
      {"\xc3\xa9", "0x82"}, {"\x1b[200~", ""},    {"\x1b[201~", ""}, {"\xe2\x82\xac", ""}, {"H", "H"},
      {"\x1bOQ", "F2"},    {"\x1b[B", "Down"},
  };
  std::string bytes, script;
  // 61 rounds: a kind of key lost or taken for another moves the highlight
  // (the menu shows the count of moves modulo 5).
  for (int i = 0; i < 61; ++i) AddKeys(round, 1, bytes, script);
  SimRun sim = RunSim(dir.path, script);
  ASSERT_EQ(sim.endLine.substr(sim.endLine.size() - 7), "waiting");
  int item = Highlighted(sim.Final());
  ASSERT_GE(item, 1);

  Pty pty;
  ASSERT_TRUE(PtyStartInMenu(pty, dir.path));
  PtySend(pty, bytes);
  EXPECT_EQ(PtyWaitForScreen(pty, sim.Final()), "");
  // Down to the end item, and out.
  PtySend(pty, std::string(5 - item, 'P') + "\r");
  ExpectExit(pty, 0);
  EXPECT_EQ(OutputProblems(pty), "");
}

// Hundreds of keys typed ahead in the menu: the countdown takes one per
// step, the rest go to the result screen's input line and on to the menu.
TEST(HostileKeys, KeysTypedAheadGoToEachReaderInTurn) {
  TempDir dir;
  dir.Write("Data.txt", "Q?\r\n%C\r\n");
  std::vector<Key> keys = {{"\x1b[B", "Down"}, {"\x1b[B", "Down"}, {"\x1b[B", "Down"}, {"\r", "Enter"}};
  for (int i = 0; i < 300; ++i) keys.push_back({"x", "x"});
  keys.push_back({"\r", "Enter"});
  for (int i = 0; i < 4; ++i) keys.push_back({"P", "P"});
  keys.push_back({"\r", "Enter"});
  std::string bytes, script;
  AddKeys(keys, 1, bytes, script);
  SimRun sim = RunSim(dir.path, script, {"--events"});
  ASSERT_EQ(sim.status, 0);
  // One x at each of the countdown's 31 key checks.
  int taken = 0;
  for (const auto& e : EventsOf(sim, "key")) taken += e.ends_with(" key 120");
  EXPECT_EQ(taken, 31);

  Pty pty;
  ASSERT_TRUE(PtyStartInMenu(pty, dir.path));
  PtySend(pty, bytes);
  ExpectExit(pty, 0, 8000);
  EXPECT_EQ(ScreenDifferences(pty.screen, sim.Final()), "");
  EXPECT_EQ(OutputProblems(pty), "");
}

// A paste of a few KB into the result screen's input line, between the
// markers of a bracketed paste: the markers are no keys, characters that
// code page 852 lacks are dropped, and the line takes 126 characters.
TEST(HostileKeys, PasteIntoTheInputLineStopsAt126Characters) {
  TempDir dir;
  dir.Write("Data.txt", "Q?\r\n%C\r\n");
  // Nine characters echoed a round: "Paste ž9!".
  const std::vector<Key> round = {
      {"P", "P"},         {"a", "a"},     {"s", "s"},          {"t", "t"},   {"e", "e"},
      {" ", "Space"},     {"\xc5\xbe", "0xA7"}, {"\xe2\x82\xac", ""}, {"\t", "Tab"}, {"\xf0\x9f\x98\x80", ""},
      {"\x1b[C", "Right"}, {"9", "9"},     {"!", "!"},
  };
  std::string paste = "\x1b[200~", script = "1 Enter\n2 K\n";
  for (int i = 0; i < 250; ++i) AddKeys(round, 3000, paste, script);
  paste += "\x1b[201~";
  ASSERT_GT(paste.size(), 4000u);
  SimRun sim = RunSim(dir.path, script);
  ASSERT_EQ(sim.endLine.substr(sim.endLine.size() - 7), "waiting");
  // 126 characters, 14 rounds: 72 on row 19, 54 on row 20.
  std::string echo;
  for (int i = 0; i < 14; ++i) echo += "Paste ž9!";
  const SimScreen& result = sim.Final();
  EXPECT_EQ(result.Text(4, 75, 19) + result.Text(4, 57, 20), echo);
  EXPECT_EQ(result.Text(58, 80, 20), std::string(23, ' '));

  Pty pty;
  ASSERT_TRUE(PtyStartInMenu(pty, dir.path));
  PtySend(pty, "\r");
  ASSERT_TRUE(PtyWaitFor(pty, [](const Pty& p) { return BarCells(p.screen) > 0; }));
  PtySend(pty, "K");
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Stiskni ENTER"));
  PtySend(pty, paste);
  EXPECT_EQ(PtyWaitForScreen(pty, result), "");
  PtySend(pty, "\r");
  LeaveFromMenu(pty);
  EXPECT_EQ(OutputProblems(pty), "");
}

}  // namespace
