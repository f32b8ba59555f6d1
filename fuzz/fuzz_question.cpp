// fuzz_question: the reading layer of QuestionFile and ShowQuestion over
// arbitrary file content, checked against a model of the reading rules that
// scans the bytes in memory line by line.
//
// Input: one flags byte, then the body. The file is the body as it is, but
// for flags 255 the first half of the body repeated to more than 32767
// bytes and then the second half (questions longer than QuestionLength can
// count). With bit 0 set the file is left open at the end, so that the next
// input's OpenForReading closes and reopens it.
// Each call of ShowQuestion is compared with the model: the letter, the
// length, the read position afterwards and, for outputs of up to 8192
// characters, the screen (the model's output replayed into a fresh question
// area through PutText and NewLine).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "screen/console.h"
#include "testrun/question.h"
#include "testrun/questionfile.h"

namespace {

constexpr int NewLineMark = -1;  // in an output: a NewLine call
constexpr size_t ReplayLimit = 8192;

// The scratch folder and the question file in it.
struct Scratch {
  std::string folder, dataPath;
};

Scratch Files;

// What one call of ShowQuestion must do, reading from position `at`.
struct Expected {
  Char letter = 0;
  int16_t length = 0;
  size_t next = 0;          // read position afterwards
  std::vector<int> output;  // characters written; NewLineMark for NewLine
  bool dataEnded = false;   // 'K' because the data ended
};

bool DataEndsAt(const std::string& d, size_t p) {
  return p >= d.size() || static_cast<Char>(d[p]) == CtrlZ;
}

// From p, past the line end: the first CR (and an LF right after it). A
// Ctrl-Z stops it in front of itself, as does the end of the file.
size_t PastLineEnd(const std::string& d, size_t p) {
  while (p < d.size() && static_cast<Char>(d[p]) != CR && static_cast<Char>(d[p]) != CtrlZ) ++p;
  if (p < d.size() && static_cast<Char>(d[p]) == CR) {
    ++p;
    if (p < d.size() && static_cast<Char>(d[p]) == LF) ++p;
  }
  return p;
}

Expected Model(const std::string& d, size_t p) {
  Expected e;
  size_t counted = 0;
  for (;;) {
    if (DataEndsAt(d, p)) {
      e.letter = 'K';
      e.dataEnded = true;
      break;
    }
    // The text of the line runs up to its end or to a '%'.
    size_t end = p;
    while (end < d.size() && static_cast<Char>(d[end]) != CR && static_cast<Char>(d[end]) != CtrlZ &&
           d[end] != '%')
      ++end;
    for (size_t i = p; i < end; ++i) e.output.push_back(static_cast<Char>(d[i]));
    counted += end - p;
    if (end < d.size() && d[end] == '%') {
      ++counted;
      // The answer letter is the byte after the '%', whatever it is; with
      // none left it reads as Ctrl-Z. The rest of its line is passed over.
      size_t letterAt = end + 1;
      e.letter = letterAt < d.size() ? static_cast<Char>(d[letterAt]) : CtrlZ;
      p = PastLineEnd(d, std::min(letterAt + 1, d.size()));
      break;
    }
    e.output.push_back(NewLineMark);
    p = PastLineEnd(d, end);
  }
  e.length = static_cast<int16_t>(std::min<size_t>(counted, INT16_MAX));
  e.next = p;
  return e;
}

std::string MakeFile(uint8_t flags, const std::string& body) {
  if (flags != 255 || body.size() < 2) return body;
  std::string head = body.substr(0, body.size() / 2), file;
  while (file.size() <= INT16_MAX) file += head;
  return file + body.substr(body.size() / 2);
}

void WriteFile(const std::string& content) {
  int fd = open(Files.dataPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) FuzzFail("cannot write %s", Files.dataPath.c_str());
  for (size_t done = 0; done < content.size();) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n <= 0) FuzzFail("cannot write %s", Files.dataPath.c_str());
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// The next unread byte of QuestionFile.
size_t ReadPosition() {
  off_t consumed = lseek(QuestionFile.fd, 0, SEEK_CUR);
  return static_cast<size_t>(consumed) - static_cast<size_t>(QuestionFile.bufferEnd - QuestionFile.bufferPos);
}

static_assert(sizeof(Cell) == 2, "cells are compared as bytes");

struct ScreenState {
  Cell cells[ScreenHeight][ScreenWidth];
  int x, y;
  Rect window;
  uint8_t attr;
};

ScreenState Capture() {
  ScreenState s;
  std::memcpy(s.cells, Screen, sizeof Screen);
  s.x = CursorX;
  s.y = CursorY;
  s.window = Window;
  s.attr = TextAttr;
  return s;
}

// The question area as the test run leaves it for ShowQuestion: the window,
// cleared in attribute 30, the cursor at its top-left cell.
void QuestionArea() {
  static const ScreenState area = [] {
    InitConsole();
    SetWindow(5, 2, 74, 12);
    TextAttr = 30;
    ClearWindow();
    return Capture();
  }();
  std::memcpy(Screen, area.cells, sizeof Screen);
  CursorX = area.x;
  CursorY = area.y;
  Window = area.window;
  TextAttr = area.attr;
}

void CompareScreens(const ScreenState& got, const ScreenState& want, int call) {
  if (std::memcmp(got.cells, want.cells, sizeof got.cells) != 0)
    for (int y = 0; y < ScreenHeight; ++y)
      for (int x = 0; x < ScreenWidth; ++x)
        if (got.cells[y][x].ch != want.cells[y][x].ch || got.cells[y][x].attr != want.cells[y][x].attr)
          FuzzFail("call %d: cell (%d,%d) holds %d/%d, expected %d/%d", call, x + 1, y + 1,
                   got.cells[y][x].ch, got.cells[y][x].attr, want.cells[y][x].ch,
                   want.cells[y][x].attr);
  if (got.x != want.x || got.y != want.y)
    FuzzFail("call %d: cursor at (%d,%d), expected (%d,%d)", call, got.x, got.y, want.x, want.y);
  if (got.window.x1 != want.window.x1 || got.window.y1 != want.window.y1 ||
      got.window.x2 != want.window.x2 || got.window.y2 != want.window.y2 || got.attr != want.attr)
    FuzzFail("call %d: window or TextAttr changed", call);
}

// One call of ShowQuestion against the model; returns the model's answer.
Expected CheckCall(const std::string& file, size_t at, int call) {
  Expected want = Model(file, at);
  QuestionArea();
  int16_t length = -1;
  Char letter = ShowQuestion(length);
  ScreenState got = Capture();
  if (letter != want.letter) FuzzFail("call %d: letter %d, expected %d", call, letter, want.letter);
  if (length != want.length) FuzzFail("call %d: length %d, expected %d", call, length, want.length);
  if (ReadPosition() != want.next)
    FuzzFail("call %d: read position %zu, expected %zu", call, ReadPosition(), want.next);

  // The screen; the long questions of the repeated files are there for the
  // count, and replaying them would double the time they take.
  if (want.output.size() > ReplayLimit) return want;
  QuestionArea();
  for (int c : want.output)
    if (c == NewLineMark)
      NewLine();
    else
      PutText(static_cast<Char>(c));
  CompareScreens(got, Capture(), call);
  return want;
}

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(Files.folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvandel-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) FuzzFail("cannot make a scratch folder");
  Files.folder = pattern;
  Files.dataPath = Files.folder + "/Data.txt";
  std::atexit(RemoveFolder);
  SimResetTrapped();
  AssignFile(QuestionFile, Files.dataPath);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t flags = size > 0 ? data[0] : 0;
  std::string body(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  std::string file = MakeFile(flags, body);
  WriteFile(file);

  OpenForReading(QuestionFile);
  size_t at = 0;
  int call = 0;
  for (;; ++call) {
    Expected e = CheckCall(file, at, call);
    if (!e.dataEnded && e.next <= at) FuzzFail("call %d: the model made no progress", call);
    at = e.next;
    if (e.dataEnded) break;
  }
  // At the end of the data every further call answers 'K' at once.
  CheckCall(file, at, call + 1);
  if (!(flags & 1)) CloseFile(QuestionFile);
  return 0;
}
