// The options every benchmark driver takes:
//   --build DIR   the build directory with quorvandel, quorvandel-sim and
//                 quorvandel-check (default: the one this program is in)
//   --term TERM   the terminal type to measure (default: xterm-256color)
#pragma once

#include <string>

struct BenchArgs {
  std::string build;
  std::string term = "xterm-256color";
  std::string benchDir;  // where the bench programs are
};

BenchArgs ParseArgs(int argc, char** argv);
