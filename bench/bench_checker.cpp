// quorvandel-check --quiet on a 100 MB question file against reading the
// same file: wc -l (the figure asked for) and dd with 128-byte blocks, the
// block size of the quiz's reading layer (the fairer reference). Also its
// peak memory against a 1 MB file.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "args.h"
#include "proc_info.h"
#include "questions.h"
#include "report.h"

namespace {

constexpr uint64_t MB = 1 << 20;
constexpr uint64_t kQuestionBytes = 600;  // ten rows: no finding
constexpr int kRounds = 3;

bool Clean(const RunResult& r, const std::string& out, std::string& why) {
  std::ifstream in(out);
  std::string first;
  std::getline(in, first);
  if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0 && first.empty()) return true;
  why = "quorvandel-check ended with " + StatusText(r.status) + (first.empty() ? "" : ": " + first);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const BenchArgs a = ParseArgs(argc, argv);
  const std::string dir = MakeScratchDir("checker");
  const std::string file = dir + "/big.txt", small = dir + "/small.txt", out = dir + "/check.out";
  WriteQuestions(file, 100 * MB, 100 * MB / kQuestionBytes);
  WriteQuestions(small, MB, MB / kQuestionBytes);
  const std::string check = a.build + "/quorvandel-check";

  RunMeasured({"wc", "-l", file}, dir);  // into the page cache
  std::vector<double> checker, wc, dd;
  std::string why;
  long rss = 0;
  for (int i = 0; i < kRounds && why.empty(); ++i) {
    RunResult c = RunMeasured({check, "--quiet", file}, dir, out);
    if (!Clean(c, out, why)) break;
    checker.push_back(static_cast<double>(c.wallNs) / 1e9);
    rss = c.maxRssKb;
    wc.push_back(static_cast<double>(RunMeasured({"wc", "-l", file}, dir).wallNs) / 1e9);
    dd.push_back(
        static_cast<double>(RunMeasured({"dd", "if=" + file, "of=/dev/null", "bs=128", "status=none"}, dir).wallNs) /
        1e9);
  }
  RunResult s = RunMeasured({check, "--quiet", small}, dir, out);
  if (why.empty()) Clean(s, out, why);
  RemoveTree(dir);
  if (!why.empty()) {
    FailRow("quorvandel-check on 100 MB", why);
    return 1;
  }
  const double c = Median(checker), w = Median(wc), d = Median(dd);
  const std::string rounds = " (median of " + std::to_string(kRounds) + ")";
  RowInfo("quorvandel-check --quiet, 100 MB, s" + rounds, Fixed(c, 3), Fixed(w, 3) + " (wc -l)", Ratio(c, w));
  Row("quorvandel-check --quiet, 100 MB, s" + rounds, Fixed(c, 3), Fixed(d, 3) + " (dd bs=128)", Ratio(c, d),
      "<= 2 x ref", c <= 2 * d);
  Row("quorvandel-check peak memory, 100 MB file, KB", std::to_string(rss),
      std::to_string(s.maxRssKb) + " (1 MB file)", Ratio(rss, s.maxRssKb), "<= 1.1 x ref",
      rss <= 1.1 * static_cast<double>(s.maxRssKb));
  return 0;
}
