// Keys from the page: named keys by their key-script names, text as UTF-8
// through the terminal's decoder, both into one pending list that the
// program takes at its next poll, as it takes a terminal's input.
#include <emscripten.h>

#include <string_view>
#include <vector>

#include "devices/device.h"
#include "devices/shared/key_decode.h"
#include "devices/shared/key_names.h"
#include "devices/web/web.h"
#include "screen/console.h"

namespace {

// As much as a terminal's input buffer holds: a storm or a huge paste
// beyond it is dropped, not kept.
constexpr size_t PendingLimit = 4096;

// The page writes key names and text here, NUL-terminated, in UTF-8.
constexpr int TextBufferSize = 4096;

// The keys that have come from the page and not yet gone to the console.
struct WebKeys {
  char textBuffer[TextBufferSize];
  std::vector<int> pending;
  KeyDecoder textDecoder;
};
WebKeys Keys;

EM_ASYNC_JS(void, WebWaitForKeyJs, (), { await Module.host.waitForKey(); });
EM_JS(void, WebKeyReadyJs, (), { Module.host.keyReady(); });

void Add(int key) {
  if (key == BreakKeyCode) {
    BreakRequested = 1;
  } else if (Keys.pending.size() < PendingLimit) {
    Keys.pending.push_back(key);
  }
}

bool Deliver() {
  bool any = !Keys.pending.empty();
  for (int key : Keys.pending) ConsoleKeyArrived(key);
  Keys.pending.clear();
  return any;
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE char* WebTextBuffer() { return Keys.textBuffer; }
extern "C" EMSCRIPTEN_KEEPALIVE int WebTextBufferSize() { return TextBufferSize; }

// A key by its key-script name ("Up", "Ctrl-c", "Shift-F3"). Returns whether
// it gives a key value, so that the page keeps the browser's own action
// for keys that give none.
extern "C" EMSCRIPTEN_KEEPALIVE int WebNamedKey(const char* name) {
  int key = KeyFromName(name);
  if (key < 0) return 0;
  Add(key);
  WebKeyReadyJs();
  return 1;
}

// Typed, composed or pasted text in UTF-8. Returns whether any of it is a key.
extern "C" EMSCRIPTEN_KEEPALIVE int WebText(const char* utf8) {
  std::vector<int> keys;
  DecodeKeys(Keys.textDecoder, utf8, keys);
  KeysTimedOut(Keys.textDecoder, keys);  // the text is whole: nothing follows
  for (int key : keys) Add(key);
  if (!keys.empty()) WebKeyReadyJs();
  return keys.empty() ? 0 : 1;
}

void DevicePollKeys(bool wait) {
  bool got = Deliver();
  if (!wait || got || BreakRequested) return;
  WebScreenShowCursor();
  while (!Deliver() && !BreakRequested) WebWaitForKeyJs();
}
