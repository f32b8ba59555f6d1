// quorvandel-check: tells what the quiz will make of a question file.
//   quorvandel-check [--quiet] [FILE]        FILE defaults to Data.txt
//   quorvandel-check -h | --help | -V | --version
// The analysis is check/'s, shared with the web page; this is its command
// line. Exit status 0 without findings, 1 with warnings only, 2 with errors.
// --quiet prints the findings alone.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/about.h"
#include "check/check.h"
#include "devices/files.h"
#include "devices/sim/sim.h"
#include "screen/console.h"
#include "testrun/questionfile.h"

namespace {

check::Checker Checker;

[[noreturn]] void FileFailure(const char* what, int error) {
  check::WriteFindings(Checker);
  check::Flush(Checker);
  std::printf("%s: error: %s: %s\n", Checker.fileName.c_str(), what, std::strerror(error));
  std::fflush(stdout);
  std::_Exit(2);
}

// The reading layer stops on an operating-system failure through RunError,
// which ends in the device's exit with the system's error number as the
// status. The device hands that exit to this hook, which turns it into the
// checker's own error finding. The handle holds a descriptor from the
// moment the open has worked; a failure to close counts as one to read.
[[noreturn]] void OnDeviceExit(int status, std::string_view stdoutLine) {
  if (status > 0 && status < BreakExitStatus)
    FileFailure(QuestionFile.fd < 0 && !Checker.opened ? "cannot be opened" : "cannot be read", status);
  check::Flush(Checker);
  std::fflush(stdout);
  std::fprintf(stderr, "quorvandel-check: stopped: %.*s (status %d)\n", static_cast<int>(stdoutLine.size()),
               stdoutLine.data(), status);
  std::_Exit(2);
}

// Opens the file and reads its first block, so that the usual failures
// (no such file, a folder, no permission) get the system's own message. A
// pipe is only opened: a block read here would be lost to the quiz.
void Probe() {
  int error;
  int fd = FileOpenRead(Checker.fileName.c_str(), error);
  if (fd < 0) FileFailure("cannot be opened", error);
  struct stat st;
  bool stream = fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode));
  if (!stream) {
    unsigned char block[ReadAheadBytes];
    if (FileRead(fd, block, sizeof block, error) < 0) {
      FileClose(fd);
      FileFailure("cannot be read", error);
    }
  }
  FileClose(fd);
}

const char UsageLine[] = "usage: quorvandel-check [--quiet] [--] [FILE]\n";

const char HelpText[] =
    "Tells what the quiz will make of a question file (Data.txt by default):\n"
    "each question with its line, length, answer letter, rows and countdown\n"
    "times, then a summary. Findings read like a compiler's, FILE:LINE: error: ...\n"
    "\n"
    "  --quiet        print the findings alone\n"
    "  -h, --help     print this and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "Exit status: 0 without findings, 1 with warnings only, 2 with errors.\n"
    "See quorvandel-check(1).\n";

[[noreturn]] void Usage() {
  std::fputs(UsageLine, stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  bool named = false, options = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options && arg == "--quiet") {
      Checker.quiet = true;
    } else if (options && IsHelpOption(arg)) {
      return PrintAbout(std::string(UsageLine) + HelpText);
    } else if (options && IsVersionOption(arg)) {
      return PrintAbout(VersionLine("quorvandel-check"));
    } else if (options && arg == "--") {
      options = false;
    } else if ((options && arg.size() > 1 && arg[0] == '-') || named) {
      Usage();
    } else {
      Checker.fileName = arg;
      named = true;
    }
  }

  Checker.stream = stdout;
  Probe();
  SimSetExitHook(OnDeviceExit);
  const int status = check::CheckFile(Checker);
  // A listing that could not be written is no clean file.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "quorvandel-check: cannot write the listing\n");
    return 2;
  }
  return status;
}
