// What the checker sees of the quiz's own reading: every byte the reading
// layer moves past (through TextFile::watch), and the console model that
// ShowQuestion writes into. Nothing here reads the file by itself.
#pragma once

#include <string_view>

#include "screen/console.h"
#include "screen/cp852.h"

namespace check {

// One ShowQuestion call as seen byte by byte. Line numbers count CR LF, a
// bare CR and a bare LF each as one line end, as an editor shows the file.
struct Call {
  long startLine = 0;
  long chars = 0;            // bytes read before the answer letter, '%' included
  bool percentSeen = false;  // the '%' that ends the question has been read
  bool answerRead = false;   // a byte was read as the answer letter
  Char answer = 0;
  long percentLine = 0;
  long firstTextLine = 0;    // line of the first byte written to the screen
  bool textAfter = false;    // more than blanks after the answer letter
  bool skippedAfter = false; // SkipLine has passed a byte after the answer letter
  bool swallowed = false;    // a CR answer letter made SkipLine pass a further line
  long controlLine = 0;      // first control character shown as a glyph
  Char control = 0;
  long controlLines = 0;     // lines of this call holding such characters
  long lastControlLine = 0;
  long utf8Line = 0;         // the file's first UTF-8 look-alike, if met here
  Char utf8[4] = {};
  int utf8Length = 0;
  long bareLfLine = 0;       // the file's first bare LF, if met here
};

inline Call Cur;
inline long Line = 1;            // line of the next unread byte
inline bool PrevCR = false;
inline bool LastWasLineEnd = false;
inline long long Consumed = 0;   // bytes moved past
inline bool Utf8Met = false, BareLfMet = false;

// Probing after the end of the data: a byte read is only noted.
inline bool Probing = false;
inline bool ProbeGot = false;

// A UTF-8 sequence in the making.
inline Char Pending[4];
inline int PendingLength = 0, PendingNeed = 0;
inline long PendingLine = 0;

// Scrolls of the window, seen through a stamp on its top-left cell: while
// the cursor is on the bottom row nothing writes the top row, so a stamp
// still there at the next look means no scroll; a stamp gone means the rows
// moved up. ShowQuestion writes at most one line feed between two bytes read
// in a question, so one look per byte counts every scroll.
inline long Scrolls = 0;
inline bool Stamped = false;
inline Cell StampSaved;
constexpr Cell Stamp = {0, 0xFF};  // an attribute the question area never holds

inline Cell& Corner() { return Screen[Window.y1 - 1][Window.x1 - 1]; }

inline void LookForScroll() {
  if (Stamped) {
    Cell& c = Corner();
    if (c.ch == Stamp.ch && c.attr == Stamp.attr)
      c = StampSaved;
    else
      ++Scrolls;
    Stamped = false;
  }
  if (CursorY == Window.y2) {
    StampSaved = Corner();
    Corner() = Stamp;
    Stamped = true;
  }
}

inline void EndScrollWatch() {
  LookForScroll();
  if (Stamped) Corner() = StampSaved;
  Stamped = false;
}

// Whether a complete, valid UTF-8 sequence is likely meant as UTF-8 rather
// than as code page 852 text: a two-byte one must stand for a character the
// quiz can show (Czech letters, most of all), a three-byte one for
// punctuation, symbols, box drawing or the byte order mark; any four-byte one.
inline bool LooksLikeUtf8(const Char* bytes, int length, char32_t& cp) {
  std::string_view s(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  if (DecodeUtf8(s, cp) != length) return false;
  if (length == 2) return Cp852FromCodePoint(cp) >= 128;
  if (length == 3) return (cp >= 0x2000 && cp < 0x2C00) || cp == 0xFEFF;
  return true;
}

inline void WatchUtf8(Char c, long line) {
  if (PendingNeed > 0) {
    if ((c & 0xC0) == 0x80) {
      Pending[PendingLength++] = c;
      if (PendingLength < PendingNeed) return;
      char32_t cp;
      if (LooksLikeUtf8(Pending, PendingLength, cp)) {
        if (!Utf8Met) {
          Utf8Met = true;
          Cur.utf8Line = PendingLine;
          Cur.utf8Length = PendingLength;
          for (int i = 0; i < PendingLength; ++i) Cur.utf8[i] = Pending[i];
        }
      }
      PendingNeed = 0;
      return;
    }
    PendingNeed = 0;
  }
  if (c >= 0xC2 && c <= 0xF4) {
    Pending[0] = c;
    PendingLength = 1;
    PendingNeed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    PendingLine = line;
  }
}

// Codes that the console shows as glyphs although they are control codes;
// 7, 8 and 10 act instead, 13 and 26 never reach the screen.
inline bool ShowsAsGlyph(Char c) {
  return (c < ' ' && c != Bell && c != Backspace && c != LF && c != CR) || c == 127;
}

// Any byte, in full.
[[gnu::noinline]] inline void WatchByte(Char c, bool skipped) {
  if (Probing) {
    ProbeGot = true;
    return;
  }
  LookForScroll();
  ++Consumed;
  const long line = Line;
  const bool bareLf = c == LF && !PrevCR;
  if (c == CR || bareLf) ++Line;
  LastWasLineEnd = c == CR || c == LF;
  PrevCR = c == CR;
  if (bareLf && !BareLfMet) {
    BareLfMet = true;
    Cur.bareLfLine = line;
  }
  WatchUtf8(c, line);

  if (skipped) {
    if (!Cur.answerRead) return;  // the line end of a question line
    if (Cur.answer == CR) {
      // SkipLine passes the LF of that line end, then the whole next line.
      if (Cur.skippedAfter || c != LF) Cur.swallowed = true;
    } else if (c != CR && c != LF && c != ' ' && c != '\t') {
      Cur.textAfter = true;
    }
    Cur.skippedAfter = true;
    return;
  }
  if (Cur.percentSeen) {
    Cur.answerRead = true;
    Cur.answer = c;
    return;
  }
  ++Cur.chars;
  if (c == '%') {
    Cur.percentSeen = true;
    Cur.percentLine = line;
    return;
  }
  if (Cur.firstTextLine == 0) Cur.firstTextLine = line;
  if (ShowsAsGlyph(c)) {
    if (Cur.controlLine == 0) {
      Cur.controlLine = line;
      Cur.control = c;
    }
    if (line != Cur.lastControlLine) {
      ++Cur.controlLines;
      Cur.lastControlLine = line;
    }
  }
}

// The reading layer's watch: called for every byte ReadChar or SkipLine
// moves past, before ShowQuestion writes it. Most bytes are printable
// question text read away from the area's bottom row; they take the short
// way, which does what WatchByte would do with them.
inline void Watch(Char c, bool skipped) {
  if (c >= ' ' && c < 127 && c != '%' && !skipped && !Cur.percentSeen && Cur.firstTextLine != 0 &&
      PendingNeed == 0 && !Stamped && CursorY != Window.y2 && !Probing) {
    ++Consumed;
    LastWasLineEnd = PrevCR = false;
    ++Cur.chars;
    return;
  }
  WatchByte(c, skipped);
}

}  // namespace check
