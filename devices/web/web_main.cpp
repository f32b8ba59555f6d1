// The web device's start and end. The program runs on the page's main
// thread; its blocking calls (pauses, key waits, file reads) suspend it
// through ASYNCIFY and resume it from the browser's event loop.
#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/driver.h"
#include "devices/device.h"
#include "devices/shared/screen_dump.h"
#include "devices/web/web.h"

namespace {

struct LaterEvent {
  double at;
  std::string what;
};

// The run: when it started, whether it is ending, and the events traced
// later than they were given.
struct WebRun {
  double startedAt = 0;
  bool exiting = false;
  std::vector<LaterEvent> later;  // in time order
};
WebRun Run;

EM_JS(void, WebEventJs, (const char* line), { Module.host.event(UTF8ToString(line)); });
EM_JS(void, WebExitJs, (int status, const char* line), { Module.host.exit(status, UTF8ToString(line)); });
// The program is over: its stack stays unwound and nothing resumes it.
EM_ASYNC_JS(void, WebHaltJs, (), { await new Promise(() => {}); });

uint64_t Since(double at) { return static_cast<uint64_t>(std::floor(at - Run.startedAt)); }
uint64_t SinceStart() { return Since(WebNow()); }

void Trace(double at, const std::string& what) { WebEventJs((std::to_string(Since(at)) + " " + what).c_str()); }

}  // namespace

// The page's clock may be coarse (0.1 ms): an event due at the very time
// counts as before.
void WebEventsDue(double now) {
  size_t n = 0;
  while (n < Run.later.size() && Run.later[n].at <= now) {
    Trace(Run.later[n].at, Run.later[n].what);
    ++n;
  }
  Run.later.erase(Run.later.begin(), Run.later.begin() + static_cast<std::ptrdiff_t>(n));
}

double WebNow() { return emscripten_get_now(); }

void WebEvent(const std::string& what) {
  const double now = WebNow();
  WebEventsDue(now);
  Trace(now, what);
}

void WebEventLater(double at, const std::string& what) { Run.later.push_back({at, what}); }

bool WebRetitleLater(const std::string& what) {
  if (Run.later.empty()) return false;
  Run.later.back().what = what;
  return true;
}

// The page asks for its trace: what has fallen due goes in first.
extern "C" EMSCRIPTEN_KEEPALIVE void WebFlushEvents() { WebEventsDue(WebNow()); }

// The screen in quorvandel-sim's dump format; the text lives until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* WebDump() {
  static std::string text;
  text = ScreenDump(SinceStart());
  return text.c_str();
}

void DeviceOpen() { Run.startedAt = WebNow(); }

void DeviceKeyTaken(int code) { WebEvent("key " + std::to_string(code)); }

void DeviceExit(int status, std::string_view stdoutLine) {
  if (!Run.exiting) {
    Run.exiting = true;
    DeviceShow();
    std::string line(stdoutLine);
    if (!line.empty()) WebEventJs(("stdout " + line).c_str());
    WebExitJs(status, line.c_str());
  }
  for (;;) WebHaltJs();
}

int main() {
  DeviceOpen();
  RunProgram();
}
