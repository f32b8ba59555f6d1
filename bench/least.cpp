#include "least.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

// Last: term.h defines a macro for every capability name.
#include <curses.h>
#include <term.h>

namespace {

bool Loaded;
std::string Cup, Sgr;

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
  if (Loaded) return !Cup.empty();
  Loaded = true;
  int fd = open("/dev/null", O_WRONLY);
  int err = 0;
  if (setupterm(term.c_str(), fd, &err) != 0) return false;
  Cup = Str("cup");
  std::string af = Str("setaf"), ab = Str("setab");
  if (af.empty() || ab.empty()) return false;
  std::string fg = tiparm(af.c_str(), COLOR_BLUE), bg = tiparm(ab.c_str(), COLOR_BLUE);
  Sgr = fg + bg;
  std::string pf = SgrParams(fg), pb = SgrParams(bg);
  // Two such sequences go into one.
  if (!pf.empty() && !pb.empty() && pf.size() + pb.size() + 4 < Sgr.size()) Sgr = "\x1b[" + pf + ";" + pb + "m";
  return !Cup.empty();
}

}  // namespace

int LeastEraseBytes(const std::string& term, int row, int col) {
  if (!Load(term)) return -1;
  return static_cast<int>(std::strlen(tiparm(Cup.c_str(), row, col)) + Sgr.size() + 1);
}
