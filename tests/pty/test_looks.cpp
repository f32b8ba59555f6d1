// What a player sees in the first minute on the real program: a whole test
// run in a window of 80 x 24, the cell under the cursor, the lit rating band
// without colours, Czech letters typed in an ISO 8859-2 terminal, and the
// man pages without a UTF-8 locale.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/lib/pty.h"
#include "tests/lib/support.h"

namespace {

const char Question[] = "Which of these is an ordinal type?\r\nA) real  B) string  C) char  D) text\r\n%C\r\n";
// Three characters: at level 4 each countdown step is the 50 ms beep alone.
const char Short[] = "Q?\r\n%C\r\n";
const char Level4[] = "\x1b[B\x1b[B\x1b[B\r";
const char SimLevel4[] = "1 Down\n2 Down\n3 Down\n4 Enter\n";

int SimBarCells(const SimScreen& s) {
  if (s.Text(21, 26, 16) != "Limit:") return -1;
  int n = 0;
  for (int x = 27; x <= 58; ++x) n += s.Glyph(x, 16) == "░";
  return n;
}

// A whole test run at 80 x 24: the menu, a countdown, the result screen with
// a line typed, and the menu again show rows 1-24 as the simulator does; at
// the end the screen moves up a row for the shell's line.
TEST(SmallWindow, WholeTestRunAt80x24ShowsRows1To24) {
  TempDir dir;
  dir.Write("Data.txt", Question);
  std::vector<std::string> dumps;
  for (int ms = 100; ms <= 4000; ms += 50) {
    dumps.push_back("--dump-at");
    dumps.push_back(std::to_string(ms));
  }
  SimRun counting = RunSim(dir.path, "1 Enter\n", dumps);
  const SimScreen* step3 = nullptr;
  for (const SimScreen& s : counting.screens)
    if (SimBarCells(s) == 29) {
      step3 = &s;
      break;
    }
  ASSERT_NE(step3, nullptr) << "the simulator never showed 29 bar cells";
  const SimScreen menu = RunSim(dir.path, "").Final();
  const std::string toResult = "1 Enter\n5000 C\n";
  const SimScreen result = RunSim(dir.path, toResult).Final();
  const SimScreen typed = RunSim(dir.path, toResult + "9000 x\n9001 y\n").Final();
  const SimScreen again = RunSim(dir.path, toResult + "9000 x\n9001 y\n9002 Enter\n").Final();
  SimRun end = RunSim(dir.path, toResult + "9000 x\n9001 y\n9002 Enter\n9003 Up\n9004 Enter\n");
  ASSERT_EQ(end.status, 0);

  Pty pty;
  PtyOptions o = PtyQuizOptions(dir.path);
  o.rows = 24;
  ASSERT_TRUE(PtyStart(pty, o));
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
  EXPECT_EQ(PtyWaitForScreen(pty, menu, 1, 24), "");
  EXPECT_FALSE(pty.screen.Contains("Zvětšete"));
  PtySend(pty, "\r");
  EXPECT_EQ(PtyWaitForScreen(pty, *step3, 1, 24), "");
  PtySend(pty, "C");
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Stiskni ENTER"));
  EXPECT_EQ(PtyWaitForScreen(pty, result, 1, 24), "");
  PtySend(pty, "xy");
  EXPECT_EQ(PtyWaitForScreen(pty, typed, 1, 24), "");
  PtySend(pty, "\r");
  ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
  EXPECT_EQ(PtyWaitForScreen(pty, again, 1, 24), "");
  PtySend(pty, "H\r");
  ExpectExit(pty, 0);
  // The footer's last row (24) moved up to row 23, the cursor under it.
  EXPECT_NE(pty.screen.Row(23).find("──────"), std::string::npos) << pty.screen.Row(23);
  EXPECT_EQ(pty.screen.y, 23);
  EXPECT_EQ(pty.screen.x, 0);
  EXPECT_EQ(OutputProblems(pty), "");
}

// Below 24 rows, or below 80 columns, the notice, in both languages.
TEST(SmallWindow, NoticeInCzechAndEnglishBelow80x24) {
  TempDir dir;
  dir.Write("Data.txt", Question);
  struct Size {
    int cols, rows;
  };
  for (Size s : {Size{80, 23}, Size{79, 24}}) {
    SCOPED_TRACE(std::to_string(s.cols) + "x" + std::to_string(s.rows));
    Pty pty;
    PtyOptions o = PtyQuizOptions(dir.path);
    o.cols = s.cols;
    o.rows = s.rows;
    ASSERT_TRUE(PtyStart(pty, o));
    const std::string now = std::to_string(s.cols) + " × " + std::to_string(s.rows);
    ASSERT_TRUE(PtyWaitForText(pty, "Enlarge the terminal to 80 × 25 characters (now " + now + ")."));
    EXPECT_EQ(pty.screen.Row(1).rfind("Zvětšete terminál na 80 × 25 znaků (teď " + now + ").", 0), 0u);
    EXPECT_FALSE(pty.screen.Contains("Konec"));
    PtySignal(pty, SIGTERM);
    ExpectExit(pty, 128 + SIGTERM);
  }
}

// ---------------------------------------------------------------------------
// The cursor's cell: a terminal that paints the cursor in the cell's
// foreground (rxvt-unicode) shows it only where that differs from the
// background. The cell must have been written with such a foreground, not
// left to the clear.

void ExpectCursorCellVisible(const Pty& pty, const SimScreen& sim) {
  ASSERT_TRUE(pty.screen.cursorVisible);
  ASSERT_EQ(pty.screen.x, sim.cursorX - 1);
  ASSERT_EQ(pty.screen.y, sim.cursorY - 1);
  const PtyCell& cell = pty.screen.cells[pty.screen.y][pty.screen.x];
  EXPECT_GE(cell.fg, 0) << "the cell under the cursor was never given a foreground";
  EXPECT_NE(cell.fg, cell.bg);
  EXPECT_EQ(cell.glyph, sim.Glyph(sim.cursorX, sim.cursorY));
}

TEST(CursorCell, ForegroundDiffersFromBackgroundOnTheMenuAndTheResultLine) {
  TempDir dir;
  dir.Write("Data.txt", Short);
  const SimScreen menu = RunSim(dir.path, "").Final();
  const std::string toResult = std::string(SimLevel4) + "5 C\n";
  const SimScreen result = RunSim(dir.path, toResult).Final();
  const SimScreen typed = RunSim(dir.path, toResult + "5000 a\n").Final();
  struct Term {
    const char* name;
    PtyColours colours;
  };
  for (Term t : {Term{"xterm-256color", PtyColours::Full}, Term{"xterm", PtyColours::Eight}}) {
    SCOPED_TRACE(t.name);
    Pty pty;
    ASSERT_TRUE(PtyStartQuiz(pty, dir.path, {std::string("TERM=") + t.name}));
    ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
    EXPECT_EQ(PtyWaitForScreen(pty, menu, 1, 25, t.colours), "");
    ExpectCursorCellVisible(pty, menu);
    PtySend(pty, std::string(Level4) + "C");
    ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Stiskni ENTER"));
    EXPECT_EQ(PtyWaitForScreen(pty, result, 1, 25, t.colours), "");
    ExpectCursorCellVisible(pty, result);
    PtySend(pty, "a");
    EXPECT_EQ(PtyWaitForScreen(pty, typed, 1, 25, t.colours), "");
    ASSERT_TRUE(PtyWaitFor(pty, [](const Pty& p) { return p.screen.cursorVisible; }));
    ExpectCursorCellVisible(pty, typed);
    PtySend(pty, "\r");
    LeaveFromMenu(pty);
    EXPECT_EQ(OutputProblems(pty), "");
  }
}

// ---------------------------------------------------------------------------
// Without colours the lit rating band is underlined, the other bands are not.

TEST(Monochrome, LitBandStandsOutFromTheOthers) {
  TempDir dir;
  dir.Write("Data.txt", Short);
  const SimScreen result = RunSim(dir.path, std::string(SimLevel4) + "5 C\n").Final();
  constexpr int LitRow = 11, LastBandRow = 15;  // 100 %: the first band
  ASSERT_EQ(result.Attr(4, LitRow), 14);
  ASSERT_EQ(result.Attr(4, LitRow + 1), 11);
  struct Term {
    const char* name;
    PtyColours colours;
    bool underlined;
  };
  for (Term t : {Term{"vt100", PtyColours::Mono, true}, Term{"xterm-mono", PtyColours::MonoNoBlink, true},
                 Term{"xterm-256color", PtyColours::Full, false}}) {
    if (!HaveTerminfo(t.name)) continue;
    SCOPED_TRACE(t.name);
    Pty pty;
    pty.screen.bce = Capture(std::string("infocmp -1 ") + t.name + " 2>/dev/null").find("\tbce,") != std::string::npos;
    ASSERT_TRUE(PtyStartQuiz(pty, dir.path, {std::string("TERM=") + t.name}));
    ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
    PtySend(pty, std::string(Level4) + "C");
    ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Stiskni ENTER"));
    EXPECT_EQ(PtyWaitForScreen(pty, result, 1, 25, t.colours), "");
    // Glyphs underlined, of the lit band and of the others.
    int lit = 0, litGlyphs = 0, others = 0, otherGlyphs = 0;
    for (int y = LitRow; y <= LastBandRow; ++y)
      for (const PtyCell& c : pty.screen.cells[y - 1]) {
        if (c.glyph == " ") {
          EXPECT_FALSE(c.underline) << "a blank underlined in row " << y;
          continue;
        }
        (y == LitRow ? litGlyphs : otherGlyphs) += 1;
        (y == LitRow ? lit : others) += c.underline;
      }
    ASSERT_GT(litGlyphs, 40);
    ASSERT_GT(otherGlyphs, 150);
    EXPECT_EQ(lit, t.underlined ? litGlyphs : 0);
    EXPECT_EQ(others, 0);
    PtySend(pty, "\r");
    LeaveFromMenu(pty);
    for (const std::string& v : pty.screen.violations) ADD_FAILURE() << v;
  }
}

// ---------------------------------------------------------------------------
// Keys in the locale's charset.


// "Čeněk Žluťoučký" typed in an ISO 8859-2 terminal shows as typed, as its
// code page 852 letters in the simulator do; so do UTF-8 bytes under a
// UTF-8 locale.
TEST(TypedCharset, CzechLettersOfAnIso88592TerminalShowAsTyped) {
  std::string why;
  const std::string& locpath = Latin2Locales(why);
  if (locpath.empty()) GTEST_SKIP() << why;
  TempDir dir;
  dir.Write("Data.txt", Short);
  const std::string name = "Čeněk Žluťoučký";
  // The name in code page 852, as the simulator's keys.
  const char* cp852 = "0xAC e n 0xD8 k Space 0xA6 l u 0x9C o u 0x9F k 0xEC";
  std::string script = std::string(SimLevel4) + "5 C\n";
  int ms = 5000;
  for (const std::string& key : [&] {
         std::vector<std::string> keys;
         std::string k;
         for (const char* c = cp852;; ++c) {
           if (*c == ' ' || *c == '\0') {
             keys.push_back(k);
             k.clear();
             if (*c == '\0') break;
           } else {
             k += *c;
           }
         }
         return keys;
       }())
    script += std::to_string(ms++) + " " + key + "\n";
  const SimScreen typed = RunSim(dir.path, script).Final();
  ASSERT_NE(typed.Text(1, 80, 19).find(name), std::string::npos) << typed.Text(1, 80, 19);

  struct Case {
    const char* locale;
    PtyCharset charset;
    std::string bytes;
  };
  const Case cases[] = {
      {"cs_CZ.ISO-8859-2", PtyCharset::Latin2, "\xc8" "en\xec" "k \xae" "lu\xbb" "ou\xe8" "k\xfd"},
      {"C.UTF-8", PtyCharset::Utf8, name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    Pty pty;
    pty.screen.charset = c.charset;
    std::vector<std::string> env = {std::string("LC_ALL=") + c.locale};
    if (c.charset == PtyCharset::Latin2) {
      env.push_back("LOCPATH=" + locpath);
      // glibc keeps LOCPATH's list of folders for good, which the leak
      // checker of the sanitizer build would report.
      env.push_back("LSAN_OPTIONS=suppressions=" + locpath + "/lsan.supp");
    }
    ASSERT_TRUE(PtyStartQuiz(pty, dir.path, env));
    ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Konec"));
    PtySend(pty, std::string(Level4) + "C");
    ASSERT_TRUE(PtyWaitUntilWaiting(pty, "Stiskni ENTER"));
    PtySend(pty, c.bytes);
    EXPECT_TRUE(PtyWaitFor(pty, [&](const Pty& p) { return p.screen.Row(19).find(name) != std::string::npos; }))
        << pty.screen.Row(19);
    EXPECT_EQ(TrimRight(pty.screen.Row(19)), TrimRight(typed.rows[18]));
    PtySend(pty, "\r");
    LeaveFromMenu(pty);
    for (const std::string& v : pty.screen.violations) ADD_FAILURE() << v;
  }
}

// ---------------------------------------------------------------------------
// The man pages read cleanly without a UTF-8 locale: no warning, no letter
// dropped.

TEST(ManPages, ReadCleanlyWithoutAUtf8Locale) {
  int status = -1;
  Capture("command -v man >/dev/null 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "man is not installed";
  struct Locale {
    const char* env;  // for env(1)
    const char* notice;  // the small-terminal notice as the page shows it
  };
  const Locale locales[] = {
      {"-u LANG -u LC_ALL -u LC_CTYPE -u LC_MESSAGES", "Zvetsete terminal na 80"},
      {"-u LANG LC_ALL=C", "Zvetsete terminal na 80"},
      {"-u LANG LC_ALL=C.UTF-8", "Zvětšete terminál na 80"},
  };
  for (const char* page : {"quorvandel.6", "quorvandel-check.1", "quorvandel-sim.1"}) {
    for (const Locale& l : locales) {
      SCOPED_TRACE(std::string(page) + " under env " + l.env);
      TempDir dir;
      const std::string path = std::string(QUORVANDEL_MAN_DIR) + "/" + page;
      const std::string command = std::string("env ") + l.env + " MANWIDTH=80 man --warnings -l '" + path + "'";
      // col reads the page in UTF-8 whatever the caller's locale.
      std::string text =
          Capture(command + " 2>'" + dir.path + "/warnings' | LC_ALL=C.UTF-8 col -b | tr -s ' \\n' '  '", &status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(ReadFile(dir.path + "/warnings"), "");
      ASSERT_FALSE(text.empty());
      if (std::string(page) == "quorvandel.6") {
        EXPECT_NE(text.find(l.notice), std::string::npos) << text.substr(0, 2000);
      }
    }
  }
}

}  // namespace
