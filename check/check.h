// The checker's analysis: what the quiz will make of a question file. The
// file is read by the quiz's own reading layer and each question is shown
// by its own ShowQuestion into the console model; the checker only watches.
// quorvandel-check prints it; the web page shows its findings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "check/observe.h"

namespace check {

struct Finding {
  long line;
  bool error;
  std::string text;
};

struct Checker {
  std::string fileName = "Data.txt";
  bool quiet = false;         // the findings alone
  std::FILE* stream = nullptr;  // where out goes after each question; null keeps it all
  std::string out;            // the text made and not yet written
  size_t keptMax = SIZE_MAX;  // with no stream: text past this is dropped, at a line's end
  long errors = 0, warnings = 0;
  std::vector<Finding> found;  // those of the current question, written together
  bool opened = false;         // the reading layer has opened the file
  Observer seen;
};

// Reads the whole file and writes the report; returns the exit status: 0
// without findings, 1 with warnings only, 2 with errors. A failure of the
// file itself ends in the device's exit, as in the quiz.
int CheckFile(Checker& c);

// Writes the findings held: those of the question read so far, after such
// a failure.
void WriteFindings(Checker& c);

// Writes out to stream, if there is one; else keeps at most keptMax of it.
void Flush(Checker& c);

}  // namespace check
