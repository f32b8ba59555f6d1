// Pauses: each ends at a deadline on performance.now(). A pause that starts
// within ChainMs of the end of the one before starts at that end, so that
// wake-up latency and drawing do not add up over a run of pauses.
#include <emscripten.h>

#include "devices/device.h"
#include "devices/web/web.h"

namespace {

constexpr double ChainMs = 5;
double PauseEnd = -1e9;

// The page resolves it from a worker's timer, which a hidden tab does not
// throttle as it does the page's own.
EM_ASYNC_JS(void, WebSleepUntilJs, (double deadline), { await Module.host.sleepUntil(deadline); });

}  // namespace

double WebChainedNow() {
  double now = WebNow();
  return now - PauseEnd < ChainMs ? PauseEnd : now;
}

void DeviceSleep(unsigned ms) {
  WebEvent("pause " + std::to_string(ms));
  PauseEnd = WebChainedNow() + ms;
  while (WebNow() < PauseEnd) WebSleepUntilJs(PauseEnd);
  // A tone that took this pause's time ends with it.
  WebEventsDue(PauseEnd);
}
