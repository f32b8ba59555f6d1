// The tone generator of the terminal build: a square wave on the sound card.
// Every call returns at once; without a sound device all of them are silent.
#pragma once

// Opens the audio device in the background; never blocks the first screen.
void ToneOpen();
// Starts or retunes the square wave at hz Hz (hz > 18).
void ToneStart(unsigned hz);
void ToneStop();
// Sounds hz Hz for ms milliseconds; it ends by itself on the sound card's
// own clock.
void TonePlay(unsigned hz, unsigned ms);
// The short beep of code 7.
void ToneBeep();
// Silences and closes the device.
void ToneClose();
