// The terminal's key decoder: raw input bytes in, key values out. Pure: no
// clock and no I/O, so the device feeds it and tells it when time is up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// How long an ESC waits for the rest of a sequence before it counts as Esc.
constexpr int KeyEscDelayMs = 25;

struct KeyDecoder {
  std::string pending;  // the start of a sequence or character still incomplete
  int skipping = 0;     // inside an overlong control sequence or a control string
};

// Decodes bytes and appends their key values to keys: a character code
// 1-255 in code page 852 (byte 3 gives BreakKeyCode), or KeyExtended + the
// PC scan code. Characters that code page 852 lacks and unknown sequences
// give nothing.
void DecodeKeys(KeyDecoder& decoder, std::string_view bytes, std::vector<int>& keys);

// True while bytes wait for the rest of their sequence.
bool KeysPending(const KeyDecoder& decoder);

// Nothing has followed for KeyEscDelayMs: a lone ESC is Esc, ESC ESC is
// Alt-Esc, ESC O is Alt-O, anything else incomplete is dropped.
void KeysTimedOut(KeyDecoder& decoder, std::vector<int>& keys);
