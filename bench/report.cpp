/*
 * Turns benchmark results into pipe-separated lines on standard output and supplies the helpers
 * around them. Timings go through Median and Ratio, then Fixed, into a row; the -1 that Ratio
 * gives for a missing reference comes out as "-". Rows and notes are flushed as they are made, so
 * that they aren't left in the buffer if the program stops abruptly.
 */
#include "report.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

void Row(const std::string& figure, const std::string& measured, const std::string& reference, double ratio,
         const std::string& target, bool pass) {
  // Three decimals below 10, one from there on: 1.23456 gives "1.235", 12.34 gives "12.3".
  std::string r = ratio < 0 ? "-" : Fixed(ratio, ratio < 10 ? 3 : 1);
  std::printf("row|%s|%s|%s|%s|%s|%s\n", figure.c_str(), measured.c_str(), reference.c_str(), r.c_str(),
              target.c_str(), pass ? "PASS" : "FAIL");
  std::fflush(stdout);
}

void RowInfo(const std::string& figure, const std::string& measured, const std::string& reference, double ratio) {
  std::string r = ratio < 0 ? "-" : Fixed(ratio, ratio < 10 ? 3 : 1);
  std::printf("row|%s|%s|%s|%s|-|info\n", figure.c_str(), measured.c_str(), reference.c_str(), r.c_str());
  std::fflush(stdout);
}

void FailRow(const std::string& figure, const std::string& why) {
  std::printf("row|%s|not measured|-|-|-|FAIL\n", figure.c_str());
  // Note's flush also pushes out the row printed just above.
  Note(figure + ": " + why);
}

void Note(const std::string& text) {
  std::printf("note|%s\n", text.c_str());
  std::fflush(stdout);
}

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  // An even count averages the two middle values: 1, 2, 4, 9 gives 3.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Ratio(double measured, double reference) { return reference > 0 ? measured / reference : -1; }

std::string MakeScratchDir(const char* tag) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvandel-" + tag + "-XXXXXX";
  // mkdtemp replaces the X's in pattern's own buffer, so pattern then holds the real path.
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

void RemoveTree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

std::string SelfDir() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : p.parent_path().string();
}
