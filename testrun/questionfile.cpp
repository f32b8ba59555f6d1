#include "testrun/questionfile.h"

#include "devices/files.h"
#include "screen/run_error.h"

TextFile QuestionFile;

namespace {

// The line ends and Ctrl-Z are those of screen/codes.h.

// Makes sure the buffer holds an unread byte unless the file is exhausted;
// returns false at the physical end of the file.
bool Fill(TextFile& f) { return f.bufferPos < f.bufferEnd || FillBuffer(f); }

}  // namespace

bool FillBuffer(TextFile& f) {
  if (f.fd < 0) RunError(ErrorFileNotOpen);
  int error;
  long n = FileRead(f.fd, f.buffer, sizeof f.buffer, error);
  if (n < 0) RunError(error);
  f.bufferPos = 0;
  f.bufferEnd = static_cast<int>(n);
  return n > 0;
}

void AssignFile(TextFile& f, std::string name) {
  f.name = std::move(name);
  f.fd = -1;
  f.bufferPos = f.bufferEnd = 0;
}

void OpenForReading(TextFile& f) {
  if (f.fd >= 0) CloseFile(f);
  int error;
  int fd = FileOpenRead(f.name.c_str(), error);
  if (fd < 0) RunError(error);
  f.fd = fd;
  f.bufferPos = f.bufferEnd = 0;
  // The first block is read at once, so that a file that opens but cannot
  // be read (a directory) fails here, before the test screen is drawn.
  Fill(f);
}

bool AtEndOfFile(TextFile& f) { return !Fill(f) || f.buffer[f.bufferPos] == CtrlZ; }

void SkipLine(TextFile& f) {
  while (Fill(f)) {
    Char c = f.buffer[f.bufferPos];
    if (c == CtrlZ) return;
    ++f.bufferPos;
    if (f.watch) f.watch(c, true);
    if (c == CR) {
      if (Fill(f) && f.buffer[f.bufferPos] == LF) {
        ++f.bufferPos;
        if (f.watch) f.watch(LF, true);
      }
      return;
    }
  }
}

void CloseFile(TextFile& f) {
  if (f.fd < 0) RunError(ErrorFileNotOpen);
  int error = FileClose(f.fd);
  f.fd = -1;
  f.bufferPos = f.bufferEnd = 0;
  if (error != 0) RunError(error);
}
