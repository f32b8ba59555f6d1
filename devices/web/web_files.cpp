// The file layer in a web page: a file is fetched from the page's folder
// afresh at every open, or is the file the player dropped on the page or
// picked. Both are read block by block as the program asks, never whole.
// Failures come as Linux error numbers, whatever emscripten's own are:
// HTTP 404 and 410 are ENOENT, 401 and 403 EACCES, anything else EIO.
#include <emscripten.h>

#include "devices/files.h"

namespace {

// The page returns a handle (>= 0) or minus the error number.
EM_ASYNC_JS(int, WebOpenJs, (const char* name), { return await Module.host.open(UTF8ToString(name)); });
EM_ASYNC_JS(int, WebReadJs, (int handle, unsigned char* buffer, int size), {
  return await Module.host.read(handle, buffer, size);
});
EM_JS(int, WebCloseJs, (int handle), { return Module.host.close(handle); });

}  // namespace

int FileOpenRead(const char* name, int& error) {
  int handle = WebOpenJs(name);
  error = handle < 0 ? -handle : 0;
  return handle < 0 ? -1 : handle;
}

long FileRead(int fd, unsigned char* buffer, size_t size, int& error) {
  int n = WebReadJs(fd, buffer, static_cast<int>(size));
  error = n < 0 ? -n : 0;
  return n < 0 ? -1 : n;
}

int FileClose(int fd) { return -WebCloseJs(fd); }
