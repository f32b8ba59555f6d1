/*
 * Plays a program's terminal output into a PtyScreen, so that tests can look at the cells it would
 * have drawn. PtyScreenFeed cuts the bytes into escape sequences, control bytes and characters and
 * hands them to Escape, Control and PutGlyph, which change the cursor, the pen and the cells. A
 * sequence or character cut off at the end of one feed waits in pending and is put before the
 * next. Input the model does not take is noted in violations and reading goes on, so a test checks
 * that list as well as the cells.
 */
#include "tests/lib/pty_screen.h"

#include <cstdio>

#include "screen/cp852.h"

namespace {

void Violation(PtyScreen& s, std::string what) {
  // Keeps the first 20 messages and drops later ones, so a full list may stand for more.
  if (s.violations.size() < 20) s.violations.push_back(std::move(what));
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
  // b must be 0xA0 or above; the feed turns away 0x80-0x9F first. For example 0xE1 is index 65,
  // "á".
  return Latin2Upper[b - 0xA0];
}

void LineDown(PtyScreen& s) {
  if (s.y < s.rows - 1) {
    ++s.y;
    return;
  }
  // On the bottom row the cursor stays and the text moves: the top row is dropped and a blank one
  // added below.
  s.cells.erase(s.cells.begin());
  PtyCell blank;
  blank.bg = s.bce ? s.pen.bg : -1;
  s.cells.emplace_back(s.cols, blank);
}

void PutGlyph(PtyScreen& s, std::string glyph) {
  // A glyph in the last column leaves the cursor on it, and only the next glyph moves to a new
  // line. Without this delay, filling the bottom right cell would scroll the screen.
  if (s.wrapPending) {
    s.x = 0;
    LineDown(s);
    s.wrapPending = false;
  }
  PtyCell& c = s.cells[s.y][s.x];
  // The pen brings its own blank glyph along, so the real glyph has to be set after this copy.
  c = s.pen;
  c.glyph = glyph;
  s.lastGlyph = std::move(glyph);
  if (s.x == s.cols - 1)
    s.wrapPending = true;
  else
    ++s.x;
}

// Takes 0-based positions and holds them inside the screen, so callers may pass targets beyond its
// edges. It also drops a pending wrap.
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

// An empty item becomes -1, to tell it from a written 0: "1;;5" gives 1, -1, 5, and an empty
// string gives a single -1. The loop runs one step past the end to store the last item.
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
  // Of the private modes only ?25 changes the model; the others named here are accepted without
  // effect.
  if (!params.empty() && params[0] == '?') {
    std::string mode = params + final;
    if (mode == "?25h" || mode == "?25l") s.cursorVisible = final == 'h';
    else if (mode != "?12l" && mode != "?12h" && mode != "?0c" && mode != "?1c") Violation(s, s.ansi);
    return;
  }
  if (params + final == "34h" || params + final == "34l") return;  // screen's very visible cursor
  // Numbers relies on atoi, which would quietly read "5:3" as 5, so other characters are turned
  // away first.
  for (char c : params)
    if (!(c >= '0' && c <= '9') && c != ';') {
      Violation(s, s.ansi);
      return;
    }
  std::vector<int> p = Numbers(params);
  // A missing parameter and a 0 both take the default: ESC[;5H goes to row 1, column 5, which is
  // 0,4 here.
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
      // Each repeat goes through PutGlyph and so wraps and scrolls like a written glyph. The glyph
      // is passed by value, so lastGlyph can be set again from it.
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
        Violation(s, "broken sequence " + PtyPrintable(data.substr(i, j + 1 - i)));
        // The offending byte is left out of the length, so the feed reads it afresh; it may be an
        // ESC that starts a new sequence.
        return j - i;
      }
    }
    // No final byte yet. Nothing has been applied, so the whole sequence can be scanned again with
    // the next feed.
    return 0;
  }
  if (second == '(' || second == ')') {
    if (i + 2 >= data.size()) return 0;
    char set = data[i + 2];
    if (set != 'B' && set != '0') Violation(s, "character set " + PtyPrintable(data.substr(i, 3)));
    (second == '(' ? s.g0LineDrawing : s.g1LineDrawing) = set == '0';
    return 3;
  }
  if (second == 'M') {  // reverse index: screen's cursor up
    MoveTo(s, s.y - 1, s.x);
    return 2;
  }
  if (second == 0x18) return 2;
  Violation(s, "sequence " + PtyPrintable(data.substr(i, 2)));
  return 2;
}

