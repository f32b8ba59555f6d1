// End-to-end runs of the real program in a tmux pane, read back with
// capture-pane and compared with quorvandel-sim's screens.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/lib/pty.h"
#include "screen/cp852.h"
#include "tests/lib/support.h"

namespace {

// The pane's rows as capture-pane reports them; a row may end before the
// pane's last column.
using Pane = std::vector<std::vector<PtyCell>>;

// Parses `capture-pane -p -e -N`: glyphs with SGR sequences, whose state
// carries over from line to line.
Pane ParsePane(const std::string& text) {
  Pane pane(1);
  PtyCell pen;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\n') {
      pane.emplace_back();
      ++i;
    } else if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = i + 2;
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
      if (end < text.size() && text[end] == 'm') ApplySgr(pen, text.substr(i + 2, end - i - 2));
      i = end + 1;
    } else {
      char32_t cp;
      int len = DecodeUtf8(std::string_view(text).substr(i), cp);
      if (len <= 0) len = 1;
      PtyCell cell = pen;
      cell.glyph = text.substr(i, len);
      pane.back().push_back(cell);
      i += len;
    }
  }
  return pane;
}

std::string RowText(const Pane& pane, int y) {
  std::string s;
  if (y >= 1 && y <= static_cast<int>(pane.size()))
    for (const auto& c : pane[y - 1]) s += c.glyph;
  return s;
}

// The pane's terminal type: tmux's own entry, or screen's where it is missing.
std::string PaneTerm() {
  for (const char* name : {"tmux-256color", "screen-256color"})
    if (HaveTerminfo(name)) return name;
  return {};
}

// The reason these tests cannot run here, or empty.
std::string WhyNoTmux() {
  int status;
  Capture("tmux -V >/dev/null 2>&1", &status);
  if (status != 0) return "tmux is not installed";
  if (PaneTerm().empty()) return "no terminfo entry tmux-256color or screen-256color";
  return {};
}

// A tmux server of its own with one 80 x 25 pane that runs the program in
// dir through a small wrapper: it records the terminal's modes before and
// after, the exit status and standard error, and then writes a marker in
// the default colours where the shell's prompt would come.
struct TmuxPane {
  const TempDir& dir;
  std::string tmux;

  TmuxPane(const TempDir& d, const std::string& term = {}) : dir(d) {
    tmux = "tmux -u -S '" + dir.path + "/tmux.sock' ";
    dir.Write("tmux.conf", "set -g default-terminal '" + PaneTerm() +
                               "'\n"
                               "set -g status off\n"
                               "set -g set-clipboard on\n"
                               "set -g remain-on-exit on\n");
    dir.Write("run.sh", "trap : INT\n"
                        "cd \"$(dirname \"$0\")\"\n"
                        "stty -a > stty.before\n"
                        "export LC_ALL=C.UTF-8\n" +
                            (term.empty() ? std::string() : "TERM='" + term + "' ") +
                            "'" QUORVANDEL_BIN "' 2>stderr.txt\n"
                            "s=$?\n"
                            "stty -a > stty.after\n"
                            "printf '[done]'\n"
                            "echo $s > status\n"
                            "exec sleep 600\n");
    Run("-f '" + dir.path + "/tmux.conf' new-session -d -x 80 -y 25 -s q \"sh '" + dir.path + "/run.sh'\"");
  }
  ~TmuxPane() { Run("kill-server"); }

