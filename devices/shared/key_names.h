// PC keyboard codes of the keys without a character code, from one table,
// and key names as the key scripts of quorvandel-sim spell them.
#pragma once

#include <string_view>

enum KeyModifier { ModNone = 0, ModShift = 1, ModCtrl = 2, ModAlt = 4 };

// Named keys. The character keys among them (Space, Enter, Esc, Backspace,
// Tab) give character codes; the others PC scan codes.
enum NamedKey {
  KeySpace, KeyEnter, KeyEsc, KeyBackspace, KeyTab,
  KeyUp, KeyDown, KeyLeft, KeyRight, KeyHome, KeyEnd, KeyPgUp, KeyPgDn, KeyIns, KeyDel,
  KeyF1, KeyF2, KeyF3, KeyF4, KeyF5, KeyF6, KeyF7, KeyF8, KeyF9, KeyF10, KeyF11, KeyF12,
  NamedKeyCount
};

// The key value (a character code, or KeyExtended + scan code) of a named
// key with modifiers; -1 when the PC keyboard has no code for it.
int NamedKeyValue(NamedKey key, int mods);

// The key value of a character key with modifiers: Ctrl with a letter gives
// 1-26, Alt with a letter or digit its scan code. -1 when there is none.
int CharKeyValue(char c, int mods);

// Parses a key name: a printable ASCII character other than space, a named
// key, either optionally prefixed with Shift-, Ctrl- or Alt-, or 0xNN.
// Returns the key value, or -1 when the name is not a key.
int KeyFromName(std::string_view name);

// The character code of the break key (Ctrl-C).
constexpr int BreakKeyCode = 3;
