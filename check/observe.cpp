#include "check/observe.h"

#include <string_view>

namespace check {

namespace {

constexpr Cell Stamp = {0, 0xFF};  // an attribute the question area never holds

Observer* Watched = nullptr;

Cell& Corner() { return Screen[Window.y1 - 1][Window.x1 - 1]; }

void LookForScroll(Observer& o) {
  if (o.stamped) {
    Cell& c = Corner();
    if (c.ch == Stamp.ch && c.attr == Stamp.attr)
      c = o.stampSaved;
    else
      ++o.scrolls;
    o.stamped = false;
  }
  if (CursorY == Window.y2) {
    o.stampSaved = Corner();
    Corner() = Stamp;
    o.stamped = true;
  }
}

// Whether a complete, valid UTF-8 sequence is likely meant as UTF-8 rather
// than as code page 852 text: a two-byte one must stand for a character the
// quiz can show (Czech letters, most of all), a three-byte one for
// punctuation, symbols, box drawing or the byte order mark; any four-byte one.
bool LooksLikeUtf8(const Char* bytes, int length, char32_t& cp) {
  std::string_view s(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  if (DecodeUtf8(s, cp) != length) return false;
  if (length == 2) return Cp852FromCodePoint(cp) >= 128;
  if (length == 3) return (cp >= 0x2000 && cp < 0x2C00) || cp == 0xFEFF;
  return true;
}

void WatchUtf8(Observer& o, Char c, long line) {
  if (o.pendingNeed > 0) {
    if ((c & 0xC0) == 0x80) {
      o.pending[o.pendingLength++] = c;
      if (o.pendingLength < o.pendingNeed) return;
      char32_t cp;
      if (LooksLikeUtf8(o.pending, o.pendingLength, cp)) {
        if (!o.utf8Met) {
          o.utf8Met = true;
          o.cur.utf8Line = o.pendingLine;
          o.cur.utf8Length = o.pendingLength;
          for (int i = 0; i < o.pendingLength; ++i) o.cur.utf8[i] = o.pending[i];
        }
      }
      o.pendingNeed = 0;
      return;
    }
    o.pendingNeed = 0;
  }
  if (c >= 0xC2 && c <= 0xF4) {
    o.pending[0] = c;
    o.pendingLength = 1;
    o.pendingNeed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    o.pendingLine = line;
  }
}

// Codes that the console shows as glyphs although they are control codes;
// 7, 8 and 10 act instead, 13 and 26 never reach the screen.
bool ShowsAsGlyph(Char c) { return (c < ' ' && c != Bell && c != Backspace && c != LF && c != CR) || c == 127; }

// Any byte, in full.
[[gnu::noinline]] void WatchByte(Observer& o, Char c, bool skipped) {
  if (o.probing) {
    o.probeGot = true;
    return;
  }
  LookForScroll(o);
  ++o.consumed;
  Call& cur = o.cur;
  const long line = o.line;
  const bool bareLf = c == LF && !o.prevCR;
  if (c == CR || bareLf) ++o.line;
  o.lastWasLineEnd = c == CR || c == LF;
  o.prevCR = c == CR;
  if (bareLf && !o.bareLfMet) {
    o.bareLfMet = true;
    cur.bareLfLine = line;
  }
  WatchUtf8(o, c, line);

  if (skipped) {
    if (!cur.answerRead) return;  // the line end of a question line
    if (cur.answer == CR) {
      // SkipLine passes the LF of that line end, then the whole next line.
      if (cur.skippedAfter || c != LF) cur.swallowed = true;
    } else if (c != CR && c != LF && c != ' ' && c != '\t') {
      cur.textAfter = true;
    }
    cur.skippedAfter = true;
    return;
  }
  if (cur.percentSeen) {
    cur.answerRead = true;
    cur.answer = c;
    return;
  }
  ++cur.chars;
  if (c == '%') {
    cur.percentSeen = true;
    cur.percentLine = line;
    return;
  }
  if (cur.firstTextLine == 0) cur.firstTextLine = line;
  if (ShowsAsGlyph(c)) {
    if (cur.controlLine == 0) {
      cur.controlLine = line;
      cur.control = c;
    }
    if (line != cur.lastControlLine) {
      ++cur.controlLines;
      cur.lastControlLine = line;
    }
  }
}

}  // namespace

void WatchWith(Observer& o) { Watched = &o; }

// Called for every byte ReadChar or SkipLine moves past, before
// ShowQuestion writes it. Most bytes are printable question text read away
// from the area's bottom row; they take the short way, which does what
// WatchByte would do with them.
void Watch(Char c, bool skipped) {
  Observer& o = *Watched;
  if (c >= ' ' && c < 127 && c != '%' && !skipped && !o.cur.percentSeen && o.cur.firstTextLine != 0 &&
      o.pendingNeed == 0 && !o.stamped && CursorY != Window.y2 && !o.probing) {
    ++o.consumed;
    o.lastWasLineEnd = o.prevCR = false;
    ++o.cur.chars;
    return;
  }
  WatchByte(o, c, skipped);
}

void EndScrollWatch(Observer& o) {
  LookForScroll(o);
  if (o.stamped) Corner() = o.stampSaved;
  o.stamped = false;
}

}  // namespace check
