// The bytes each code page 852 glyph goes out as, in the character set of
// the locale and with the terminal's line-drawing set: UTF-8 where the
// locale's codeset is UTF-8, otherwise the codeset's own character, a
// line-drawing character, or a close ASCII stand-in.
#pragma once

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
