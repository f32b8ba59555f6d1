// What the checker sees of the quiz's own reading: every byte the reading
// layer moves past (through TextFile::watch), and the console model that
// ShowQuestion writes into. Nothing here reads the file by itself.
#pragma once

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

// Everything seen of one reading of the file.
struct Observer {
  Call cur;
  long line = 1;  // line of the next unread byte
  bool prevCR = false;
  bool lastWasLineEnd = false;
  long long consumed = 0;  // bytes moved past
  bool utf8Met = false, bareLfMet = false;

  // Probing after the end of the data: a byte read is only noted.
  bool probing = false;
  bool probeGot = false;

  // A UTF-8 sequence in the making.
  Char pending[4] = {};
  int pendingLength = 0, pendingNeed = 0;
  long pendingLine = 0;

  // Scrolls of the window, seen through a stamp on its top-left cell: while
  // the cursor is on the bottom row nothing writes the top row, so a stamp
  // still there at the next look means no scroll; a stamp gone means the
  // rows moved up. ShowQuestion writes at most one line feed between two
  // bytes read in a question, so one look per byte counts every scroll.
  long scrolls = 0;
  bool stamped = false;
  Cell stampSaved = {};
};

// The reading layer's watch (TextFile::watch) reports to the observer named
// here: the watch has no argument to carry it.
void WatchWith(Observer& o);
void Watch(Char c, bool skipped);

// Looks once more for a scroll and takes the stamp away.
void EndScrollWatch(Observer& o);

}  // namespace check
