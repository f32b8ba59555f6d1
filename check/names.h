// How the checker names bytes of the file in its UTF-8 output: nothing of
// the file is written raw, every byte goes out as its code page 852 glyph
// or as a name.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>

#include "screen/console.h"
#include "screen/cp852.h"

namespace check {

// A control code by its usual name.
inline std::string ControlName(Char c) {
  switch (c) {
    case 0: return "NUL";
    case 9: return "tab";
    case LF: return "LF";
    case 11: return "vertical tab";
    case 12: return "form feed";
    case CR: return "CR";
    case CtrlZ: return "Ctrl-Z";
    case Esc: return "Esc";
    case 127: return "DEL";
  }
  return std::string("Ctrl-") + static_cast<char>('@' + c);
}

// A byte as an answer letter is named: "A" in quotes, or a name for a byte
// without a visible glyph.
inline std::string LetterName(Char c) {
  if (c == ' ') return "space";
  if (c < 32 || c == 127) return ControlName(c);
  if (c == 255) return "no-break space";
  std::string s = "\"";
  s += GlyphUtf8(c);
  return s + "\"";
}

// A byte's code and, for a control code, its name: "9 (tab)".
inline std::string CodeName(Char c) { return std::to_string(c) + " (" + ControlName(c) + ")"; }

inline std::string Glyphs(const Char* bytes, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += GlyphUtf8(bytes[i]);
  return s;
}

inline std::string Hex(const Char* bytes, int n) {
  std::string s;
  char h[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(h, sizeof h, i ? " %02X" : "%02X", bytes[i]);
    s += h;
  }
  return s;
}

// A file name as a shell command takes it.
inline std::string ShellWord(const std::string& name) {
  bool plain = !name.empty();
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '/'))
      plain = false;
  if (plain) return name;
  std::string s = "'";
  for (char c : name) {
    if (c == '\'')
      s += "'\\''";
    else
      s += c;
  }
  return s + "'";
}

// Milliseconds as seconds with three decimals: 6464 -> "6.464".
inline std::string Seconds(long ms) {
  char s[32];
  std::snprintf(s, sizeof s, "%ld.%03ld", ms / 1000, ms % 1000);
  return s;
}

}  // namespace check
