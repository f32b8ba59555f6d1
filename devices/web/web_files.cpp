// The file layer in a web page: a file is fetched from the page's folder
// afresh at every open, or is the file the player dropped on the page or
// picked. Both are read block by block as the program asks, never whole.
// Failures come as Linux error numbers, whatever emscripten's own are:
// HTTP 404 and 410 are ENOENT, 401 and 403 EACCES, anything else EIO.
// While bytes are held (the checker's copy), every open reads them from
// the module's memory instead, with no wait.
#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "devices/files.h"
#include "devices/web/web.h"

namespace {

// The page returns a handle (>= 0) or minus the error number.
EM_ASYNC_JS(int, WebOpenJs, (const char* name), { return await Module.host.open(UTF8ToString(name)); });
EM_ASYNC_JS(int, WebReadJs, (int handle, unsigned char* buffer, int size), {
  return await Module.host.read(handle, buffer, size);
});
EM_JS(int, WebCloseJs, (int handle), { return Module.host.close(handle); });

// Above the page's handles, which count up from 3.
constexpr int HeldHandle = 1 << 30;

struct HeldFile {
  std::vector<unsigned char> bytes;
  bool holding = false;
  size_t pos = 0;
};
HeldFile Held;

}  // namespace

unsigned char* WebHoldFile(size_t size) {
  Held.bytes.assign(size, 0);
  Held.holding = true;
  Held.pos = 0;
  return Held.bytes.data();
}

void WebReleaseFile() {
  Held.bytes = {};
  Held.holding = false;
}

int FileOpenRead(const char* name, int& error) {
  if (Held.holding) {
    Held.pos = 0;
    error = 0;
    return HeldHandle;
  }
  int handle = WebOpenJs(name);
  error = handle < 0 ? -handle : 0;
  return handle < 0 ? -1 : handle;
}

long FileRead(int fd, unsigned char* buffer, size_t size, int& error) {
  if (fd == HeldHandle) {
    const size_t n = std::min(size, Held.bytes.size() - Held.pos);
    std::memcpy(buffer, Held.bytes.data() + Held.pos, n);
    Held.pos += n;
    error = 0;
    return static_cast<long>(n);
  }
  int n = WebReadJs(fd, buffer, static_cast<int>(size));
  error = n < 0 ? -n : 0;
  return n < 0 ? -1 : n;
}

int FileClose(int fd) { return fd == HeldHandle ? 0 : -WebCloseJs(fd); }
