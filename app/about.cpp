#include "app/about.h"

#include <cstdio>

std::string VersionLine(const std::string& program) { return program + " " QUORVANDEL_VERSION "\n"; }

int PrintAbout(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
