// What each shipped module costs per sample, driven through the host side as the host drives it.
// Every benchmark opens one instance at 44.1 kHz, streams its signal inputs so that nothing
// sleeps, and times one block per iteration at each block size.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "streamed_module.h"

namespace bench {
namespace {

constexpr float kSampleRate = 44100.0f;
constexpr double kWarmUpSeconds = 0.5;  // past start-up: rings and delay lines filled, grains running

struct ModuleCase {
  const char* name;
  std::vector<PinFeed> feeds;
};

// Controls that keep each module on its working path: noise on signal inputs, a moving control
// where a module recomputes something when it moves.
const ModuleCase kModules[] = {
    {"rescaler", {{"Input", Feed::Noise, 5}}},
    {"oscillator", {{"Pitch", Feed::Sweep, 4}}},
    {"pitch_shifter", {{"Input", Feed::Noise, 5}, {"Pitch", Feed::Constant, 6}}},
    {"iir_filter", {{"Input", Feed::Noise, 5}, {"Cutoff", Feed::Sweep, 5}}},
    {"granulator", {{"Input", Feed::Noise, 5}}},
    {"reverb", {{"L In (mono)", Feed::Noise, 5}, {"R In", Feed::Noise, 5}}},
};

bool anyFailed = false;  // makes the program's exit status report a benchmark that could not run

void fail(benchmark::State& state, const std::string& why) {
  anyFailed = true;
  state.SkipWithError(why.c_str());
}

void renderModule(benchmark::State& state, const ModuleCase* module) {
  const int blockSize = static_cast<int>(state.range(0));
  std::string error;
  auto streamed = StreamedModule::open(module->name, kSampleRate, blockSize, module->feeds, error);
  if (!streamed) {
    fail(state, error);
    return;
  }
  for (int i = 0; i < static_cast<int>(kWarmUpSeconds * kSampleRate) / blockSize; ++i)
    streamed->renderBlock();

  for (auto _ : state) streamed->renderBlock();

  if (streamed->blocksSlept() > 0) {
    fail(state, "the module went to sleep: blocks were skipped, not rendered");
    return;
  }
  if (!streamed->outputMoves()) {
    fail(state, "the module's outputs hold still: it was not doing its work");
    return;
  }
  const double samples = static_cast<double>(state.iterations()) * blockSize;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  // Seconds of audio rendered per second of time: how many times faster than real time.
  state.counters["realtime"] = benchmark::Counter(samples / kSampleRate, benchmark::Counter::kIsRate);
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  for (const bench::ModuleCase& module : bench::kModules)
    benchmark::RegisterBenchmark(module.name, bench::renderModule, &module)
        ->ArgName("block")
        ->Arg(64)
        ->Arg(1024);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return bench::anyFailed ? 1 : 0;
}
