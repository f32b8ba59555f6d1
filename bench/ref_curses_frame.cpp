// The reference for the first screen: a plain ncursesw program that draws
// the cells of a screen dump of quorvandel-sim (glyphs and attributes) with
// the colours the quiz uses on this terminal, refreshes, and waits for a key.
//   ref-curses-frame DUMP
#include <curses.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "devices/shared/palette.h"  // the quiz's colour numbers

namespace {

// The code points of a row of UTF-8 text.
std::vector<wchar_t> Decode(const std::string& s) {
  std::vector<wchar_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    wchar_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

int Colour(int vga) {
  if (COLORS >= 256) return Vga256[vga];
  if (COLORS >= 16) return VgaAnsi[vga];
  return VgaAnsi[vga & 7];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ref-curses-frame DUMP\n");
    return 64;
  }
  std::ifstream in(argv[1]);
  std::string line;
  std::vector<std::vector<wchar_t>> glyphs;
  std::vector<std::string> attrs;
  int cursorX = 1, cursorY = 1;
  while (std::getline(in, line)) {
    if (line.size() > 2 && line.front() == '|' && glyphs.size() < 25)
      glyphs.push_back(Decode(line.substr(1, line.size() - 2)));
    else if (line.size() == 160 && attrs.size() < 25)
      attrs.push_back(line);
    else if (line.rfind("cursor ", 0) == 0)
      std::sscanf(line.c_str(), "cursor %d %d", &cursorX, &cursorY);
  }
  if (glyphs.size() != 25 || attrs.size() != 25) {
    std::fprintf(stderr, "ref-curses-frame: %s is no screen dump\n", argv[1]);
    return 1;
  }

  std::setlocale(LC_ALL, "");
  initscr();
  cbreak();
  noecho();
  start_color();
  std::map<int, short> pairs;  // fg * 16 + bg -> pair
  auto pairOf = [&](int fg, int bg) {
    auto [it, added] = pairs.emplace(fg * 16 + bg, static_cast<short>(pairs.size() + 1));
    if (added) init_pair(it->second, static_cast<short>(Colour(fg)), static_cast<short>(Colour(bg)));
    return it->second;
  };
  bkgdset(' ' | COLOR_PAIR(pairOf(0, 0)));
  clear();
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80 && x < static_cast<int>(glyphs[y].size()); ++x) {
      int a = std::stoi(attrs[y].substr(static_cast<size_t>(x) * 2, 2), nullptr, 16);
      int fg = a & 15, bg = (a >> 4) & 7;
      attr_t look = (a & 128) ? A_BLINK : A_NORMAL;
      if (COLORS < 16 && fg >= 8) look |= A_BOLD;
      wchar_t text[2] = {glyphs[y][x], 0};
      cchar_t cell;
      setcchar(&cell, text, look, pairOf(fg, bg), nullptr);
      mvadd_wch(y, x, &cell);
    }
  move(cursorY - 1, cursorX - 1);
  refresh();
  getch();
  endwin();
  return 0;
}
