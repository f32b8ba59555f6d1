#include "least.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

// Last: term.h defines a macro for every capability name.
#include <curses.h>
#include <term.h>

namespace {

// The terminal's strings, read once.
struct TermStrings {
  bool loaded = false;
  std::string cup, sgr;
};

TermStrings Strings;

std::string Str(const char* name) {
  const char* s = tigetstr(name);
  return s && s != reinterpret_cast<const char*>(-1) ? s : "";
}

// "ESC [ params m" -> params; empty when of another form.
std::string SgrParams(const std::string& s) {
  if (s.size() < 4 || s.compare(0, 2, "\x1b[") != 0 || s.back() != 'm') return {};
  return s.substr(2, s.size() - 3);
}

bool Load(const std::string& term) {
  if (Strings.loaded) return !Strings.cup.empty();
  Strings.loaded = true;
  int fd = open("/dev/null", O_WRONLY);
  int err = 0;
  if (setupterm(term.c_str(), fd, &err) != 0) return false;
  Strings.cup = Str("cup");
  std::string af = Str("setaf"), ab = Str("setab");
  if (af.empty() || ab.empty()) return false;
  std::string fg = tiparm(af.c_str(), COLOR_BLUE), bg = tiparm(ab.c_str(), COLOR_BLUE);
  Strings.sgr = fg + bg;
  std::string pf = SgrParams(fg), pb = SgrParams(bg);
  // Two such sequences go into one.
  if (!pf.empty() && !pb.empty() && pf.size() + pb.size() + 4 < Strings.sgr.size())
    Strings.sgr = "\x1b[" + pf + ";" + pb + "m";
  return !Strings.cup.empty();
}

}  // namespace

int LeastEraseBytes(const std::string& term, int row, int col) {
  if (!Load(term)) return -1;
  return static_cast<int>(std::strlen(tiparm(Strings.cup.c_str(), row, col)) + Strings.sgr.size() + 1);
}
