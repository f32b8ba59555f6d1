/*
 * Forks a child on a new pseudo-terminal and holds it at a pipe until the parent has prepared the
 * master side. beforeExec runs in the parent, between the fork and the one byte that lets the
 * child go on. Without that byte the child exits with 126, as it does when chdir fails; 127 means
 * that execvp failed.
 */
#include "tests/lib/pty_launch.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

pid_t PtyLaunch(const PtyOptions& o, int& master, const std::function<bool(int)>& beforeExec) {
  int sync[2];
  if (pipe2(sync, O_CLOEXEC) != 0) return -1;
  // Everything the child needs is made before the fork.
  std::vector<char*> args;
  for (const auto& a : o.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(o.cols);
  ws.ws_row = static_cast<unsigned short>(o.rows);
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    close(sync[0]);
    close(sync[1]);
    return -1;
  }
  if (pid == 0) {
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : o.blocked) sigaddset(&mask, sig);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    // Ignored signals stay ignored across exec, so what the test runner ignores is reset here.
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // If the child kept this write end, its read would never see the pipe close when the parent
    // gives up.
    close(sync[1]);
    char go;
    if (read(sync[0], &go, 1) != 1) _exit(126);
    // The size once more, on the terminal the program will see.
    ioctl(STDIN_FILENO, TIOCSWINSZ, &ws);
    if (chdir(o.dir.c_str()) != 0) _exit(126);
    for (const auto& e : o.env) {
      auto eq = e.find('=');
      if (eq == std::string::npos)
        unsetenv(e.c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    if (o.stdinFd >= 0) dup2(o.stdinFd, 0);
    if (o.stdoutFd >= 0) dup2(o.stdoutFd, 1);
    if (o.stderrFd >= 0) dup2(o.stderrFd, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(sync[0]);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  bool ok = !beforeExec || beforeExec(master);
  if (!ok || write(sync[1], "g", 1) != 1) ok = false;
  close(sync[1]);
  return ok ? pid : -1;
}
