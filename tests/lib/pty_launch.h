// Starts a program on a new pseudo-terminal, for the tests and the
// benchmarks alike.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct PtyOptions {
  std::vector<std::string> argv;  // the command, looked up in PATH
  std::string dir;                // working folder
  std::vector<std::string> env;   // in order: "NAME=value" to set, "NAME" to unset
  int cols = 80, rows = 25;
  int stdinFd = -1, stdoutFd = -1, stderrFd = -1;  // instead of the terminal
  std::vector<int> blocked;                         // signals blocked from the start
  std::string typedFirst;  // typed while the terminal is still cooked, before the start
};

// Forks argv into a new session on a new pseudo-terminal of the size asked,
// every signal at its default action (those in blocked blocked) and no core
// files. The child waits until beforeExec (if given) has run on the master
// side; it gets the master and returns false to give up. Returns the pid
// with master set (non-blocking, closed on exec), or -1.
pid_t PtyLaunch(const PtyOptions& options, int& master,
                const std::function<bool(int master)>& beforeExec = {});
