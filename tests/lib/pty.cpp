/*
 * Drives the quiz on a pseudo-terminal and judges what it shows and leaves behind. The start
 * helpers build a PtyOptions and hand it to PtyStart; the waits then loop in PtyWaitFor or
 * PtyWaitExit, where PtyRead feeds the output into p.screen. That model changes only while someone
 * reads, so a comparison made without a wait before it may see an old screen. The comparisons
 * return text, empty when all agrees, so that a failed expectation prints its reason.
 */
#include "tests/lib/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "screen/cp852.h"

namespace {

constexpr int TestVga256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
constexpr int TestVgaAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct FlagName {
  tcflag_t termios::*field;
  tcflag_t bit;
  const char* name;
};

const FlagName ModeFlags[] = {
    {&termios::c_iflag, ICRNL, "icrnl"}, {&termios::c_iflag, IXON, "ixon"},     {&termios::c_iflag, IXOFF, "ixoff"},
    {&termios::c_iflag, INLCR, "inlcr"}, {&termios::c_iflag, ISTRIP, "istrip"}, {&termios::c_iflag, IUTF8, "iutf8"},
    {&termios::c_oflag, OPOST, "opost"}, {&termios::c_oflag, ONLCR, "onlcr"},   {&termios::c_lflag, ECHO, "echo"},
    {&termios::c_lflag, ICANON, "icanon"}, {&termios::c_lflag, ISIG, "isig"},   {&termios::c_lflag, IEXTEN, "iexten"},
    {&termios::c_lflag, ECHOE, "echoe"}, {&termios::c_lflag, ECHOK, "echok"},   {&termios::c_lflag, NOFLSH, "noflsh"},
    {&termios::c_cflag, CREAD, "cread"}, {&termios::c_cflag, HUPCL, "hupcl"},
};

}  // namespace

namespace {

// Reads what is left after the exit.
void ReadRest(Pty& p) {
  while (PtyRead(p, 20)) {
  }
}

int64_t LastReadMs(const Pty& p) {
  return p.pieces.empty() ? PtyNowMs(p) : (p.pieces.back().ns - p.startNs) / 1000000;
}

}  // namespace

PtyOptions PtyQuizOptions(const std::string& dir) {
  PtyOptions o;
  o.argv = {QUORVANDEL_BIN};
  o.dir = dir;
  return o;
}

bool PtyStartQuiz(Pty& p, const std::string& dir, std::vector<std::string> env, std::vector<std::string> prefix) {
  PtyOptions o;
  o.dir = dir;
  o.env = std::move(env);
  o.argv = std::move(prefix);
  o.argv.push_back(QUORVANDEL_BIN);
  return PtyStart(p, o);
}

pid_t PtyChildOf(pid_t pid) {
  // The kernel lists the child pids separated by spaces and atoi stops at the first space, so "812
  // 815 " gives 812.
  std::string children = ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  return children.empty() ? -1 : std::atoi(children.c_str());
}

bool PtyStartErrorsTo(Pty& p, PtyOptions o, const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  o.stderrFd = fd;
  const bool started = PtyStart(p, o);
  // The child got its own copy of the descriptor in the fork, so closing this one takes nothing
  // from it.
  close(fd);
  return started;
}

bool PtyStartInMenu(Pty& p, const std::string& dir) {
  return PtyStartQuiz(p, dir) && PtyWaitUntilWaiting(p, "Konec");
}

bool PtyWaitFor(Pty& p, const std::function<bool(const Pty&)>& ready, int timeoutMs) {
  const int64_t end = PtyNowMs(p) + timeoutMs;
  for (;;) {
    if (ready(p)) {
      p.matchedAt = LastReadMs(p);
      return true;
    }
    int64_t left = end - PtyNowMs(p);
    if (left <= 0) return false;
    // A read waits 50 ms at most, so that an exit without output is noticed soon. Only a read that
    // brought nothing asks for the exit, and after it ready gets one more chance, as the last
    // screen may have been written just before the end.
    if (!PtyRead(p, static_cast<int>(std::min<int64_t>(left, 50)))) {
      if (PtyReap(p)) {
        ReadRest(p);
        if (ready(p)) {
          p.matchedAt = LastReadMs(p);
          return true;
        }
        return false;
      }
    }
  }
}

bool PtyWaitForText(Pty& p, const std::string& text, int timeoutMs) {
  return PtyWaitFor(p, [&](const Pty& q) { return q.screen.Contains(text); }, timeoutMs);
}

bool PtyWaitUntilWaiting(Pty& p, const std::string& text, int timeoutMs) {
  return PtyWaitFor(p, [&](const Pty& q) { return q.screen.cursorVisible && q.screen.Contains(text); }, timeoutMs);
}

