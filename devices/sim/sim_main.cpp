// quorvandel-sim: the quiz on the simulated device.
//   quorvandel-sim [--keys FILE] [--dump-at MS]... [--events] | -h | --help | -V | --version

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/about.h"
#include "app/driver.h"
#include "devices/device.h"
#include "devices/sim/sim.h"

namespace {

const char UsageLine[] = "usage: quorvandel-sim [--keys FILE] [--dump-at MS]... [--events]\n";

const char HelpText[] =
    "Runs the quiz on a simulated device with a virtual clock, in the current\n"
    "folder (with its Data.txt), and prints its screens.\n"
    "\n"
    "  --keys FILE    the keys to press, one a line: MS KEY (0 Enter, 120 a, 300 Ctrl-C)\n"
    "  --dump-at MS   print the screen as it is at virtual time MS (repeatable)\n"
    "  --events       print the tones, pauses and keys too\n"
    "  -h, --help     print this and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "The final screen and an end line follow. See quorvandel-sim(1).\n";

// Never returns, so the option loop can use a value right after its check. The message goes to
// standard error, apart from the dumps on standard output.
[[noreturn]] void Usage(const std::string& what) {
  std::fprintf(stderr, "quorvandel-sim: %s\n", what.c_str());
  std::fputs(UsageLine, stderr);
  std::exit(64);
}

}  // namespace

int main(int argc, char** argv) {
  // Static because stdout goes on using the buffer until the process ends; setvbuf has to come
  // before the first output.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  // Must precede the options: they store their keys, dump times and event switch in the state that
  // this call clears.
  SimReset(stdout);
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (IsHelpOption(arg)) {
      return PrintAbout(std::string(UsageLine) + HelpText);
    } else if (IsVersionOption(arg)) {
      return PrintAbout(VersionLine("quorvandel-sim"));
    } else if (arg == "--events") {
      SimSetEvents(true);
    } else if (arg == "--keys" || arg == "--dump-at") {
      // The next argument is taken as the value whatever it looks like, even another option.
      if (i + 1 >= argc) Usage("option " + arg + " needs a value");
      std::string value = argv[++i];
      if (arg == "--dump-at") {
        unsigned long long ms;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
        // The end test refuses trailing text such as 12x, and the error code covers an empty,
        // negative or too large number.
        if (ec != std::errc{} || end != value.data() + value.size())
          Usage("bad time for --dump-at: " + value);
        SimAddDump(ms);
      } else {
        std::ifstream in(value, std::ios::binary);
        if (!in) Usage("cannot read key script " + value + ": " + std::strerror(errno));
        std::stringstream text;
        // An empty script file leaves the text empty, which parses to no keys; the run then ends
        // at its first wait for a key.
        text << in.rdbuf();
        std::vector<SimKey> keys;
        std::string error;
        if (!SimParseScript(text.str(), keys, error)) Usage(value + ": " + error);
        // A second --keys replaces the keys of the first, whereas --dump-at times add up.
        SimSetKeys(std::move(keys));
      }
    } else {
      Usage("unknown option: " + arg);
    }
  }
  DeviceOpen();
  RunProgram();
}
