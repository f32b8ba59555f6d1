// End-to-end runs of the real program in a tmux pane, read back with
// capture-pane and compared with quorvandel-sim's screens.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "screen/cp852.h"
#include "support.h"

namespace {

constexpr int kVga256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
constexpr int kVgaAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A cell of the pane as tmux reports it; colours are palette numbers, -1
// the terminal's default.
struct PaneCell {
  std::string glyph;
  int fg = -1, bg = -1;
  bool bold = false, blink = false;
};
using Pane = std::vector<std::vector<PaneCell>>;

void ApplySgr(PaneCell& pen, const std::string& params) {
  std::vector<int> p;
  std::stringstream in(params);
  std::string item;
  while (std::getline(in, item, ';')) p.push_back(item.empty() ? 0 : std::stoi(item));
  if (p.empty()) p.push_back(0);
  for (size_t i = 0; i < p.size(); ++i) {
    int n = p[i];
    if (n == 0) pen = {};
    else if (n == 1) pen.bold = true;
    else if (n == 22) pen.bold = false;
    else if (n == 5) pen.blink = true;
    else if (n == 25) pen.blink = false;
    else if (n >= 30 && n <= 37) pen.fg = n - 30;
    else if (n >= 90 && n <= 97) pen.fg = n - 90 + 8;
    else if (n == 39) pen.fg = -1;
    else if (n >= 40 && n <= 47) pen.bg = n - 40;
    else if (n >= 100 && n <= 107) pen.bg = n - 100 + 8;
    else if (n == 49) pen.bg = -1;
    else if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (n == 38 ? pen.fg : pen.bg) = p[i + 2];
      i += 2;
    } else if ((n == 38 || n == 48) && i + 4 < p.size() && p[i + 1] == 2) {
      (n == 38 ? pen.fg : pen.bg) = 1000;  // direct colour: never ours
      i += 4;
    }
  }
}

// Parses `capture-pane -p -e -N`: glyphs with SGR sequences, whose state
// carries over from line to line.
Pane ParsePane(const std::string& text) {
  Pane pane(1);
  PaneCell pen;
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
      PaneCell cell = pen;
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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool HaveTerminfo(const std::string& name) {
  int status;
  Capture("infocmp '" + name + "' >/dev/null 2>&1", &status);
  return status == 0;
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

enum class Colours { Full, Eight };

// Compares rows y1..y2 of the pane with a screen of quorvandel-sim: every
// glyph, every background, and the foreground, bold and blink of every cell
// that is not blank. Returns the first differences.
std::string Differences(const Pane& pane, const SimScreen& sim, int y1, int y2, Colours colours) {
  std::string out;
  int count = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = 1; x <= 80; ++x) {
      int a = sim.Attr(x, y);
      PaneCell want;
      want.glyph = sim.Glyph(x, y);
      if (colours == Colours::Full) {
        want.fg = kVga256[a & 15];
        want.bg = kVga256[(a >> 4) & 7];
      } else {
        want.fg = kVgaAnsi[a & 7];
        want.bg = kVgaAnsi[(a >> 4) & 7];
        want.bold = (a & 15) >= 8;
      }
      want.blink = (a & 128) != 0;
      bool blank = want.glyph == " ";
      PaneCell got;
      got.glyph = "(none)";
      if (y <= static_cast<int>(pane.size()) && x <= static_cast<int>(pane[y - 1].size()))
        got = pane[y - 1][x - 1];
      else if (blank && (a & 0x70) == 0 && y <= static_cast<int>(pane.size()))
        continue;  // capture-pane leaves out the cells that a clear blanked at a line's end
      bool same = got.glyph == want.glyph && got.bg == want.bg &&
                  (blank || (got.fg == want.fg && got.bold == want.bold && got.blink == want.blink));
      if (!same && count++ < 5)
        out += "cell " + std::to_string(x) + "," + std::to_string(y) + ": want '" + want.glyph + "' fg " +
               std::to_string(want.fg) + " bg " + std::to_string(want.bg) + (want.bold ? " bold" : "") +
               (want.blink ? " blink" : "") + ", got '" + got.glyph + "' fg " + std::to_string(got.fg) + " bg " +
               std::to_string(got.bg) + (got.bold ? " bold" : "") + (got.blink ? " blink" : "") + "\n";
    }
  return out;
}

// A tmux server of its own with one 80 x 25 pane that runs the program in
// dir through a small wrapper: it records the terminal's modes before and
// after, the exit status, and then writes a marker in the default colours.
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
                        "stty -a > stty.before\n" +
                            (term.empty() ? std::string() : "TERM='" + term + "' ") +
                            "'" QUORVANDEL_BIN "'\n"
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
  void ExpectScreen(const SimScreen& sim, int y1, int y2, Colours colours) {
    Pane pane = WaitFor([&](const Pane& p) { return Differences(p, sim, y1, y2, colours).empty(); });
    EXPECT_EQ(Differences(pane, sim, y1, y2, colours), "");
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
};

const char kData[] =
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
    Colours colours;
  };
  // xterm's entry adds the erase in the background colour and the repeat.
  for (Case c : {Case{"", Colours::Full}, Case{"xterm-256color", Colours::Full}, Case{"screen", Colours::Eight}}) {
    if (*c.term && !HaveTerminfo(c.term)) continue;
    SCOPED_TRACE(*c.term ? c.term : PaneTerm().c_str());
    TempDir d;
    d.Write("Data.txt", kData);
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
  dir.Write("Data.txt", kData);
  TmuxPane pane(dir);
  pane.WaitForMenu();
  pane.Keys("Up");
  pane.Keys("Enter");
  EXPECT_EQ(pane.WaitForStatus(), 0);
  pane.ExpectModesRestored();
  Pane shown = pane.WaitForText("[done]");
  // The footer stays; the wrapper's marker stands at the console's cursor,
  // (1,1) after the last clear, in the terminal's default colours.
  EXPECT_NE(RowText(shown, 23).find("Test znalostí Pascalu"), std::string::npos);
  EXPECT_EQ(RowText(shown, 1).substr(0, 6), "[done]");
  ASSERT_FALSE(shown[0].empty());
  const PaneCell& marker = shown[0][0];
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
  EXPECT_EQ(pane.WaitForStatus(), 2);
  pane.ExpectModesRestored();
  Pane shown = pane.WaitForText("[done]");
  // The line stands at the console's cursor.
  std::string row = RowText(shown, last.cursorY);
  const std::string head = "Runtime error 002 at ";
  auto at = row.find(head);
  ASSERT_NE(at, std::string::npos) << row;
  EXPECT_EQ(at, static_cast<size_t>(last.cursorX - 1));
  std::string where = row.substr(at + head.size(), 10);
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  EXPECT_TRUE(where.size() == 10 && hex(where[0]) && hex(where[1]) && hex(where[2]) && hex(where[3]) &&
              where[4] == ':' && hex(where[5]) && hex(where[6]) && hex(where[7]) && hex(where[8]) && where[9] == '.')
      << row;
  EXPECT_EQ(RowText(shown, last.cursorY + 1).substr(0, 6), "[done]");
}

