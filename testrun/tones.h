// Tones and the two verdict indicators.
#pragma once

extern bool SoundOn;

constexpr unsigned ToneUnitMs = 50;  // the units of PlayTone

// A tone of hz Hz for units x 50 ms, silent but just as long while SoundOn
// is false; the speaker is off afterwards.
void PlayTone(unsigned hz, unsigned units);

// Shows (with the rising or falling run of tones) or blanks the indicator.
void ShowCorrect(bool on);
void ShowWrong(bool on);
