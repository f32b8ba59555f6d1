// Placeholder until the terminal device lands.
#include <cstdio>
#include <cstdlib>

#include "app/driver.h"
#include "platform/device.h"

// Empty bodies return at once: a sleep takes no time and a poll brings no key.
void DeviceOpen() {}
void DeviceShow() {}
void DevicePollKeys(bool) {}
void DeviceStartTone(unsigned) {}
void DeviceStopTone() {}
void DeviceBeep() {}
void DeviceSleep(unsigned) {}
void DeviceKeyTaken(int) {}
// The text is dropped; only the status gets out.
void DeviceExit(int status, std::string_view) { std::exit(status); }

int main() { RunProgram(); }
