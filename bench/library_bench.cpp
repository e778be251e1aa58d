// The library's run on the 100-point data.txt: whole runs in memory, one after another
// on one thread, as a tool that walks an archive makes them.
#include <benchmark/benchmark.h>

#include <lsqfit/lsqfit.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadBenchData() {
  std::ifstream file(LSQFIT_BENCH_DATA, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void BM_RunOnBytes(benchmark::State& state) {
  const std::string data = ReadBenchData();
  if (lsqfit::RunOnBytes(data.data(), data.size()).status != 0) {
    state.SkipWithError("the benchmark's data.txt does not give status 0");
    return;
  }
  for (auto _ : state) {
    lsqfit::RunResult run = lsqfit::RunOnBytes(data.data(), data.size());
    benchmark::DoNotOptimize(run);
  }
  state.counters["runs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunOnBytes);

}  // namespace

BENCHMARK_MAIN();
