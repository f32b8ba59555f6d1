/*
 * Starts a program through PtyStart with TERM placed ahead of the caller's environment entries,
 * and ends the benchmark when that fails.
 */
#include "launch.h"

#include <cstdio>
#include <cstdlib>

void BenchStart(Pty& pty, const std::vector<std::string>& argv, const std::string& dir, const std::string& term,
                const std::vector<std::string>& env) {
  PtyOptions o;
  o.argv = argv;
  o.dir = dir;
  o.env = {"TERM=" + term};
  o.env.insert(o.env.end(), env.begin(), env.end());
  if (!PtyStart(pty, o)) {
    std::perror("forkpty");
    std::exit(1);
  }
}
