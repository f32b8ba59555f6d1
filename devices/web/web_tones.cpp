// Tones through the page's WebAudio graph. Each tone is given its start on
// performance.now(), on the pauses' chained clock, so that the page places
// tones that follow each other end to start on the audio clock. The trace
// gets "tone HZ" at a tone's start and "tone off" at its end, none between
// two tones that join, as the simulator prints them.
#include <emscripten.h>

#include <algorithm>
#include <string>

#include "devices/device.h"
#include "devices/web/web.h"

namespace {

double ToneEnd = -1e9;

EM_JS(void, WebToneJs, (unsigned hz, double start, double end), { Module.host.tone(hz, start, end); });
EM_JS(void, WebBeepJs, (), { Module.host.beep(); });

}  // namespace

void DeviceStartTone(unsigned hz, unsigned ms) {
  // A tone given while the one before still sounds follows it.
  const double start = std::max(WebChainedNow(), ToneEnd);
  const std::string what = "tone " + std::to_string(hz);
  if (start != ToneEnd || !WebRetitleLater(what)) WebEvent(what);
  ToneEnd = start + ms;
  WebEventLater(ToneEnd, "tone off");
  WebToneJs(hz, start, ToneEnd);
}

void DeviceBeep() { WebBeepJs(); }
