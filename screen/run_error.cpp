/*
 * Formats a failed check's error number and source location into one report line, then hands it to
 * DeviceExit with the number's low eight bits as exit status.
 */
#include "screen/run_error.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "devices/device.h"

namespace {

// CRC-16/CCITT of the file's base name: stable across builds and checkouts.
unsigned FileCode(std::string_view path) {
  auto slash = path.find_last_of('/');
  // Dropping the directories keeps the hash independent of the build path; files sharing a base
  // name share a code.
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  unsigned crc = 0xFFFF;
  for (unsigned char c : path) {
    crc ^= static_cast<unsigned>(c) << 8;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
  }
  return crc;
}

}  // namespace

std::string RunErrorLine(int code, std::source_location where) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", code % 1000,
                FileCode(where.file_name()), static_cast<unsigned>(where.line()) & 0xFFFF);
  return line;
}

void RunError(int code, std::source_location where) {
  DeviceExit(code & 0xFF, RunErrorLine(code, where));
}