  std::string Run(const std::string& args) { return Capture(tmux + args + " 2>/dev/null"); }
  void Keys(const std::string& keys) { Run("send-keys -t q " + keys); }
  std::string Query(const std::string& format) {
    std::string s = Run("display-message -p -t q '" + format + "'");
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  Pane Read() { return ParsePane(Run("capture-pane -p -e -N -t q")); }

  // Reads the pane until ready says it shows what is awaited (10 s at most).
  Pane WaitFor(const std::function<bool(const Pane&)>& ready) {
    Pane pane;
    for (int i = 0; i < 200; ++i) {
      pane = Read();
      if (ready(pane)) return pane;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the pane never showed what was awaited";
    return pane;
  }
  Pane WaitForText(const std::string& text) {
    return WaitFor([&](const Pane& p) {
      for (int y = 1; y <= static_cast<int>(p.size()); ++y)
        if (RowText(p, y).find(text) != std::string::npos) return true;
      return false;
    });
  }
  Pane WaitForMenu() { return WaitForText("Konec"); }
  // Waits until rows y1..y2 show the sim's screen, then checks them.
  void ExpectScreen(const SimScreen& sim, int y1, int y2, PtyColours colours) {
    auto differences = [&](const Pane& p) { return CellDifferences(p, sim, y1, y2, colours, true); };
    Pane pane = WaitFor([&](const Pane& p) { return differences(p).empty(); });
    EXPECT_EQ(differences(pane), "");
  }

  // The program's exit status, once the wrapper has recorded it.
  int WaitForStatus() {
    for (int i = 0; i < 200; ++i) {
      std::string s = ReadFile(dir.path + "/status");
      if (!s.empty() && s.back() == '\n') return std::stoi(s);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }

  void ExpectModesRestored() {
    std::string before = ReadFile(dir.path + "/stty.before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(before, ReadFile(dir.path + "/stty.after"));
  }

  // The program ends with status and the modes restored; returns the pane
  // once the wrapper's marker shows.
  Pane ExpectEnd(int status) {
    EXPECT_EQ(WaitForStatus(), status);
    ExpectModesRestored();
    return WaitForText("[done]");
  }
};

const char QuestionData[] =
    "Which of these is an ordinal type?\r\n"
    "A) real  B) string  C) char  D) text\r\n"
    "%C\r\n";

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = WhyNoTmux();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  TempDir dir;
};

TEST_F(Terminal, TitleScreenGlyphsAndColours) {
  struct Case {
    const char* term;  // empty: the pane's own type
    PtyColours colours;
  };
  // xterm's entry adds the erase in the background colour and the repeat.
  for (Case c : {Case{"", PtyColours::Full}, Case{"xterm-256color", PtyColours::Full}, Case{"screen", PtyColours::Eight}}) {
    if (*c.term && !HaveTerminfo(c.term)) continue;
    SCOPED_TRACE(*c.term ? c.term : PaneTerm().c_str());
    TempDir d;
    d.Write("Data.txt", QuestionData);
    SimRun sim = RunSim(d.path, "");
    ASSERT_EQ(sim.endLine, "end 0 waiting");
    TmuxPane pane(d, c.term);
    pane.WaitForMenu();
    pane.ExpectScreen(sim.Final(), 1, 25, c.colours);
    EXPECT_EQ(pane.Query("#{alternate_on}"), "0");
    // Waiting for a key, the cursor stands visible at the console's cursor.
    EXPECT_EQ(pane.Query("#{cursor_flag} #{cursor_x} #{cursor_y}"),
              "1 " + std::to_string(sim.Final().cursorX - 1) + " " + std::to_string(sim.Final().cursorY - 1));
  }
}

TEST_F(Terminal, CleanExitLeavesTheScreenAndRestoresTheModes) {
  dir.Write("Data.txt", QuestionData);
  TmuxPane pane(dir);
  pane.WaitForMenu();
  pane.Keys("Up");
  pane.Keys("Enter");
  Pane shown = pane.ExpectEnd(0);
  // The footer stays; the wrapper's marker stands at the start of the line
  // below it, in the terminal's default colours.
  EXPECT_NE(RowText(shown, 23).find("Test znalostí Pascalu"), std::string::npos);
  EXPECT_EQ(RowText(shown, 25).substr(0, 6), "[done]");
  ASSERT_GE(shown.size(), 25u);
  ASSERT_FALSE(shown[24].empty());
  const PtyCell& marker = shown[24][0];
  EXPECT_EQ(marker.fg, -1);
  EXPECT_EQ(marker.bg, -1);
  EXPECT_FALSE(marker.blink || marker.bold);
  EXPECT_EQ(pane.Query("#{cursor_flag}"), "1");
}

TEST_F(Terminal, MissingDataFileGivesRuntimeError2) {
  SimRun sim = RunSim(dir.path, "1 Enter\n");
  ASSERT_EQ(sim.status, 2);
  const SimScreen& last = sim.Final();
  TmuxPane pane(dir);
  pane.WaitForMenu();
  pane.Keys("Enter");
  Pane shown = pane.ExpectEnd(2);
  // The line stands at the console's cursor.
  std::string row = RowText(shown, last.cursorY);
  const std::string head = "Runtime error 002 at ";
  auto at = row.find(head);
  ASSERT_NE(at, std::string::npos) << row;
  EXPECT_EQ(at, static_cast<size_t>(last.cursorX - 1));
  EXPECT_TRUE(IsRunErrorLine(row.substr(at, head.size() + 10), "002")) << row;
  // The shell's line below the footer, the hint on standard error.
  EXPECT_EQ(RowText(shown, 25).substr(0, 6), "[done]");
  EXPECT_NE(ReadFile(dir.path + "/stderr.txt").find("no Data.txt"), std::string::npos);
}

TEST_F(Terminal, CtrlCEndsWithStatus255) {
  dir.Write("Data.txt", QuestionData);
  SimRun sim = RunSim(dir.path, "");
  const SimScreen& menu = sim.Final();
  TmuxPane pane(dir);
  pane.WaitForMenu();
  pane.Keys("C-c");
  Pane shown = pane.ExpectEnd(255);
  // "^C" at the console's cursor, the screen around it unchanged.
  std::string row = RowText(shown, menu.cursorY);
  ASSERT_NE(row.find("Obtížnost  1"), std::string::npos) << row;
  EXPECT_EQ(row.substr(row.find("Obtížnost  1")), "Obtížnost  1^C" + std::string(14, ' ') + "│" + std::string(17, ' '));
  EXPECT_NE(RowText(shown, menu.cursorY + 2).find("Obtížnost  2"), std::string::npos);
}

// A question file made of the sequences a terminal acts on: window title,
// clipboard, cursor moves, reset, alternate screen, 8-bit CSI, NUL bytes.
TEST_F(Terminal, HostileQuestionFileStaysGlyphs) {
  std::string question =
      "T\x1b]0;PWNED-TITLE\x07|C\x1b]52;c;UFdORUQ=\x1b\\|M\x1b[10;10HX|8\x9b" "2J|N" + std::string(3, '\0') +
      "|R\x1b[31mR\x1b" "c|A\x1b[?1049h|P\x1b[?2004h|Q\x1bP1$qm\x1b\\|end of a long enough question text\r\n"
      "%A\r\n";
  // xterm's entry also draws the blue question area with the repeat.
  for (const char* term : {"", "xterm-256color"}) {
    if (*term && !HaveTerminfo(term)) continue;
    SCOPED_TRACE(*term ? term : PaneTerm().c_str());
    TempDir d;
    d.Write("Data.txt", question);
    SimRun sim = RunSim(d.path, "1 Enter\n", {"--dump-at", "200"});
    ASSERT_GE(sim.screens.size(), 2u);
    const SimScreen& asked = sim.screens[0];
    ASSERT_NE(asked.Text(5, 40, 2).find("←]0;PWNED-TITLE"), std::string::npos) << asked.Text(5, 74, 2);

    TmuxPane pane(d, term);
    pane.Run("pipe-pane -o -t q 'cat > \"" + d.path + "/raw.out\"'");
    pane.WaitForMenu();
    pane.Keys("Enter");
    // The question area exactly as the model has it.
    pane.ExpectScreen(asked, 1, 13, PtyColours::Full);
    EXPECT_EQ(pane.Query("#{pane_title}").find("PWNED"), std::string::npos);
    EXPECT_EQ(pane.Run("list-buffers"), "");
    EXPECT_EQ(pane.Query("#{alternate_on}"), "0");

    // What reached the terminal: UTF-8 throughout (no raw 8-bit byte, no C1
    // control), with none of the file's own sequences.
    std::string raw;
    for (int i = 0; i < 100 && raw.find("end of a long") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      raw = ReadFile(d.path + "/raw.out");
    }
    ASSERT_NE(raw.find("end of a long"), std::string::npos);
    for (const char* seq : {"\x1b]", "\x1b[10;10H", "\x1b" "c", "\x1b[?1049h", "\x1b[?2004h", "\x1bP", "\x1b\\"})
      EXPECT_EQ(raw.find(seq), std::string::npos) << "leaked: " << seq + 1;
    EXPECT_EQ(raw.find('\0'), std::string::npos);
    EXPECT_EQ(OutputProblems(raw), "");
  }
}

TEST_F(Terminal, SmallTerminalShowsANoticeThenTheScreen) {
  dir.Write("Data.txt", QuestionData);
  SimRun sim = RunSim(dir.path, "1 Down\n");
  TmuxPane pane(dir);
  pane.WaitForMenu();
  pane.Run("resize-window -t q -x 60 -y 20");
  Pane small = pane.WaitForText("80 × 25");
  EXPECT_EQ(RowText(small, 2).find("Konec"), std::string::npos);
  pane.Keys("Down");  // the program goes on meanwhile
  pane.Run("resize-window -t q -x 90 -y 30");
  pane.ExpectScreen(sim.Final(), 1, 25, PtyColours::Full);
}

}  // namespace
