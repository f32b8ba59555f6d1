/*
 * Checks the simulator from outside, as a separate program: how it takes key scripts and options,
 * how its clock moves and what it prints. A test gives RunSim a temporary directory, a key script
 * and options, then looks at the parsed SimRun or, where the form or order of lines matters, at
 * its raw text. Bad input goes through StandardError instead, since the message and the exit
 * status are the result there. The last test replays recorded cases from the source tree and
 * compares the whole output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lib/support.h"

namespace {

// Runs the simulator in dir with the arguments given; returns standard
// error only.
std::string StandardError(const TempDir& dir, const std::string& args, int* status) {
  // The order of the redirections matters: standard error is first joined to the captured output,
  // and only then is standard output thrown away. The other way round both would be lost. The cd
  // lets relative names such as keys.txt resolve inside the temporary directory.
  return Capture("cd '" + dir.path + "' && '" QUORVANDEL_SIM "' " + args + " 2>&1 >/dev/null", status);
}

TEST(Simulator, MalformedScriptsAndOptions) {
  struct {
    const char* script;  // nullptr: no --keys
    const char* args;
    const char* message;  // part of what standard error must say
  } cases[] = {
      {"abc Enter\n", "", "abc Enter"},
      {"# fine\n\n100\n", "", "line 3"},
      {"100 Foo\n", "", "100 Foo"},
      {"100 a\n200\tb\n", "", "line 2"},
      {"  \n 100 a\n", "", "line 2"},  // blanks before a key are no blank line
      {"200 a\n100 b\n", "", "100 b"},
      {"100 0x00\n", "", "100 0x00"},
      {"100 0xZ1\n", "", "100 0xZ1"},
      {"100 Ctrl-\n", "", "100 Ctrl-"},
      {"100 ab\n", "", "100 ab"},
      {"-5 a\n", "", "-5 a"},
      {nullptr, "--bogus", "--bogus"},
      {nullptr, "--dump-at", "--dump-at"},
      {nullptr, "--dump-at 12x", "12x"},
      {nullptr, "--keys", "--keys"},
      {nullptr, "--keys missing.txt", "missing.txt"},
  };
  for (auto c : cases) {
    // A case without a script has a null pointer here, so its arguments serve as the label.
    SCOPED_TRACE(c.script ? c.script : c.args);
    TempDir dir;
    std::string args = c.args;
    if (c.script) {
      dir.Write("keys.txt", c.script);
      args = "--keys keys.txt " + args;
    }
    int status;
    std::string err = StandardError(dir, args, &status);
    EXPECT_EQ(status, 64);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// A special key yields two codes at the same time, a 0 and then its own code. Up, the ninth entry,
// is pressed at 900 and so must give "900 key 0" and "900 key 72".
TEST(Simulator, KeyNames) {
  struct {
    const char* name;
    std::vector<int> codes;
  } cases[] = {
      {"a", {97}},         {"K", {75}},           {"%", {37}},          {"~", {126}},         {"Space", {32}},
      {"Esc", {27}},       {"Backspace", {8}},    {"Tab", {9}},         {"Up", {0, 72}},      {"Down", {0, 80}},
      {"Left", {0, 75}},   {"Right", {0, 77}},    {"Home", {0, 71}},    {"End", {0, 79}},     {"PgUp", {0, 73}},
      {"PgDn", {0, 81}},   {"Ins", {0, 82}},      {"Del", {0, 83}},     {"F1", {0, 59}},      {"F7", {0, 65}},
      {"F10", {0, 68}},    {"F11", {0, 133}},     {"F12", {0, 134}},    {"Shift-F7", {0, 90}}, {"Ctrl-F4", {0, 97}},
      {"Alt-F4", {0, 107}}, {"Alt-3", {0, 122}},  {"Ctrl-S", {19}},     {"Ctrl-A", {1}},      {"Ctrl-D", {4}},
      {"Ctrl-F", {6}},     {"0xA7", {167}},       {"Shift-Up", {0, 72}}, {"Alt-K", {0, 37}},  {"0x0d", {13}},
  };
  // There is no Data.txt, and none is needed: the codes 72 and 80 come only from Up, Down and
  // Shift-Up, which take the highlight from item 1 to 5, 1 and 5 again, so Enter falls on the end
  // item.
  TempDir dir;
  std::string script;
  std::vector<std::string> want;
  int t = 100;
  for (const auto& c : cases) {
    script += std::to_string(t) + " " + c.name + "\n";
    for (int code : c.codes) want.push_back(std::to_string(t) + " key " + std::to_string(code));
    t += 100;
  }
  // The menu reads them all; 0x0d, the last, is Enter and ends it.
  SimRun run = RunSim(dir.path, script, {"--events"});
  EXPECT_EQ(EventsOf(run, "key"), want);
}

TEST(Simulator, LinesOfBlanksAreSkipped) {
  TempDir dir;
  SimRun run = RunSim(dir.path, " \n\t\n \t  \r\n100 Up\n   \n200 Enter\n\t", {"--events"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(EventsOf(run, "key"), (std::vector<std::string>{"100 key 0", "100 key 72", "200 key 13"}));
}

TEST(Simulator, OutputFormat) {
  TempDir dir;
  SimRun run = RunSim(dir.path, "# a comment\n\n100 Down\n", {"--dump-at", "50"});
  EXPECT_EQ(run.endLine, "end 100 waiting");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.events.empty());  // no --events: no event lines
  std::istringstream in(run.raw);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A dump takes 53 lines: the screen line, 25 rows, "attr", 25 attribute rows and the cursor
  // line. Two dumps and the end line make 107.
  ASSERT_EQ(lines.size(), 2u * 53u + 1u);
  // 80 glyphs and two bars need at least 82 bytes; a row may be longer because a glyph can take
  // more than one.
  auto isRow = [](const std::string& l) { return l.size() >= 82 && l.front() == '|' && l.back() == '|'; };
  // Two hex digits for each of 80 cells.
  auto isAttr = [](const std::string& l) {
    return l.size() == 160 && l.find_first_not_of("0123456789ABCDEF") == std::string::npos;
  };
  auto isState = [](const std::string& l) {
    int v[7], end = 0;
    // %n stores how many characters were read and is not counted in the result, so 7 stands for
    // the seven numbers. Comparing end with the length rejects trailing text.
    return std::sscanf(l.c_str(), "cursor %d %d window %d %d %d %d textattr %d%n", &v[0], &v[1], &v[2], &v[3], &v[4],
                       &v[5], &v[6], &end) == 7 &&
           end == static_cast<int>(l.size());
  };
  for (int screen = 0; screen < 2; ++screen) {
    size_t base = 53u * screen;
    EXPECT_EQ(lines[base], screen == 0 ? "screen 50" : "screen 100");
    for (size_t i = 1; i <= 25; ++i) {
      EXPECT_TRUE(isRow(lines[base + i])) << lines[base + i];
      EXPECT_EQ(run.screens[screen].rows[i - 1].size(), lines[base + i].size() - 2);
    }
    EXPECT_EQ(lines[base + 26], "attr");
    for (size_t i = 27; i <= 51; ++i) EXPECT_TRUE(isAttr(lines[base + i])) << lines[base + i];
    EXPECT_TRUE(isState(lines[base + 52])) << lines[base + 52];
  }
  EXPECT_EQ(lines.back(), "end 100 waiting");
  // Every row holds 80 glyphs.
  for (const SimScreen& s : run.screens)
    for (int y = 1; y <= 25; ++y) EXPECT_NO_THROW(s.Glyph(80, y));
  EXPECT_EQ(LitMenuItems(run.screens[0]), std::vector<int>{1});  // before the Down
  EXPECT_EQ(LitMenuItems(run.screens[1]), std::vector<int>{2});  // after it
  // One past the item's last cell: its 12 cells start at column 35.
  EXPECT_EQ(run.screens[1].cursorX, 47);
  EXPECT_EQ(run.screens[1].cursorY, 12);
  EXPECT_EQ(run.screens[1].winX1, 18);
  EXPECT_EQ(run.screens[1].textAttr, 143);
}

TEST(Simulator, ClockAndDumps) {
  TempDir dir;
  // A key ready when the program starts to wait is read at once.
  SimRun run = RunSim(dir.path, "0 Up\n", {"--events"});
  EXPECT_EQ(EventsOf(run, "key"), (std::vector<std::string>{"0 key 0", "0 key 72"}));
  EXPECT_EQ(run.endLine, "end 0 waiting");
  // Waiting: the clock jumps to the next key.
  run = RunSim(dir.path, "700 Down\n1500 Down\n", {"--events"});
  EXPECT_EQ(EventsOf(run, "key"),
            (std::vector<std::string>{"700 key 0", "700 key 80", "1500 key 0", "1500 key 80"}));
  EXPECT_EQ(run.endLine, "end 1500 waiting");
  // A dump due at the moment of the exit, and one after the end of the
  // script while the program waits.
  run = RunSim(dir.path, "0 Up\n0 Enter\n", {"--dump-at", "0"});
  // Up wraps from item 1 to the end item, so Enter exits at 0.
  EXPECT_EQ(run.endLine, "end 0 exit 0");
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_EQ(run.screens[0].time, 0u);
  run = RunSim(dir.path, "", {"--dump-at", "99999"});
  ASSERT_EQ(run.screens.size(), 2u);
  // The dump carries the time asked for, while the end line keeps 0, as no key moved the clock.
  EXPECT_EQ(run.screens[0].time, 99999u);
  EXPECT_EQ(run.screens[0].rows, run.screens[1].rows);
  EXPECT_EQ(run.endLine, "end 0 waiting");
}

TEST(Simulator, StandardOutputInOrder) {
  TempDir dir;
  SimRun run = RunSim(dir.path, "100 Enter\n", {"--dump-at", "50"});
  // Enter chooses level 1, and the missing Data.txt stops the program with error 002.
  EXPECT_EQ(run.status, 2);
  size_t line = run.raw.find("stdout Runtime error 002 at ");
  ASSERT_NE(line, std::string::npos);
  EXPECT_LT(run.raw.find("screen 50"), line);
  EXPECT_LT(line, run.raw.find("screen 100"));
  EXPECT_EQ(run.endLine, "end 100 exit 2");
}

// Every screen of the program, stated once: each folder of tests/screens
// holds a key script, the simulator's options, perhaps a Data.txt, and the
// simulator's whole output for them. tests/screens/record rewrites them.
TEST(Simulator, ScreensMatchTheirRecordedDumps) {
  const std::filesystem::path cases = QUORVANDEL_SOURCE_DIR "/tests/screens";
  ASSERT_TRUE(std::filesystem::is_directory(cases)) << cases;
  for (const auto& entry : std::filesystem::directory_iterator(cases)) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string data = ReadFile((entry.path() / "Data.txt").string());
    // Written only when there is content, so the remaining cases run without a Data.txt.
    if (!data.empty()) dir.Write("Data.txt", data);
    std::vector<std::string> options;
    std::istringstream args(ReadFile((entry.path() / "args").string()));
    for (std::string word; args >> word;) options.push_back(word);
    SimRun run = RunSim(dir.path, ReadFile((entry.path() / "keys").string()), options);
    const std::string want = ReadFile((entry.path() / "out").string());
    ASSERT_FALSE(want.empty());
    if (run.raw != want) {
      // The first line that differs says more than two pages of cells.
      std::istringstream got(run.raw), expected(want);
      std::string g, w;
      for (int line = 1;; ++line) {
        // Both streams must advance on every pass to stay in step, so the two reads are not joined
        // in one condition that could skip the second.
        bool more = static_cast<bool>(std::getline(got, g)), moreWanted = static_cast<bool>(std::getline(expected, w));
        if (!more && !moreWanted) break;
        // The flags are compared too, because an extra empty line could equal the string left by a
        // read that failed.
        if (g != w || more != moreWanted) {
          ADD_FAILURE() << "line " << line << ":\n  got  " << g << "\n  want " << w;
          break;
        }
      }
    }
    int exitStatus = 0;
    // %*u skips the time without storing it. "end 100 exit 2" gives 2; "end 100 waiting" does not
    // match and leaves 0, the status expected then.
    std::sscanf(run.endLine.c_str(), "end %*u exit %d", &exitStatus);
    EXPECT_EQ(run.status, exitStatus) << run.endLine;
  }
}

}  // namespace
