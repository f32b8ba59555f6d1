// Silent until the sound card's tone generator lands.
#include "platform/tone.h"

void ToneOpen() {}
void ToneStart(unsigned) {}
void ToneStop() {}
void ToneBeep() {}
void ToneClose() {}
