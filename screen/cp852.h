// Code page 852 glyphs as UTF-8, and the way back.
#pragma once

#include <string>
#include <string_view>

// The glyph shown for a code: 0-31 and 127 as the classic PC symbols, 0 as a
// blank, 128-255 as code page 852.
std::string_view GlyphUtf8(unsigned char code);

// The code page 852 code of a Unicode code point, or -1 when it has none.
// Control characters (below 32, and 127) map to themselves.
int Cp852FromCodePoint(char32_t cp);

// Decodes one UTF-8 sequence at s; returns its length (0 when s is empty or
// the sequence is incomplete, 1 for an invalid byte with cp = 0xFFFD).
int DecodeUtf8(std::string_view s, char32_t& cp);

// Program texts are written in UTF-8 in the source; the console takes code
// page 852. Characters that code page 852 lacks become '?'.
std::string Cp852(std::string_view utf8);
