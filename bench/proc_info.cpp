/*
 * Reads the CPU time of a running process, and runs a command to its end for its wall time, peak
 * memory and wait status. The two CPU readers only look at a pid and return -1 when they get no
 * figure. RunMeasured forks, waits for the child and reaps it itself, so its pid is gone
 * afterwards; StatusText puts such a wait status into words.
 */
#include "proc_info.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/lib/clock.h"

// The whole process's CPU clock: threads that have ended still count.
int64_t CpuNs(pid_t pid) {
  clockid_t id;
  timespec t;
  if (clock_getcpuclockid(pid, &id) != 0 || clock_gettime(id, &t) != 0) return -1;
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

int64_t CpuTicksNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold spaces: the fields follow the last ')'.
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // Skips the parenthesis and the space after it, so the first field read is number 3, where the
  // loop starts counting. utime is field 14 and stime field 15.
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long long utime = -1, stime = -1;
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = std::atoll(f.c_str());
    if (i == 15) {
      stime = std::atoll(f.c_str());
      break;
    }
  }
  if (utime < 0 || stime < 0) return -1;
  // With 100 ticks per second one tick is 10000000 ns, so 7 ticks give 70 ms.
  return (utime + stime) * (1000000000LL / sysconf(_SC_CLK_TCK));
}

RunResult RunMeasured(const std::vector<std::string>& argv, const std::string& dir, const std::string& outPath,
                      int limitMs) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  RunResult r;
  const int64_t start = NowNs();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  // The child leaves by _exit, so it does not flush stdio buffers copied from the parent. Status
  // 126 means the set-up failed, 127 that the program could not be executed.
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.empty() ? "/dev/null" : outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  const int64_t limit = start + int64_t{limitMs} * 1000000;
  rusage ru{};
  int status = 0;
  // A descriptor of the process wakes the wait the moment it ends.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // Without a pidfd the loop below still finds the end, but only to within its 500 us sleep.
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    poll(&p, 1, limitMs);
    close(pidfd);
  }
  for (;;) {
    pid_t w = wait4(pid, &status, WNOHANG, &ru);
    if (w == pid) break;
    if (NowNs() >= limit) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &ru);
      break;
    }
    usleep(500);
  }
  r.wallNs = NowNs() - start;
  r.maxRssKb = ru.ru_maxrss;
  r.status = status;
  return r;
}

std::string StatusText(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}