TEST_F(Terminal, CtrlCEndsWithStatus255) {
  dir.Write("Data.txt", kData);
  SimRun sim = RunSim(dir.path, "");
  const SimScreen& menu = sim.Final();
  TmuxPane pane(dir);
  pane.WaitForMenu();
  pane.Keys("C-c");
  EXPECT_EQ(pane.WaitForStatus(), 255);
  pane.ExpectModesRestored();
  Pane shown = pane.WaitForText("[done]");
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
    pane.ExpectScreen(asked, 1, 13, Colours::Full);
    EXPECT_EQ(pane.Query("#{pane_title}").find("PWNED"), std::string::npos);
    EXPECT_EQ(pane.Run("list-buffers"), "");
    EXPECT_EQ(pane.Query("#{alternate_on}"), "0");

    // What reached the terminal: UTF-8 throughout (no raw 8-bit byte), with
    // none of the file's own sequences.
    std::string raw;
    for (int i = 0; i < 100 && raw.find("end of a long") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      raw = ReadFile(d.path + "/raw.out");
    }
    ASSERT_NE(raw.find("end of a long"), std::string::npos);
    for (const char* seq : {"\x1b]", "\x1b[10;10H", "\x1b" "c", "\x1b[?1049h", "\x1b[?2004h", "\x1bP", "\x1b\\"})
      EXPECT_EQ(raw.find(seq), std::string::npos) << "leaked: " << seq + 1;
    EXPECT_EQ(raw.find('\0'), std::string::npos);
    std::string_view rest = raw;
    while (!rest.empty()) {
      char32_t cp;
      int len = DecodeUtf8(rest, cp);
      if (len == 0) break;  // cut off at the end of what has been piped so far
      ASSERT_NE(cp, 0xFFFDu) << "a byte that is not UTF-8 at " << raw.size() - rest.size();
      ASSERT_FALSE(cp >= 0x80 && cp < 0xA0) << "a C1 control";
      rest.remove_prefix(len);
    }
  }
}

TEST_F(Terminal, SmallTerminalShowsANoticeThenTheScreen) {
  dir.Write("Data.txt", kData);
  SimRun sim = RunSim(dir.path, "1 Down\n");
  TmuxPane pane(dir);
  pane.WaitForMenu();
  pane.Run("resize-window -t q -x 60 -y 20");
  Pane small = pane.WaitForText("80 × 25");
  EXPECT_EQ(RowText(small, 2).find("Konec"), std::string::npos);
  pane.Keys("Down");  // the program goes on meanwhile
  pane.Run("resize-window -t q -x 90 -y 30");
  pane.ExpectScreen(sim.Final(), 1, 25, Colours::Full);
}

}  // namespace
