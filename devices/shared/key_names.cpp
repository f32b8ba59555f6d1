/*
 * Turns a key and its modifiers into the single number the console takes, and a key's spelling
 * into that same number. NamedKeyValue looks it up in a table with a column per modifier, while
 * CharKeyValue works it out from the character. KeyFromName strips the modifier prefixes and hands
 * the rest to one of these two, which the terminal's decoder calls as well, so a scripted key and
 * a typed one get the same code.
 */
#include "devices/shared/key_names.h"

#include <cctype>
#include <string>

#include "devices/device.h"

namespace {

struct KeyRow {
  const char* name;
  // Plain, Shift, Ctrl, Alt: a character code (below 256), KeyExtended +
  // scan code, or -1.
  int plain, shift, ctrl, alt;
};

// Scan + n: the key without a character code whose scan code is n.
constexpr int Scan = KeyExtended;

// The enumerators of NamedKey index this table, so its rows must stay in the order of that enum.
const KeyRow Keys[NamedKeyCount] = {
    {"Space", 32, 32, Scan + 3, 32},
    {"Enter", 13, 13, 10, Scan + 28},
    {"Esc", 27, 27, 27, Scan + 1},
    {"Backspace", 8, 8, 127, Scan + 14},
    {"Tab", 9, Scan + 15, Scan + 148, Scan + 165},
    {"Up", Scan + 72, Scan + 72, Scan + 141, Scan + 152},
    {"Down", Scan + 80, Scan + 80, Scan + 145, Scan + 160},
    {"Left", Scan + 75, Scan + 75, Scan + 115, Scan + 155},
    {"Right", Scan + 77, Scan + 77, Scan + 116, Scan + 157},
    {"Home", Scan + 71, Scan + 71, Scan + 119, Scan + 151},
    {"End", Scan + 79, Scan + 79, Scan + 117, Scan + 159},
    {"PgUp", Scan + 73, Scan + 73, Scan + 132, Scan + 153},
    {"PgDn", Scan + 81, Scan + 81, Scan + 118, Scan + 161},
    {"Ins", Scan + 82, Scan + 82, Scan + 146, Scan + 162},
    {"Del", Scan + 83, Scan + 83, Scan + 147, Scan + 163},
    {"F1", Scan + 59, Scan + 84, Scan + 94, Scan + 104},
    {"F2", Scan + 60, Scan + 85, Scan + 95, Scan + 105},
    {"F3", Scan + 61, Scan + 86, Scan + 96, Scan + 106},
    {"F4", Scan + 62, Scan + 87, Scan + 97, Scan + 107},
    {"F5", Scan + 63, Scan + 88, Scan + 98, Scan + 108},
    {"F6", Scan + 64, Scan + 89, Scan + 99, Scan + 109},
    {"F7", Scan + 65, Scan + 90, Scan + 100, Scan + 110},
    {"F8", Scan + 66, Scan + 91, Scan + 101, Scan + 111},
    {"F9", Scan + 67, Scan + 92, Scan + 102, Scan + 112},
    {"F10", Scan + 68, Scan + 93, Scan + 103, Scan + 113},
    {"F11", Scan + 133, Scan + 135, Scan + 137, Scan + 139},
    {"F12", Scan + 134, Scan + 136, Scan + 138, Scan + 140},
};

// Scan codes of the letter keys A-Z and of the digit row for Alt.
const int LetterScanCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

}  // namespace

int NamedKeyValue(NamedKey key, int mods) {
  // With several modifiers one wins, Alt before Ctrl before Shift: Ctrl-Shift-F1 takes the ctrl
  // column, Scan + 94.
  const KeyRow& row = Keys[key];
  if (mods & ModAlt) return row.alt;
  if (mods & ModCtrl) return row.ctrl;
  if (mods & ModShift) return row.shift;
  return row.plain;
}

int CharKeyValue(char c, int mods) {
  // std::isalpha and std::toupper are undefined for a negative char, hence the unsigned value.
  auto u = static_cast<unsigned char>(c);
  if (mods & ModAlt) {
    if (std::isalpha(u)) return Scan + LetterScanCodes[std::toupper(u) - 'A'];
    // The digit row runs 1 to 9, then 0: Alt-1 is Scan + 120, Alt-9 Scan + 128, and Alt-0 follows
    // with Scan + 129.
    if (c >= '1' && c <= '9') return Scan + 120 + (c - '1');
    if (c == '0') return Scan + 129;
    if (c == '-') return Scan + 130;
    if (c == '=') return Scan + 131;
    return -1;
  }
  if (mods & ModCtrl) {
    // Both cases give the same code: Ctrl with c or C is 3, which is BreakKeyCode.
    if (std::isalpha(u)) return std::toupper(u) - 'A' + 1;
    switch (c) {
      case '[': return 27;
      case '\\': return 28;
      case ']': return 29;
      case '^': case '6': return 30;
      case '_': case '-': return 31;
      case '2': case '@': return Scan + 3;
    }
    return -1;
  }
  if (mods & ModShift) return std::isalpha(u) ? std::toupper(u) : u;
  return u;
}

int KeyFromName(std::string_view name) {
  // Tried once, before any prefix is stripped: 0x1B gives 27, but Ctrl-0x1B is no key. 0x00 is
  // refused.
  if (name.size() == 4 && name.substr(0, 2) == "0x") {
    auto hex = [](char h) {
      if (h >= '0' && h <= '9') return h - '0';
      if (h >= 'a' && h <= 'f') return h - 'a' + 10;
      if (h >= 'A' && h <= 'F') return h - 'A' + 10;
      return -1;
    };
    int hi = hex(name[2]), lo = hex(name[3]);
    if (hi < 0 || lo < 0 || hi * 16 + lo == 0) return -1;
    return hi * 16 + lo;
  }
  int mods = ModNone;
  for (;;) {
    // The size tests leave at least one character after a prefix, so Ctrl-- is Ctrl with the minus
    // key. Prefixes combine in any order.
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
    if (name == Keys[k].name) return NamedKeyValue(static_cast<NamedKey>(k), mods);
  return -1;
}
