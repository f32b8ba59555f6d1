#include "devices/files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "screen/console.h"

// A call that blocks (a FIFO without a writer, a terminal) is interrupted by
// the break key's signal: that is the break, at once.
namespace {
bool Retry(int error) {
  if (error != EINTR) return false;
  if (BreakRequested) ActOnBreak();
  return true;
}
}  // namespace

int FileOpenRead(const char* name, int& error) {
  int fd;
  do fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  while (fd < 0 && Retry(errno));
  error = fd < 0 ? errno : 0;
  return fd;
}

long FileRead(int fd, unsigned char* buffer, size_t size, int& error) {
  ssize_t n;
  do n = ::read(fd, buffer, size);
  while (n < 0 && Retry(errno));
  error = n < 0 ? errno : 0;
  return static_cast<long>(n);
}

int FileClose(int fd) { return ::close(fd) < 0 && errno != EINTR ? errno : 0; }
