// File access: open for reading only, read a block, close. Each call gives
// the operating system's error number on failure (0 on success).
#pragma once

#include <cstddef>

// Returns a descriptor, or -1 with error set.
int FileOpenRead(const char* name, int& error);
// Returns the number of bytes read (0 at the end), or -1 with error set.
long FileRead(int fd, unsigned char* buffer, size_t size, int& error);
// Returns 0, or the error number.
int FileClose(int fd);
