// quorvandel-sim: the quiz on the simulated device.
//   quorvandel-sim [--keys FILE] [--dump-at MS]... [--events]

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/driver.h"
#include "platform/device.h"
#include "platform/sim.h"

namespace {

[[noreturn]] void Usage(const std::string& what) {
  std::fprintf(stderr, "quorvandel-sim: %s\n", what.c_str());
  std::fprintf(stderr, "usage: quorvandel-sim [--keys FILE] [--dump-at MS]... [--events]\n");
  std::exit(64);
}

}  // namespace

int main(int argc, char** argv) {
  // Static because stdout still uses it when exit flushes the stream, after main may have
  // returned.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  SimReset(stdout);
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--events") {
      SimSetEvents(true);
    } else if (arg == "--keys" || arg == "--dump-at") {
      // The next argument is the value whatever it looks like: "--keys --events" takes "--events"
      // as the file name.
      if (i + 1 >= argc) Usage("option " + arg + " needs a value");
      std::string value = argv[++i];
      if (arg == "--dump-at") {
        unsigned long long ms;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
        // Both tests are needed: ec catches missing digits and overflow, end catches trailing
        // text, so "12x" is refused although 12 was read.
        if (ec != std::errc{} || end != value.data() + value.size())
          Usage("bad time for --dump-at: " + value);
        SimAddDump(ms);
      } else {
        std::ifstream in(value, std::ios::binary);
        if (!in) Usage("cannot read key script " + value + ": " + std::strerror(errno));
        std::stringstream text;
        text << in.rdbuf();
        std::vector<SimKey> keys;
        std::string error;
        // The script is parsed whole before SimSetKeys, so a bad one ends in Usage with none of
        // its keys set.
        if (!SimParseScript(text.str(), keys, error)) Usage(value + ": " + error);
        SimSetKeys(std::move(keys));
      }
    } else {
      Usage("unknown option: " + arg);
    }
  }
  DeviceOpen();
  RunProgram();
}
