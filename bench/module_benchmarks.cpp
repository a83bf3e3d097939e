// The module benchmark's cases under Google Benchmark (linux32 only): for every case of
// bench_cases.cpp and every block size, the shipped module through the host side and, beside
// it, the straightforward reference routine on the same input buffers. One iteration is one
// block.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_cases.h"

namespace bench {
namespace {

constexpr float kSampleRate = 44100.0f;
constexpr double kWarmUpSeconds = 0.5;  // past start-up: rings and delay lines filled, grains running

bool anyFailed = false;  // makes the program's exit status report a benchmark that could not run

void fail(benchmark::State& state, const std::string& why) {
  anyFailed = true;
  state.SkipWithError(why.c_str());
}

std::unique_ptr<StreamedModule> openCase(benchmark::State& state, const BenchCase& c, int blockSize) {
  std::string error;
  auto streamed = StreamedModule::open(c.module, kSampleRate, blockSize, c.feeds, error, MODULE_DIR, c.quiet);
  if (!streamed) {
    fail(state, error);
    return nullptr;
  }
  for (int i = 0; i < static_cast<int>(kWarmUpSeconds * kSampleRate) / blockSize; ++i)
    streamed->renderBlock();
  return streamed;
}

void countSamples(benchmark::State& state, int blockSize) {
  const double samples = static_cast<double>(state.iterations()) * blockSize;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  // Seconds of audio rendered per second of time: how many times faster than real time.
  state.counters["realtime"] = benchmark::Counter(samples / kSampleRate, benchmark::Counter::kIsRate);
}

void renderModule(benchmark::State& state, const BenchCase* c) {
  const int blockSize = static_cast<int>(state.range(0));
  auto streamed = openCase(state, *c, blockSize);
  if (!streamed) return;
  for (auto _ : state) streamed->renderBlock();
  if (!c->quiet && streamed->blocksSlept() > 0) return fail(state, "the module went to sleep");
  if (!c->quiet && !streamed->outputMoves()) return fail(state, "the module's outputs hold still");
  countSamples(state, blockSize);
}

void renderReference(benchmark::State& state, const BenchCase* c) {
  const int blockSize = static_cast<int>(state.range(0));
  auto streamed = openCase(state, *c, blockSize);  // its input buffers feed the reference
  if (!streamed) return;
  const ReferenceBlock block = c->makeReference(*streamed, blockSize);
  for (auto _ : state) block();
  countSamples(state, blockSize);
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  for (const bench::BenchCase& c : bench::benchCases()) {
    const std::string name = std::string(c.module) + "/" + c.path;
    for (auto* benchmark :
         {benchmark::RegisterBenchmark((name + "/module").c_str(), bench::renderModule, &c),
          benchmark::RegisterBenchmark((name + "/reference").c_str(), bench::renderReference, &c)})
      benchmark->ArgName("block")->Arg(64)->Arg(256)->Arg(1024);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return bench::anyFailed ? 1 : 0;
}
