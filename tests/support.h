// Helpers for tests: running quorvandel-sim in a scratch folder and reading
// its screens back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SimScreen {
  uint64_t time = 0;
  std::vector<std::string> rows;   // 25 rows of 80 glyphs, UTF-8
  std::vector<std::string> attrs;  // 25 rows of 160 hex digits
  int cursorX = 0, cursorY = 0;
  int winX1 = 0, winY1 = 0, winX2 = 0, winY2 = 0;
  int textAttr = 0;

  // The glyph at a screen cell (1-based), as UTF-8.
  std::string Glyph(int x, int y) const;
  // The text of columns x1..x2 of row y.
  std::string Text(int x1, int x2, int y) const;
  int Attr(int x, int y) const;
};

struct SimRun {
  std::vector<SimScreen> screens;  // the dumps in order, the final screen last
  std::vector<std::string> events; // "MS tone HZ", "MS key CODE", ...
  std::vector<std::string> stdoutLines;
  std::string endLine;             // "end MS exit N" or "end MS waiting"
  int status = -1;                 // exit status of quorvandel-sim
  std::string raw;                 // everything it printed

  const SimScreen& Final() const { return screens.back(); }
};

// A scratch folder, removed with its content on destruction.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
  void Write(const std::string& name, const std::string& content) const;
};

// Runs quorvandel-sim in dir with the key script and options given.
SimRun RunSim(const std::string& dir, const std::string& keys, const std::vector<std::string>& options = {});

// Parses the output of quorvandel-sim.
SimRun ParseSimOutput(const std::string& text);

// Runs a shell command and returns what it printed on standard output.
std::string Capture(const std::string& command, int* status = nullptr);
