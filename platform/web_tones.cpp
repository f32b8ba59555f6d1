// Tones through the page's WebAudio graph. Each tone is given its start on
// performance.now(), chained as the pauses are, so that the page places
// tones that follow each other end to start on the audio clock.
#include <emscripten.h>

#include "platform/device.h"
#include "platform/web.h"

namespace {

double ToneEnd = -1e9;

EM_JS(void, WebToneJs, (unsigned hz, double start, double end), { Module.host.tone(hz, start, end); });
EM_JS(void, WebBeepJs, (), { Module.host.beep(); });

}  // namespace

void DeviceTone(unsigned hz, unsigned ms) {
  double start = WebChainedStart(ToneEnd);
  ToneEnd = start + ms;
  WebToneJs(hz, start, ToneEnd);
}

void DeviceBeep() { WebBeepJs(); }

// The seam before DeviceTone: a tone runs from start to stop.
namespace {
unsigned OpenHz;
double OpenStart;
}  // namespace

void DeviceStartTone(unsigned hz) {
  WebEvent("tone " + std::to_string(hz));
  OpenHz = hz;
  OpenStart = WebChainedStart(ToneEnd);
}

void DeviceStopTone() {
  WebEvent("tone off");
  if (OpenHz == 0) return;
  ToneEnd = WebNow();
  WebToneJs(OpenHz, OpenStart, ToneEnd);
  OpenHz = 0;
}
