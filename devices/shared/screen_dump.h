// The console model as text: the dump format of quorvandel-sim, which the
// web page's dump() gives too.
#pragma once

#include <cstdint>
#include <string>

// A "screen MS" line, the 25 rows of glyphs between bars, "attr", 25 rows
// of hex attributes, and the cursor, window and TextAttr line.
std::string ScreenDump(uint64_t ms);
