#include "tests/lib/pty.h"

#include "tests/lib/pty_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "screen/cp852.h"

namespace {

constexpr int TestVga256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
constexpr int TestVgaAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

void Violation(PtyScreen& s, std::string what) {
  if (s.violations.size() < 20) s.violations.push_back(std::move(what));
}

std::string Printable(std::string_view seq) {
  std::string out;
  for (char c : seq) {
    auto b = static_cast<unsigned char>(c);
    if (b == 0x1b) {
      out += "ESC";
    } else if (b < 0x20 || b >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// The glyph of a character of the VT100 line-drawing set.
std::string LineDrawingGlyph(PtyScreen& s, char c) {
  static const std::pair<char, const char*> LineDrawingSet[] = {
      {'l', "┌"}, {'k', "┐"}, {'m', "└"}, {'j', "┘"}, {'q', "─"}, {'x', "│"}, {'n', "┼"}, {'t', "├"}, {'u', "┤"},
      {'w', "┬"}, {'v', "┴"}, {'a', "▒"}, {'0', "█"}, {'`', "◆"}, {'f', "°"}, {'~', "·"}, {'-', "↑"}, {'.', "↓"},
      {'+', "→"}, {',', "←"}};
  for (const auto& [ch, glyph] : LineDrawingSet)
    if (ch == c) return glyph;
  Violation(s, std::string("line-drawing character ") + c);
  return std::string(1, c);
}

// ISO 8859-2's upper half, 0xA0-0xFF.
std::string Latin2Glyph(unsigned char b) {
  static const char* const Latin2Upper[96] = {
      "\u00A0", "Ą", "˘", "Ł", "¤", "Ľ", "Ś", "§", "¨", "Š", "Ş", "Ť", "Ź", "\u00AD", "Ž", "Ż",
      "°", "ą", "˛", "ł", "´", "ľ", "ś", "ˇ", "¸", "š", "ş", "ť", "ź", "˝", "ž", "ż",
      "Ŕ", "Á", "Â", "Ă", "Ä", "Ĺ", "Ć", "Ç", "Č", "É", "Ę", "Ë", "Ě", "Í", "Î", "Ď",
      "Đ", "Ń", "Ň", "Ó", "Ô", "Ő", "Ö", "×", "Ř", "Ů", "Ú", "Ű", "Ü", "Ý", "Ţ", "ß",
      "ŕ", "á", "â", "ă", "ä", "ĺ", "ć", "ç", "č", "é", "ę", "ë", "ě", "í", "î", "ď",
      "đ", "ń", "ň", "ó", "ô", "ő", "ö", "÷", "ř", "ů", "ú", "ű", "ü", "ý", "ţ", "˙"};
  return Latin2Upper[b - 0xA0];
}

void LineDown(PtyScreen& s) {
  if (s.y < s.rows - 1) {
    ++s.y;
    return;
  }
  s.cells.erase(s.cells.begin());
  PtyCell blank;
  blank.bg = s.bce ? s.pen.bg : -1;
  s.cells.emplace_back(s.cols, blank);
}

void PutGlyph(PtyScreen& s, std::string glyph) {
  if (s.wrapPending) {
    s.x = 0;
    LineDown(s);
    s.wrapPending = false;
  }
  PtyCell& c = s.cells[s.y][s.x];
  c = s.pen;
  c.glyph = glyph;
  s.lastGlyph = std::move(glyph);
  if (s.x == s.cols - 1)
    s.wrapPending = true;
  else
    ++s.x;
}

void MoveTo(PtyScreen& s, int row, int col) {
  s.y = std::max(0, std::min(s.rows - 1, row));
  s.x = std::max(0, std::min(s.cols - 1, col));
  s.wrapPending = false;
}

void Erase(PtyScreen& s, int y, int x1, int x2) {
  PtyCell blank;
  blank.bg = s.bce ? s.pen.bg : -1;
  for (int x = x1; x <= x2 && x < s.cols; ++x) s.cells[y][x] = blank;
}

std::vector<int> Numbers(const std::string& params) {
  std::vector<int> out;
  std::string item;
  for (size_t i = 0; i <= params.size(); ++i) {
    if (i == params.size() || params[i] == ';') {
      out.push_back(item.empty() ? -1 : std::atoi(item.c_str()));
      item.clear();
    } else {
      item += params[i];
    }
  }
  return out;
}

void Sgr(PtyScreen& s, const std::string& params) {
  for (int n : ApplySgr(s.pen, params)) Violation(s, "SGR parameter " + std::to_string(n) + " in ESC[" + params + "m");
}

void Csi(PtyScreen& s, const std::string& params, char final) {
  s.ansi = "ESC[" + params + final;
  if (!params.empty() && params[0] == '?') {
    std::string mode = params + final;
    if (mode == "?25h" || mode == "?25l") s.cursorVisible = final == 'h';
    else if (mode != "?12l" && mode != "?12h" && mode != "?0c" && mode != "?1c") Violation(s, s.ansi);
    return;
  }
  if (params + final == "34h" || params + final == "34l") return;  // screen's very visible cursor
  for (char c : params)
    if (!(c >= '0' && c <= '9') && c != ';') {
      Violation(s, s.ansi);
      return;
    }
  std::vector<int> p = Numbers(params);
  auto arg = [&](size_t i, int def) { return i < p.size() && p[i] > 0 ? p[i] : def; };
  switch (final) {
    case 'H': case 'f': MoveTo(s, arg(0, 1) - 1, arg(1, 1) - 1); break;
    case 'G': MoveTo(s, s.y, arg(0, 1) - 1); break;
    case 'd': MoveTo(s, arg(0, 1) - 1, s.x); break;
    case 'A': MoveTo(s, s.y - arg(0, 1), s.x); break;
    case 'B': MoveTo(s, s.y + arg(0, 1), s.x); break;
    case 'C': MoveTo(s, s.y, s.x + arg(0, 1)); break;
    case 'D': MoveTo(s, s.y, s.x - arg(0, 1)); break;
    case 'J': {
      int mode = p.empty() || p[0] < 0 ? 0 : p[0];
      if (mode == 0) {
        Erase(s, s.y, s.x, s.cols - 1);
        for (int y = s.y + 1; y < s.rows; ++y) Erase(s, y, 0, s.cols - 1);
      } else if (mode == 1) {
        for (int y = 0; y < s.y; ++y) Erase(s, y, 0, s.cols - 1);
        Erase(s, s.y, 0, s.x);
      } else if (mode == 2) {
        for (int y = 0; y < s.rows; ++y) Erase(s, y, 0, s.cols - 1);
      } else {
        Violation(s, s.ansi);
      }
      break;
    }
    case 'K': {
      int mode = p.empty() || p[0] < 0 ? 0 : p[0];
      if (mode == 0) Erase(s, s.y, s.x, s.cols - 1);
      else if (mode == 1) Erase(s, s.y, 0, s.x);
      else Erase(s, s.y, 0, s.cols - 1);
      break;
    }
    case 'm': Sgr(s, params); break;
    case 'b':
      if (s.lastGlyph.empty()) Violation(s, "repeat without a glyph");
      for (int n = arg(0, 1); n > 0; --n) PutGlyph(s, s.lastGlyph);
      break;
    default: Violation(s, s.ansi);
  }
}

// An escape sequence at data[i]; returns its length, 0 when incomplete.
size_t Escape(PtyScreen& s, std::string_view data, size_t i) {
  if (i + 1 >= data.size()) return 0;
  char second = data[i + 1];
  if (second == '[') {
    size_t j = i + 2;
    std::string params;
    while (j < data.size()) {
      auto b = static_cast<unsigned char>(data[j]);
      if (b >= 0x30 && b <= 0x3F) {
        params += data[j++];
      } else if (b >= 0x40 && b <= 0x7E) {
        Csi(s, params, data[j]);
        return j + 1 - i;
      } else if (b == 0x18) {
        return j + 1 - i;  // cancelled
      } else {
        Violation(s, "broken sequence " + Printable(data.substr(i, j + 1 - i)));
        return j - i;
      }
    }
    return 0;
  }
  if (second == '(' || second == ')') {
    if (i + 2 >= data.size()) return 0;
    char set = data[i + 2];
    if (set != 'B' && set != '0') Violation(s, "character set " + Printable(data.substr(i, 3)));
    (second == '(' ? s.g0LineDrawing : s.g1LineDrawing) = set == '0';
    return 3;
  }
  if (second == 'M') {  // reverse index: screen's cursor up
    MoveTo(s, s.y - 1, s.x);
    return 2;
  }
  if (second == 0x18) return 2;
  Violation(s, "sequence " + Printable(data.substr(i, 2)));
  return 2;
}

void Control(PtyScreen& s, unsigned char b) {
  switch (b) {
    case '\r': s.x = 0; s.wrapPending = false; break;
    case '\n': LineDown(s); s.wrapPending = false; break;
    case '\b': if (s.x > 0) --s.x; s.wrapPending = false; break;
    case 0x0E: s.shiftedOut = true; break;
    case 0x0F: s.shiftedOut = false; break;
    case 0x18: break;  // cancel
    default: Violation(s, "control byte " + Printable(std::string(1, static_cast<char>(b))));
  }
}

void ReadAvailable(Pty& p, int waitMs) {
  if (p.master < 0) {
    if (waitMs > 0) usleep(static_cast<useconds_t>(std::min(waitMs, 20)) * 1000);
    return;
  }
  pollfd fd{p.master, POLLIN, 0};
  if (poll(&fd, 1, waitMs) <= 0 || !(fd.revents & POLLIN)) return;
  char buf[65536];
  ssize_t n = read(p.master, buf, sizeof buf);
  if (n <= 0) return;
  p.output.append(buf, static_cast<size_t>(n));
  p.reads.emplace_back(PtyNowMs(p), static_cast<size_t>(n));
  FeedScreen(p.screen, std::string_view(buf, static_cast<size_t>(n)));
}

void Reap(Pty& p) {
  if (p.exited || p.pid <= 0) return;
  int st;
  if (waitpid(p.pid, &st, WNOHANG) != p.pid) return;
  p.exited = true;
  p.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Reads what is left after the exit.
void ReadRest(Pty& p) {
  for (size_t before = p.output.size() + 1; before != p.output.size();) {
    before = p.output.size();
    ReadAvailable(p, 20);
  }
}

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

std::vector<int> ApplySgr(PtyCell& pen, const std::string& params) {
  std::vector<int> p = Numbers(params);
  std::vector<int> untaken;
  for (size_t i = 0; i < p.size(); ++i) {
    int n = p[i] < 0 ? 0 : p[i];
    if (n == 0) pen = {};
    else if (n == 1) pen.bold = true;
    else if (n == 22) pen.bold = false;
    else if (n == 5) pen.blink = true;
    else if (n == 25) pen.blink = false;
    else if (n == 7) pen.reverse = true;
    else if (n == 27) pen.reverse = false;
    else if (n == 4) pen.underline = true;
    else if (n == 24) pen.underline = false;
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
      (n == 38 ? pen.fg : pen.bg) = DirectColour;
      untaken.push_back(n);
      i += 4;
    } else {
      untaken.push_back(n);
    }
  }
  return untaken;
}

std::string PtyScreen::Row(int row) const {
  std::string out;
  if (row >= 1 && row <= rows)
    for (const auto& c : cells[row - 1]) out += c.glyph;
  return out;
}

bool PtyScreen::Contains(const std::string& text) const {
  for (int row = 1; row <= rows; ++row)
    if (Row(row).find(text) != std::string::npos) return true;
  return false;
}

void ResizeScreen(PtyScreen& s, int cols, int rows) {
  s.cells.resize(rows);
  for (auto& row : s.cells) row.resize(cols);
  s.cols = cols;
  s.rows = rows;
  MoveTo(s, s.y, s.x);
}

void FeedScreen(PtyScreen& s, std::string_view bytes) {
  if (static_cast<int>(s.cells.size()) != s.rows) ResizeScreen(s, s.cols, s.rows);
  std::string data = s.pending + std::string(bytes);
  s.pending.clear();
  std::string_view view = data;
  size_t i = 0;
  while (i < view.size()) {
    auto b = static_cast<unsigned char>(view[i]);
    if (b == 0x1b) {
      size_t n = Escape(s, view, i);
      if (n == 0) break;
      i += n;
    } else if (b < 0x20 || b == 0x7f) {
      Control(s, b);
      ++i;
    } else if (s.shiftedOut ? s.g1LineDrawing : s.g0LineDrawing) {
      PutGlyph(s, LineDrawingGlyph(s, view[i]));
      ++i;
    } else if (s.charset != PtyCharset::Utf8) {
      if (b >= 0x80 && s.charset == PtyCharset::Ascii)
        Violation(s, "a byte that is not 7-bit: " + Printable(view.substr(i, 1)));
      else if (b >= 0x80 && b < 0xA0)
        Violation(s, "a C1 control");
      else
        PutGlyph(s, b < 0x80 ? std::string(1, view[i]) : Latin2Glyph(b));
      ++i;
    } else {
      char32_t cp;
      int len = DecodeUtf8(view.substr(i), cp);
      if (len == 0) break;
      if (len == 1 && b >= 0x80) {
        Violation(s, "a byte that is not UTF-8: " + Printable(view.substr(i, 1)));
      } else if (cp >= 0x80 && cp < 0xA0) {
        Violation(s, "a C1 control");
      } else {
        PutGlyph(s, std::string(view.substr(i, static_cast<size_t>(len))));
      }
      i += static_cast<size_t>(len);
    }
  }
  s.pending = std::string(view.substr(i));
}

Pty::~Pty() {
  if (pid > 0 && !exited) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

bool PtyStart(Pty& p, const PtyOptions& o) {
  PtyLaunchOptions launch;
  launch.argv = o.argv.empty() ? std::vector<std::string>{QUORVANDEL_BIN} : o.argv;
  launch.dir = o.dir;
  // The tests' own terminal, locale and sound driver, whatever the caller's
  // environment holds; a test's env comes after and overrides them.
  launch.env = {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "SDL_AUDIODRIVER=dummy"};
  launch.env.insert(launch.env.end(), o.env.begin(), o.env.end());
  launch.cols = o.cols;
  launch.rows = o.rows;
  launch.stdinFd = o.stdinFd;
  launch.stdoutFd = o.stdoutFd;
  launch.stderrFd = o.stderrFd;
  launch.blocked = o.blocked;
  ResizeScreen(p.screen, o.cols, o.rows);
  p.startNs = NowNs();
  // The modes are read before the program starts; what is typed first is
  // still in the cooked terminal's hands.
  p.pid = PtyLaunch(launch, p.master, [&](int master) {
    p.slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.slave < 0 || tcgetattr(p.slave, &p.before) != 0) return false;
    return o.typedFirst.empty() || write(master, o.typedFirst.data(), o.typedFirst.size()) >= 0;
  });
  return p.pid > 0;
}

bool PtyStartQuiz(Pty& p, const std::string& dir, std::vector<std::string> env, std::vector<std::string> prefix) {
  PtyOptions o;
  o.dir = dir;
  o.env = std::move(env);
  if (!prefix.empty()) {
    o.argv = std::move(prefix);
    o.argv.push_back(QUORVANDEL_BIN);
  }
  return PtyStart(p, o);
}

bool PtyStartInMenu(Pty& p, const std::string& dir) {
  return PtyStartQuiz(p, dir) && PtyWaitUntilWaiting(p, "Konec");
}

int64_t PtyNowMs(const Pty& p) { return (NowNs() - p.startNs) / 1000000; }

void PtySend(Pty& p, std::string_view bytes) {
  const int64_t end = PtyNowMs(p) + 5000;
  while (!bytes.empty() && p.master >= 0 && PtyNowMs(p) < end) {
    pollfd fd{p.master, POLLIN | POLLOUT, 0};
    if (poll(&fd, 1, 50) <= 0) continue;
    if (fd.revents & POLLIN) ReadAvailable(p, 0);
    if (fd.revents & POLLOUT) {
      ssize_t n = write(p.master, bytes.data(), bytes.size());
      if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
}

void PtyResize(Pty& p, int cols, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(p.master, TIOCSWINSZ, &ws);
  ResizeScreen(p.screen, cols, rows);
}

void PtySignal(Pty& p, int sig) {
  if (p.pid > 0 && !p.exited) kill(p.pid, sig);
}

void PtyHangUp(Pty& p) {
  ReadAvailable(p, 0);
  if (p.master >= 0) close(p.master);
  p.master = -1;
}

bool PtyWaitFor(Pty& p, const std::function<bool(const Pty&)>& ready, int timeoutMs) {
  const int64_t end = PtyNowMs(p) + timeoutMs;
  for (;;) {
    if (ready(p)) {
      p.matchedAt = p.reads.empty() ? PtyNowMs(p) : p.reads.back().first;
      return true;
    }
    int64_t left = end - PtyNowMs(p);
    if (left <= 0) return false;
    size_t had = p.output.size();
    ReadAvailable(p, static_cast<int>(std::min<int64_t>(left, 50)));
    if (p.output.size() == had) {
      Reap(p);
      if (p.exited) {
        ReadRest(p);
        if (ready(p)) {
          p.matchedAt = p.reads.empty() ? PtyNowMs(p) : p.reads.back().first;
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
    Reap(p);
    if (p.exited) {
      ReadRest(p);
      return true;
    }
    if (PtyNowMs(p) >= end) return false;
    ReadAvailable(p, 5);
  }
}

std::string PtyModesChanged(const Pty& p) {
  termios now{};
  if (p.slave < 0 || tcgetattr(p.slave, &now) != 0) return "the modes cannot be read";
  std::string out;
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
    if (count++ < 5) out += what + " at byte " + std::to_string(output.size() - rest.size()) + "\n";
  };
  while (!rest.empty()) {
    char32_t cp;
    int len = DecodeUtf8(rest, cp);
    if (len == 0) break;  // cut off at the end
    auto b = static_cast<unsigned char>(rest[0]);
    if (len == 1 && b >= 0x80) problem("a byte that is not UTF-8: " + Printable(rest.substr(0, 1)));
    if (cp >= 0x80 && cp < 0xA0) problem("a C1 control");
    if (b == 0 || b == 7) problem("control byte " + Printable(rest.substr(0, 1)));
    if (b == 0x1b && rest.size() > 1 && std::strchr("]P_^X", rest[1]) != nullptr)
      problem("a control string " + Printable(rest.substr(0, std::min<size_t>(rest.size(), 12))));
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
      got.glyph = "(none)";
      if (haveRow && x <= static_cast<int>(cells[y - 1].size()))
        got = cells[y - 1][x - 1];
      else if (trimmedRows && haveRow && blank && (a & 0x70) == 0)
        continue;
      bool same = got.glyph == want.glyph;
      blank = want.glyph == " ";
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
  if (screen.rows < 17 || screen.cols < 60) return -1;
  // The box is drawn to its last cell, and with it the row of the bar.
  std::string label;
  for (int x = 21; x <= 26; ++x) label += screen.cells[15][x - 1].glyph;
  if (label != "Limit:" || screen.cells[16][59].glyph != "┘") return -1;
  int n = 0;
  for (int x = 27; x <= 58; ++x) n += screen.cells[15][x - 1].glyph == "░";
  return n;
}

std::vector<std::string> UnprivilegedPrefix(std::string& why) {
  why.clear();
  if (geteuid() != 0) return {};
  std::vector<std::string> prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  int status = -1;
  Capture("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null", &status);
  if (status != 0) why = "running as root, and setpriv cannot switch to an unprivileged user";
  return prefix;
}
