// The device in a web page, compiled with emscripten. Its files share these;
// the page's script (page.js) is Module.host to all of them.
//   web_main.cpp    start, exit, the trace of events, dump()
//   web_canvas.cpp  the cells drawn into the page's canvas, blink, cursor
//   web_keys.cpp    keyboard and text input, key waits
//   web_time.cpp    pauses on performance.now() deadlines
//   web_tones.cpp   tones through WebAudio
//   web_files.cpp   Data.txt fetched, or the file the player picked, or bytes held
//   web_check.cpp   the checker run over bytes the page hands over
#pragma once

#include <string>

// performance.now(), in ms.
double WebNow();

// Now on the program's chained clock: the end of the last pause when that
// was a few ms ago at most, else performance.now(). Pauses start there, and
// tones too, so that a tone ends with the pause that takes its time.
double WebChainedNow();

// Appends "MS what" to the page's event trace, MS counted from the start,
// after the later events that have fallen due.
void WebEvent(const std::string& what);
// An event that falls due at a time to come (performance.now() ms).
void WebEventLater(double at, const std::string& what);
// Moves the later events due by now into the trace.
void WebEventsDue(double now);
// Renames the last event still to come; false when there is none.
bool WebRetitleLater(const std::string& what);

// The cursor shows at the console's cursor while a key is awaited; the next
// change on the screen hides it again.
void WebScreenShowCursor();

// Holds size bytes, to be written at the pointer returned: until released,
// every open reads them.
unsigned char* WebHoldFile(size_t size);
void WebReleaseFile();