bool PtyWaitExit(Pty& p, int timeoutMs) {
  const int64_t end = PtyNowMs(p) + timeoutMs;
  for (;;) {
    // The exit is tested before the clock, so a program that has ended counts even with timeoutMs
    // 0.
    if (PtyReap(p)) {
      ReadRest(p);
      return true;
    }
    if (PtyNowMs(p) >= end) return false;
    PtyRead(p, 5);
  }
}

std::string PtyModesChanged(const Pty& p) {
  termios now{};
  if (p.slave < 0 || tcgetattr(p.slave, &now) != 0) return "the modes cannot be read";
  std::string out;
  // A flag switched off gets a minus: a terminal left without echo gives " -echo", followed
  // further down by the old and new lflag in hexadecimal.
  for (const FlagName& f : ModeFlags)
    if (((p.before.*f.field) & f.bit) != ((now.*f.field) & f.bit))
      out += std::string(((now.*f.field) & f.bit) ? " " : " -") + f.name;
  auto field = [&](const char* name, tcflag_t a, tcflag_t b) {
    if (a != b) {
      char text[80];
      std::snprintf(text, sizeof text, " %s %#x -> %#x", name, a, b);
      out += text;
    }
  };
  field("iflag", p.before.c_iflag, now.c_iflag);
  field("oflag", p.before.c_oflag, now.c_oflag);
  field("cflag", p.before.c_cflag, now.c_cflag);
  field("lflag", p.before.c_lflag, now.c_lflag);
  for (int i = 0; i < NCCS; ++i)
    if (p.before.c_cc[i] != now.c_cc[i]) out += " c_cc[" + std::to_string(i) + "]";
  if (cfgetispeed(&p.before) != cfgetispeed(&now) || cfgetospeed(&p.before) != cfgetospeed(&now)) out += " speed";
  return out;
}

void ExpectTerminalRestored(const Pty& p) {
  EXPECT_EQ(PtyModesChanged(p), "");
  EXPECT_TRUE(p.screen.cursorVisible);
  const PtyCell& pen = p.screen.pen;
  EXPECT_TRUE(pen.fg == -1 && pen.bg == -1 && !pen.bold && !pen.blink) << "last sequence " << p.screen.ansi;
}

void ExpectExit(Pty& p, int status, int timeoutMs) {
  // On a time-out ASSERT_TRUE returns from this function alone: the status and terminal of the
  // running program are not judged, but the calling test goes on.
  ASSERT_TRUE(PtyWaitExit(p, timeoutMs));
  EXPECT_EQ(p.status, status);
  ExpectTerminalRestored(p);
}

void LeaveFromMenu(Pty& p) {
  ASSERT_TRUE(PtyWaitUntilWaiting(p, "Konec"));
  PtySend(p, "H\r");
  ExpectExit(p, 0);
}

std::string OutputProblems(std::string_view output) {
  std::string out;
  std::string_view rest = output;
  int count = 0;
  auto problem = [&](const std::string& what) {
    // rest shrinks from the front, so the difference of the sizes is the offset of the current
    // character. Problems after the fifth are counted but not described.
    if (count++ < 5) out += what + " at byte " + std::to_string(output.size() - rest.size()) + "\n";
  };
  while (!rest.empty()) {
    char32_t cp;
    int len = DecodeUtf8(rest, cp);
    if (len == 0) break;  // cut off at the end
    auto b = static_cast<unsigned char>(rest[0]);
    // One-byte characters in UTF-8 end at 0x7F, so a length of 1 with a higher byte marks a byte
    // that could not be decoded.
    if (len == 1 && b >= 0x80) problem("a byte that is not UTF-8: " + PtyPrintable(rest.substr(0, 1)));
    if (cp >= 0x80 && cp < 0xA0) problem("a C1 control");
    if (b == 0 || b == 7) problem("control byte " + PtyPrintable(rest.substr(0, 1)));
    if (b == 0x1b && rest.size() > 1 && std::strchr("]P_^X", rest[1]) != nullptr)
      problem("a control string " + PtyPrintable(rest.substr(0, std::min<size_t>(rest.size(), 12))));
    rest.remove_prefix(static_cast<size_t>(len));
  }
  return out;
}

std::string OutputProblems(const Pty& p) {
  std::string out = OutputProblems(p.output);
  for (const auto& v : p.screen.violations) out += v + "\n";
  return out;
}

