/*
 * Converts between code page 852 and UTF-8 through one table of 256 glyphs. GlyphUtf8 indexes it
 * directly, while Cp852FromCodePoint searches the code points decoded from it. Cp852 walks a
 * string, decoding a sequence, looking up its code and advancing by the decoded length.
 */
#include "screen/cp852.h"

#include <array>

namespace {

const char* const GlyphTable[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 00
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 10
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",  // 20
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",  // 30
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",  // 40
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 50
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",  // 60
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",  // 70
    "Ç", "ü", "é", "â", "ä", "ů", "ć", "ç", "ł", "ë", "Ő", "ő", "î", "Ź", "Ä", "Ć",  // 80
    "É", "Ĺ", "ĺ", "ô", "ö", "Ľ", "ľ", "Ś", "ś", "Ö", "Ü", "Ť", "ť", "Ł", "×", "č",  // 90
    "á", "í", "ó", "ú", "Ą", "ą", "Ž", "ž", "Ę", "ę", "¬", "ź", "Č", "ş", "«", "»",  // A0
    "░", "▒", "▓", "│", "┤", "Á", "Â", "Ě", "Ş", "╣", "║", "╗", "╝", "Ż", "ż", "┐",  // B0
    "└", "┴", "┬", "├", "─", "┼", "Ă", "ă", "╚", "╔", "╩", "╦", "╠", "═", "╬", "¤",  // C0
    "đ", "Đ", "Ď", "Ë", "ď", "Ň", "Í", "Î", "ě", "┘", "┌", "█", "▄", "Ţ", "Ů", "▀",  // D0
    "Ó", "ß", "Ô", "Ń", "ń", "ň", "Š", "š", "Ŕ", "Ú", "ŕ", "Ű", "ý", "Ý", "ţ", "´",  // E0
    "‐", "˝", "˛", "ˇ", "˘", "§", "÷", "¸", "°", "¨", "˙", "ű", "Ř", "ř", "■", "\u00A0",  // F0
};

// Code point of each glyph, filled on first use.
struct Reverse {
  std::array<char32_t, 256> cp{};
  Reverse() {
    for (int code = 0; code < 256; ++code) DecodeUtf8(GlyphTable[code], cp[code]);
  }
};

// The static is built at the first call, which plain ASCII never reaches because
// Cp852FromCodePoint returns earlier for it.
const Reverse& ReverseTable() {
  static const Reverse table;
  return table;
}

}  // namespace

std::string_view GlyphUtf8(unsigned char code) { return GlyphTable[code]; }

int Cp852FromCodePoint(char32_t cp) {
  if (cp < 32 || cp == 127) return static_cast<int>(cp);
  if (cp < 127) return static_cast<int>(cp);
  if (cp == 0xAD) return 0xF0;  // soft hyphen, shown as a hyphen
  const auto& table = ReverseTable();
  // Starting at 128 makes ☺ (code 1) give -1 instead of a control code, and § (0x15 and 0xF5) give
  // 0xF5.
  for (int code = 128; code < 256; ++code)
    if (table.cp[code] == cp) return code;
  return -1;
}

int DecodeUtf8(std::string_view s, char32_t& cp) {
  if (s.empty()) return 0;
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // 0x80-0xBF cannot lead a sequence, 0xC0 and 0xC1 would lead only overlong forms, and 0xF5
  // upwards would exceed 0x10FFFF.
  if (b0 < 0xC2 || b0 >= 0xF5) {
    cp = 0xFFFD;
    return 1;
  }
  int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for length 2, 3 or 4. For í,
  // C3 AD gives 3 << 6 | 0x2D = 0xED.
  char32_t v = b0 & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    if (i >= static_cast<int>(s.size())) return 0;
    auto b = static_cast<unsigned char>(s[i]);
    // Only the lead byte is consumed, so decoding resumes at this one: C3 41 gives 0xFFFD, then A.
    if ((b & 0xC0) != 0x80) {
      cp = 0xFFFD;
      return 1;
    }
    v = (v << 6) | (b & 0x3F);
  }
  static constexpr char32_t MinCodePoint[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms and surrogates are invalid too: E0 80 AF would give 0x2F, below the 0x800 that
  // three bytes must reach.
  if (v < MinCodePoint[len] || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) {
    cp = 0xFFFD;
    return 1;
  }
  cp = v;
  return len;
}

std::string Cp852(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    char32_t cp;
    int len = DecodeUtf8(utf8, cp);
    if (len == 0) len = static_cast<int>(utf8.size());
    int code = Cp852FromCodePoint(cp);
    out.push_back(code < 0 ? '?' : static_cast<char>(code));
    utf8.remove_prefix(len);
  }
  return out;
}
