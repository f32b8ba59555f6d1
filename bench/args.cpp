/*
 * Starts from defaults based on the program's own folder and lets options override them, the last
 * one winning; an unknown word or a missing value exits with 64.
 */
#include "args.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "report.h"

BenchArgs ParseArgs(int argc, char** argv) {
  BenchArgs a;
  a.benchDir = SelfDir();
  a.build = a.benchDir + "/..";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if ((arg == "--build" || arg == "--term") && i + 1 < argc) {
      (arg == "--build" ? a.build : a.term) = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--build DIR] [--term TERM]\n", argv[0]);
      std::exit(64);
    }
  }
  return a;
}
