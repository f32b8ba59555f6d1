// The checker in the page: the page hands over a question file's bytes and
// gets quorvandel-check's findings back, in its words. Run in an instance
// of the module of its own, which never runs the quiz.
#include <emscripten.h>

#include <cstddef>
#include <string>

#include "check/check.h"
#include "devices/web/web.h"

namespace {

// Larger files are not checked: the module's heap is fixed.
constexpr size_t CheckedBytesMax = 4 << 20;
// Findings past this many bytes of text are counted but not kept.
constexpr size_t KeptTextMax = 64 << 10;

}  // namespace

// Room for size bytes of the file; null when it is too large.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned char* WebCheckBuffer(int size) {
  if (size < 0 || static_cast<size_t>(size) > CheckedBytesMax) return nullptr;
  return WebHoldFile(static_cast<size_t>(size));
}

// The bytes put in the buffer, checked as the file name (UTF-8): "ERRORS
// WARNINGS" on the first line, then the findings as the checker prints
// them with --quiet.
extern "C" EMSCRIPTEN_KEEPALIVE const char* WebCheck(const char* name) {
  static std::string text;
  check::Checker c;
  c.fileName = name;
  c.quiet = true;
  c.keptMax = KeptTextMax;
  check::CheckFile(c);
  WebReleaseFile();
  text = std::to_string(c.errors) + " " + std::to_string(c.warnings) + "\n" + c.out;
  return text.c_str();
}
