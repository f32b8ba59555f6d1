// The rows that bench/run gathers into its table, one line each on
// standard output: "row|figure|measured|reference|ratio|target|verdict".
#pragma once

#include <string>
#include <vector>

// ratio < 0 prints as "-" (no meaningful ratio, the reference is nil).
void Row(const std::string& figure, const std::string& measured, const std::string& reference, double ratio,
         const std::string& target, bool pass);
// A figure shown for comparison only, with no target.
void RowInfo(const std::string& figure, const std::string& measured, const std::string& reference, double ratio);
// A figure that could not be measured, with the reason.
void FailRow(const std::string& figure, const std::string& why);
void Note(const std::string& text);  // "note|..."

std::string Fixed(double v, int decimals);
double Median(std::vector<double> v);
double Ratio(double measured, double reference);  // -1 when reference is 0

// A scratch directory under $TMPDIR (or /tmp), made with mkdtemp, and its
// removal with everything in it.
std::string MakeScratchDir(const char* tag);
void RemoveTree(const std::string& dir);

// Directory of the running executable.
std::string SelfDir();