// A line feed keeps the column, so the start of a new line needs a carriage return too. All three
// cursor movements cancel a pending wrap, or the next glyph would go down one line more.
void Control(PtyScreen& s, unsigned char b) {
  switch (b) {
    case '\r': s.x = 0; s.wrapPending = false; break;
    case '\n': LineDown(s); s.wrapPending = false; break;
    case '\b': if (s.x > 0) --s.x; s.wrapPending = false; break;
    case 0x0E: s.shiftedOut = true; break;
    case 0x0F: s.shiftedOut = false; break;
    case 0x18: break;  // cancel
    default: Violation(s, "control byte " + PtyPrintable(std::string(1, static_cast<char>(b))));
  }
}

}  // namespace

std::string PtyPrintable(std::string_view seq) {
  std::string out;
  for (char c : seq) {
    // Plain char may be signed; without the cast 0xC5 could be printed as FFFFFFC5.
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

std::vector<int> ApplySgr(PtyCell& pen, const std::string& params) {
  // For ESC[m this holds a single -1, which is taken as 0 below and resets the pen.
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
      // Skips the 5 and the colour number: in 38;5;208 the 5 would otherwise be read as blink.
      i += 2;
    } else if ((n == 38 || n == 48) && i + 4 < p.size() && p[i + 1] == 2) {
      (n == 38 ? pen.fg : pen.bg) = DirectColour;
      // A direct colour is applied as DirectColour and reported as well, so 48;2;10;20;30 changes
      // the background and returns 48.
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

// Looks at one row at a time, so text that wraps onto the next row is not found.
bool PtyScreen::Contains(const std::string& text) const {
  for (int row = 1; row <= rows; ++row)
    if (Row(row).find(text) != std::string::npos) return true;
  return false;
}

// Keeps the top left part of the old content and fills new cells with default blanks. The cursor
// is moved last because MoveTo clamps it to the new size.
void PtyScreenResize(PtyScreen& s, int cols, int rows) {
  s.cells.resize(rows);
  for (auto& row : s.cells) row.resize(cols);
  s.cols = cols;
  s.rows = rows;
  MoveTo(s, s.y, s.x);
}

void PtyScreenFeed(PtyScreen& s, std::string_view bytes) {
  // A new PtyScreen has a size but no cells; the first feed makes them.
  if (static_cast<int>(s.cells.size()) != s.rows) PtyScreenResize(s, s.cols, s.rows);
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
      // Line drawing comes before the charset, so each byte is one character here, and one outside
      // the table, a space included, is a violation.
      PutGlyph(s, LineDrawingGlyph(s, view[i]));
      ++i;
    } else if (s.charset != PtyCharset::Utf8) {
      if (b >= 0x80 && s.charset == PtyCharset::Ascii)
        Violation(s, "a byte that is not 7-bit: " + PtyPrintable(view.substr(i, 1)));
      else if (b >= 0x80 && b < 0xA0)
        Violation(s, "a C1 control");
      else
        PutGlyph(s, b < 0x80 ? std::string(1, view[i]) : Latin2Glyph(b));
      ++i;
    } else {
      char32_t cp;
      int len = DecodeUtf8(view.substr(i), cp);
      // A length of 0 is taken as a character cut off by the end of the data, which waits in
      // pending.
      if (len == 0) break;
      if (len == 1 && b >= 0x80) {
        Violation(s, "a byte that is not UTF-8: " + PtyPrintable(view.substr(i, 1)));
      } else if (cp >= 0x80 && cp < 0xA0) {
        Violation(s, "a C1 control");
      } else {
        PutGlyph(s, std::string(view.substr(i, static_cast<size_t>(len))));
      }
      i += static_cast<size_t>(len);
    }
  }
  // Empty unless the loop stopped early at something incomplete.
  s.pending = std::string(view.substr(i));
}
