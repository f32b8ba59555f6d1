/*
 * Turns a key written as text, such as "Ctrl-Left", into a key value: a character code below 256,
 * KeyExtended + a scan code, or -1 when there is none. KeyFromName takes 0xNN as a code outright;
 * otherwise it gathers the modifier prefixes into a bit set and passes the rest to CharKeyValue,
 * for a single character, or to NamedKeyValue, for a name in the table.
 */
#include "platform/keynames.h"

#include <cctype>
#include <string>

#include "platform/device.h"

namespace {

struct KeyRow {
  const char* name;
  // Plain, Shift, Ctrl, Alt: a character code (below 256), KeyExtended +
  // scan code, or -1.
  int plain, shift, ctrl, alt;
};

constexpr int X = KeyExtended;

// Indexed by NamedKey, so the rows must stand in the order of that enum; KeyFromName also casts a
// row's index back to NamedKey.
const KeyRow kKeys[NamedKeyCount] = {
    {"Space", 32, 32, X + 3, 32},
    {"Enter", 13, 13, 10, X + 28},
    {"Esc", 27, 27, 27, X + 1},
    {"Backspace", 8, 8, 127, X + 14},
    {"Tab", 9, X + 15, X + 148, X + 165},
    {"Up", X + 72, X + 72, X + 141, X + 152},
    {"Down", X + 80, X + 80, X + 145, X + 160},
    {"Left", X + 75, X + 75, X + 115, X + 155},
    {"Right", X + 77, X + 77, X + 116, X + 157},
    {"Home", X + 71, X + 71, X + 119, X + 151},
    {"End", X + 79, X + 79, X + 117, X + 159},
    {"PgUp", X + 73, X + 73, X + 132, X + 153},
    {"PgDn", X + 81, X + 81, X + 118, X + 161},
    {"Ins", X + 82, X + 82, X + 146, X + 162},
    {"Del", X + 83, X + 83, X + 147, X + 163},
    {"F1", X + 59, X + 84, X + 94, X + 104},
    {"F2", X + 60, X + 85, X + 95, X + 105},
    {"F3", X + 61, X + 86, X + 96, X + 106},
    {"F4", X + 62, X + 87, X + 97, X + 107},
    {"F5", X + 63, X + 88, X + 98, X + 108},
    {"F6", X + 64, X + 89, X + 99, X + 109},
    {"F7", X + 65, X + 90, X + 100, X + 110},
    {"F8", X + 66, X + 91, X + 101, X + 111},
    {"F9", X + 67, X + 92, X + 102, X + 112},
    {"F10", X + 68, X + 93, X + 103, X + 113},
    {"F11", X + 133, X + 135, X + 137, X + 139},
    {"F12", X + 134, X + 136, X + 138, X + 140},
};

// Scan codes of the letter keys A-Z and of the digit row for Alt.
const int kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

}  // namespace

int NamedKeyValue(NamedKey key, int mods) {
  const KeyRow& row = kKeys[key];
  // One modifier decides: Alt wins over Ctrl, and Ctrl over Shift, so Ctrl-Shift-Tab gives X +
  // 148.
  if (mods & ModAlt) return row.alt;
  if (mods & ModCtrl) return row.ctrl;
  if (mods & ModShift) return row.shift;
  return row.plain;
}

int CharKeyValue(char c, int mods) {
  auto u = static_cast<unsigned char>(c);
  if (mods & ModAlt) {
    if (std::isalpha(u)) return X + kLetterScan[std::toupper(u) - 'A'];
    // The digits 1 to 9 run from X + 120 to X + 128, and 0 follows 9 as on the keyboard.
    if (c >= '1' && c <= '9') return X + 120 + (c - '1');
    if (c == '0') return X + 129;
    if (c == '-') return X + 130;
    if (c == '=') return X + 131;
    return -1;
  }
  if (mods & ModCtrl) {
    // Upper and lower case give the same code: c and C are both 3.
    if (std::isalpha(u)) return std::toupper(u) - 'A' + 1;
    switch (c) {
      case '[': return 27;
      case '\\': return 28;
      case ']': return 29;
      case '^': case '6': return 30;
      case '_': case '-': return 31;
      case '2': case '@': return X + 3;
    }
    return -1;
  }
  // Only letters change: Shift-1 stays '1', since the shifted sign depends on the keyboard layout.
  if (mods & ModShift) return std::isalpha(u) ? std::toupper(u) : u;
  return u;
}

int KeyFromName(std::string_view name) {
  if (name.size() == 4 && name.substr(0, 2) == "0x") {
    auto hex = [](char h) {
      if (h >= '0' && h <= '9') return h - '0';
      if (h >= 'a' && h <= 'f') return h - 'a' + 10;
      if (h >= 'A' && h <= 'F') return h - 'A' + 10;
      return -1;
    };
    int hi = hex(name[2]), lo = hex(name[3]);
    // Zero is refused along with bad digits; 0x1B gives 1 * 16 + 11 = 27.
    if (hi < 0 || lo < 0 || hi * 16 + lo == 0) return -1;
    return hi * 16 + lo;
  }
  int mods = ModNone;
  for (;;) {
    // The size must exceed the prefix, so something is left to name the key: "Ctrl--" is Ctrl with
    // '-', while a bare "Ctrl-" ends as -1.
    if (name.size() > 6 && name.substr(0, 6) == "Shift-") {
      mods |= ModShift;
      name.remove_prefix(6);
    } else if (name.size() > 5 && name.substr(0, 5) == "Ctrl-") {
      mods |= ModCtrl;
      name.remove_prefix(5);
    } else if (name.size() > 4 && name.substr(0, 4) == "Alt-") {
      mods |= ModAlt;
      name.remove_prefix(4);
    } else {
      break;
    }
  }
  if (name.size() == 1 && name[0] > 32 && name[0] < 127) return CharKeyValue(name[0], mods);
  for (int k = 0; k < NamedKeyCount; ++k)
    if (name == kKeys[k].name) return NamedKeyValue(static_cast<NamedKey>(k), mods);
  return -1;
}
