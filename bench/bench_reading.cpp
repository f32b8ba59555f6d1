// The reading layer's throughput: bytes per second through ReadChar, and
// through the loop ShowQuestion runs (AtEndOfLine, ReadChar, SkipLine),
// against read() in 128-byte blocks of the same file. Google Benchmark;
// ends with the rows for bench/run. Benchmark options pass through.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "questions.h"
#include "report.h"
#include "testrun/questionfile.h"

namespace {

// 16 MiB, or 16777216 bytes. WriteQuestions makes the file this long, BM_ReadChar reads exactly
// this many characters and the rates are worked out from it, so these uses must agree.
constexpr uint64_t kFileBytes = 16 << 20;
std::string FilePath;

void BM_Read128(benchmark::State& state) {
  unsigned char buf[128];
  for (auto _ : state) {
    int fd = open(FilePath.c_str(), O_RDONLY);
    unsigned sum = 0;
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
      for (ssize_t i = 0; i < n; ++i) sum += buf[i];
    close(fd);
    // Without a use of the sum the compiler could drop the loop that is being timed.
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_Read128)->Unit(benchmark::kMillisecond);

void BM_ReadChar(benchmark::State& state) {
  TextFile f;
  AssignFile(f, FilePath);
  for (auto _ : state) {
    OpenForReading(f);
    unsigned sum = 0;
    // Counting to the known size instead of asking AtEndOfFile leaves ReadChar as the only call
    // per byte. The file must hold at least kFileBytes.
    for (uint64_t i = 0; i < kFileBytes; ++i) sum += ReadChar(f);
    CloseFile(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_ReadChar)->Unit(benchmark::kMillisecond);

void BM_ReadLines(benchmark::State& state) {
  TextFile f;
  AssignFile(f, FilePath);
  for (auto _ : state) {
    OpenForReading(f);
    unsigned sum = 0;
    while (!AtEndOfFile(f)) {
      while (!AtEndOfLine(f)) sum += ReadChar(f);
      SkipLine(f);
    }
    CloseFile(f);
    benchmark::DoNotOptimize(sum);
  }
  // The rate is for the whole file, so the line ends passed by SkipLine count as processed bytes
  // too.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

// bytes_per_second of the named aggregate in Google Benchmark's JSON.
double BytesPerSecond(const std::string& json, const std::string& name) {
  // The closing quote makes the match exact, and the rate is then searched for from that entry
  // onwards. A name that is not found gives 0, which main reports as a failed row.
  auto at = json.find("\"name\": \"" + name + "\"");
  if (at == std::string::npos) return 0;
  const std::string key = "\"bytes_per_second\": ";
  at = json.find(key, at);
  return at == std::string::npos ? 0 : std::stod(json.substr(at + key.size(), 32));
}

std::string MBs(double bps) { return Fixed(bps / 1e6, 1) + " MB/s"; }

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = MakeScratchDir("reading");
  FilePath = dir + "/Data.txt";
  // 16777216 / 600 gives 27962 questions. They take 600 bytes each with 16 bytes left over, so the
  // first 16 questions get 601.
  WriteQuestions(FilePath, kFileBytes, kFileBytes / 600);
  const std::string json = dir + "/out.json";
  std::vector<std::string> args(argv, argv + argc);
  // Each goes in at index 1, ahead of the caller's options. Google Benchmark lets the later of two
  // equal flags win, so a caller can change the repetitions, while --benchmark_out is added last
  // because the JSON is read back from that path.
  for (const char* extra : {"--benchmark_repetitions=5", "--benchmark_min_time=0.2",
                            "--benchmark_report_aggregates_only=true", "--benchmark_out_format=json"})
    args.insert(args.begin() + 1, extra);
  args.push_back("--benchmark_out=" + json);
  std::vector<char*> ptrs;
  // The pointers lead into the strings of args, so args must not change or go away while ptrs is
  // in use.
  for (std::string& s : args) ptrs.push_back(s.data());
  int n = static_cast<int>(ptrs.size());
  benchmark::Initialize(&n, ptrs.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::ifstream in(json);
  std::stringstream text;
  text << in.rdbuf();
  RemoveTree(dir);
  const double ref = BytesPerSecond(text.str(), "BM_Read128_median");
  const double chars = BytesPerSecond(text.str(), "BM_ReadChar_median");
  const double lines = BytesPerSecond(text.str(), "BM_ReadLines_median");
  if (ref <= 0 || chars <= 0 || lines <= 0) {
    FailRow("reading layer throughput", "no medians in Google Benchmark's output");
    return 1;
  }
  // No target is set for these: they show what the layer costs per byte
  // on top of the reads it makes.
  RowInfo("reading layer: ReadChar throughput (median of 5)", MBs(chars), MBs(ref) + " (read, 128 B)", chars / ref);
  RowInfo("reading layer: ShowQuestion's loop (median of 5)", MBs(lines), MBs(ref) + " (read, 128 B)", lines / ref);
  // 1e9 / rate is the time per byte: 500 MB/s is 2 ns and 1000 MB/s is 1 ns, a difference of 1 ns.
  Note("reading layer: ReadChar adds " + Fixed(1e9 / chars - 1e9 / ref, 2) + " ns per byte to the 128-byte reads, " +
       "ShowQuestion's loop " + Fixed(1e9 / lines - 1e9 / ref, 2) + " ns");
  return 0;
}
