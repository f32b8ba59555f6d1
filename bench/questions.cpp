/*
 * Writes question files of a chosen size for the benchmarks. WriteQuestions has MakeQuestion build
 * two texts one byte apart in length and repeats them until the sizes add up. A failed write
 * prints the path and ends the program.
 */
#include "questions.h"

#include <cstdio>
#include <cstdlib>

void WriteFile(const std::string& path, const std::string& content) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(content.data(), 1, content.size(), f) != content.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

std::string MakeQuestion(uint64_t bytes) {
  static const std::string text = "Ktery z techto identifikatoru je v Pascalu platny: 1x, x-1, _x1, begin? ";
  if (bytes < 8) bytes = 8;
  std::string q;
  q.reserve(bytes);
  // Leaves 4 bytes for the closing %A line. Every 62 bytes of body are 60 characters, CR and LF.
  const uint64_t body = bytes - 4;
  for (uint64_t i = 0; i < body; ++i) {
    uint64_t col = i % 62;
    q += col == 60 ? '\r' : col == 61 ? '\n' : text[i % text.size()];
  }
  q += "%A\r\n";
  return q;
}

void WriteQuestions(const std::string& path, uint64_t totalBytes, uint64_t count) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  // The first totalBytes % count questions are one byte longer.
  const uint64_t each = totalBytes / count, longer = totalBytes % count;
  // The total comes out exact only when each is at least 8, the shortest question MakeQuestion
  // returns.
  const std::string q = MakeQuestion(each), q1 = MakeQuestion(each + 1);
  bool ok = true;
  for (uint64_t i = 0; i < count && ok; ++i) {
    const std::string& s = i < longer ? q1 : q;
    ok = std::fwrite(s.data(), 1, s.size(), f) == s.size();
  }
  if (std::fclose(f) != 0 || !ok) {
    std::perror(path.c_str());
    std::remove(path.c_str());
    std::exit(1);
  }
}
