// The question file "Data.txt" and its reading layer: forward only, through
// a 128-byte read-ahead buffer; CR LF or a bare CR ends a line, Ctrl-Z or
// the physical end ends the data.
#pragma once

#include <string>

#include "screen/console.h"

constexpr int ReadAheadBytes = 128;

struct TextFile {
  std::string name;
  int fd = -1;  // -1 while closed
  unsigned char buffer[ReadAheadBytes];
  int bufferPos = 0;  // next unread byte of buffer
  int bufferEnd = 0;  // bytes held in buffer
  // Set only by tools that watch the reading (the quiz leaves it null):
  // called with every byte that ReadChar (skipped false) or SkipLine
  // (skipped true) moves past, in file order.
  void (*watch)(Char c, bool skipped) = nullptr;
};

extern TextFile QuestionFile;

// Binds the handle to a file name; nothing is opened.
void AssignFile(TextFile& f, std::string name);
// Closes the file if open, then opens it read-only at its first byte.
void OpenForReading(TextFile& f);
bool AtEndOfFile(TextFile& f);
void SkipLine(TextFile& f);
void CloseFile(TextFile& f);

// Refills the buffer once it is used up; false at the physical end.
bool FillBuffer(TextFile& f);

// The per-character calls, inline: a call leaves this header only when
// the buffer must be refilled.
inline bool AtEndOfLine(TextFile& f) {
  if (f.bufferPos >= f.bufferEnd && !FillBuffer(f)) return true;
  Char c = f.buffer[f.bufferPos];
  return c == CR || c == CtrlZ;
}

inline Char ReadChar(TextFile& f) {
  if (f.bufferPos >= f.bufferEnd && !FillBuffer(f)) return CtrlZ;
  Char c = f.buffer[f.bufferPos++];
  if (f.watch) f.watch(c, false);
  return c;
}
