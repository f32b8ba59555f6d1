// The tone generator of the terminal build: a square wave on the sound card,
// through ALSA. Every call returns at once, whatever the sound library is
// doing; without a sound device, or with QUORVANDEL_SOUND=off, all of them
// are silent. QUORVANDEL_SOUND_DEVICE names the ALSA device, or with
// "wav:PATH" a wave file that records what would be played.
#pragma once

// Sounds hz Hz (hz > 18) for ms milliseconds; the tone ends by itself on the
// sound card's sample clock. A tone given within 2 ms of the end of the one
// before, or while it still sounds, follows it without a gap.
void ToneStart(unsigned hz, unsigned ms);
// The short beep of code 7.
void ToneBeep();
// Fades out what sounds (waiting a few buffers at most) and lets the
// generator shut down in the background. A thread that is stuck in the
// sound library is left behind: the process can end at once.
void ToneClose();
