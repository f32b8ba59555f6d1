// What a process costs: CPU time from /proc, and the wall time and peak
// memory of a command run to its end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// CPU time of pid so far, in ns, threads that have ended included (the
// process's CPU clock). -1 when unknown.
int64_t CpuNs(pid_t pid);

// utime + stime of pid from /proc/PID/stat, in ns (clock-tick precision,
// threads that have ended included). -1 when unknown.
int64_t CpuTicksNs(pid_t pid);

struct RunResult {
  int64_t wallNs = 0;
  long maxRssKb = 0;
  int status = -1;  // as from wait
};

// Runs argv in dir with standard output to outPath (/dev/null when empty)
// and standard input from /dev/null; waits for it, killing it after limitMs.
RunResult RunMeasured(const std::vector<std::string>& argv, const std::string& dir,
                      const std::string& outPath = "", int limitMs = 120000);

// "exit N", "signal N".
std::string StatusText(int status);