std::string CellDifferences(const std::vector<std::vector<PtyCell>>& cells, const SimScreen& sim, int y1, int y2,
                            PtyColours colours, bool trimmedRows) {
  std::string out;
  int count = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = 1; x <= 80; ++x) {
      // The low four bits are the foreground, bits 4 to 6 the background and bit 7 blink: 0x9E is
      // foreground 14 on background 1, blinking.
      int a = sim.Attr(x, y);
      PtyCell want;
      want.glyph = sim.Glyph(x, y);
      if (colours == PtyColours::Full) {
        want.fg = TestVga256[a & 15];
        want.bg = TestVga256[(a >> 4) & 7];
      } else if (colours == PtyColours::Eight) {
        want.fg = TestVgaAnsi[a & 7];
        want.bg = TestVgaAnsi[(a >> 4) & 7];
        want.bold = (a & 15) >= 8;
      } else {
        want.reverse = (a & 0x70) != 0;
        want.bold = (a & 15) >= 8;
        // Text in its own background colour cannot be seen in colour but would appear without it:
        // attribute 0x11 asks for a blank in reverse.
        if ((a & 15) == ((a >> 4) & 7)) want.glyph = " ";
      }
      want.blink = (a & 128) != 0;
      if (colours == PtyColours::MonoNoBlink) {
        want.reverse = want.reverse || want.blink;
        want.blink = false;
      }
      bool blank = want.glyph == " ";
      bool haveRow = y <= static_cast<int>(cells.size());
      PtyCell got;
      // A cell missing from the row keeps this glyph and so counts as a difference, unless
      // trimmedRows allows it: the row must exist and the sim must have a blank on black there.
      got.glyph = "(none)";
      if (haveRow && x <= static_cast<int>(cells[y - 1].size()))
        got = cells[y - 1][x - 1];
      else if (trimmedRows && haveRow && blank && (a & 0x70) == 0)
        continue;
      bool same = got.glyph == want.glyph;
      blank = want.glyph == " ";
      // On a blank only the background and reverse can be seen, so its foreground, bold and blink
      // may differ.
      same = same && got.bg == want.bg && got.reverse == want.reverse &&
             (blank || (got.fg == want.fg && got.bold == want.bold && got.blink == want.blink));
      if (!same && count++ < 5)
        out += "cell " + std::to_string(x) + "," + std::to_string(y) + ": want '" + want.glyph + "' fg " +
               std::to_string(want.fg) + " bg " + std::to_string(want.bg) + (want.bold ? " bold" : "") +
               (want.blink ? " blink" : "") + (want.reverse ? " reverse" : "") + ", got '" + got.glyph + "' fg " +
               std::to_string(got.fg) + " bg " + std::to_string(got.bg) + (got.bold ? " bold" : "") +
               (got.blink ? " blink" : "") + (got.reverse ? " reverse" : "") + "\n";
    }
  return out;
}

std::string ScreenDifferences(const PtyScreen& screen, const SimScreen& sim, int y1, int y2, PtyColours colours) {
  return CellDifferences(screen.cells, sim, y1, y2, colours, false);
}

std::string PtyWaitForScreen(Pty& p, const SimScreen& sim, int y1, int y2, PtyColours colours, int timeoutMs) {
  if (PtyWaitFor(p, [&](const Pty& q) { return ScreenDifferences(q.screen, sim, y1, y2, colours).empty(); },
                 timeoutMs))
    return {};
  std::string rows;
  for (int y = 1; y <= p.screen.rows; ++y) rows += "|" + p.screen.Row(y) + "|\n";
  return ScreenDifferences(p.screen, sim, y1, y2, colours) + "the terminal shows:\n" + rows;
}

int BarCells(const PtyScreen& screen) {
  // The indices below reach row 17 and column 60, so a smaller screen has to be turned away first.
  if (screen.rows < 17 || screen.cols < 60) return -1;
  // The box is drawn to its last cell, and with it the row of the bar.
  std::string label;
  // The coordinates count from 1 and cells from 0, so row 16 is cells[15]. The label takes columns
  // 21 to 26 and the bar 27 to 58, which makes 32 cells at most.
  for (int x = 21; x <= 26; ++x) label += screen.cells[15][x - 1].glyph;
  if (label != "Limit:" || screen.cells[16][59].glyph != "┘") return -1;
  int n = 0;
  for (int x = 27; x <= 58; ++x) n += screen.cells[15][x - 1].glyph == "░";
  return n;
}

std::vector<std::string> UnprivilegedPrefix(std::string& why) {
  why.clear();
  // Any other user has nothing to switch, so both the prefix and why stay empty.
  if (geteuid() != 0) return {};
  std::vector<std::string> prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  int status = -1;
  // A trial run comes first, since being root does not guarantee that setpriv exists or may change
  // the user.
  Capture("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null", &status);
  if (status != 0) why = "running as root, and setpriv cannot switch to an unprivileged user";
  return prefix;
}
