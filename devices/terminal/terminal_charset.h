// The bytes each code page 852 glyph goes out as, in the character set of
// the locale and with the terminal's line-drawing set: UTF-8 where the
// locale's codeset is UTF-8, otherwise the codeset's own character, a
// line-drawing character, or a close ASCII stand-in. Typed bytes come in
// that charset too, and go to the key decoder as UTF-8.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

struct OutGlyph {
  std::string bytes;
  bool lineDrawing = false;  // written in the terminal's alternate set
};

// Fills glyphs for the environment's locale (LC_ALL, LC_CTYPE, LANG); the
// program's own locale is left as it is. acsc is the terminal's map of
// line-drawing characters (terminfo's acsc), empty when it has none or no
// way to switch to them.
void MakeGlyphs(std::string_view acsc, OutGlyph (&glyphs)[256]);

// The conversion of typed bytes from the locale's charset to UTF-8.
struct KeyCharset {
  iconv_t convert = reinterpret_cast<iconv_t>(-1);  // none: the bytes are UTF-8 already
  std::string pending;  // the start of a character still incomplete
};

// Opens the conversion for the environment's locale; under a UTF-8 locale
// (or one iconv does not know) there is none.
void OpenKeyCharset(KeyCharset& charset);

// Appends bytes to out in UTF-8. A character cut off at the end waits for
// the rest; bytes that are no character of the charset are dropped.
void KeyBytesToUtf8(KeyCharset& charset, std::string_view bytes, std::string& out);
