// The module benchmark, for both builds: every shipped module through the host side (its process
// entry, the host's buffers, inputs streaming) beside the straightforward routine that does the
// same job, at three block sizes. Each figure is the median, over shuffled rounds after a
// warm-up, of the time per sample; all figures of a table come from one run, side by side.
//
//   module_bench [--modules DIR] [--baseline DIR] [--rounds N] [--only TEXT] [--quick]
//
// --baseline DIR times a second build of the modules (an earlier version, say) in the same
// rounds and adds its figures as two more columns.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "common/cpu_features.h"

namespace bench {
namespace {

constexpr float kSampleRate = 44100.0f;
constexpr int kBlockSizes[] = {64, 256, 1024};

struct Options {
  std::string modules = MODULE_DIR;
  std::string baseline;
  int rounds = 31;
  double roundSeconds = 0.002;
  double warmUpSeconds = 0.5;
  std::string only;
};

// One thing timed: a block of a module, of its baseline build, or of its straightforward routine.
struct Unit {
  Unit(std::function<void(int)> render, int block) : renderBlocks(std::move(render)), blockSize(block) {}
  std::function<void(int blocks)> renderBlocks;
  int blockSize;
  int repetitions = 1;  // blocks per round
  std::vector<double> nsPerSample;
  double median() {
    std::sort(nsPerSample.begin(), nsPerSample.end());
    return nsPerSample.empty() ? 0.0 : nsPerSample[nsPerSample.size() / 2];
  }
};

struct Row {
  const BenchCase* benchCase = nullptr;
  int blockSize = 0;
  std::unique_ptr<StreamedModule> module;
  std::unique_ptr<StreamedModule> baseline;
  int moduleUnit = -1, referenceUnit = -1, baselineUnit = -1;
  std::string problem;
};

double seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The loops that render a unit's blocks: one call per round, so that only the module's own
// entry and the host's process call are paid per block.
std::function<void(int)> moduleBlocks(StreamedModule* module) {
  return [module](int blocks) {
    for (int i = 0; i < blocks; ++i) module->renderBlock();
  };
}

std::function<void(int)> referenceBlocks(ReferenceBlock block) {
  return [block](int blocks) {
    for (int i = 0; i < blocks; ++i) block();
  };
}

double timeUnit(Unit& unit) {
  const double start = seconds();
  unit.renderBlocks(unit.repetitions);
  return seconds() - start;
}

// Enough blocks per round that one round takes about roundSeconds.
void calibrate(Unit& unit, double roundSeconds) {
  unit.repetitions = 1;
  for (;;) {
    const double t = timeUnit(unit);
    if (t >= roundSeconds / 4 || unit.repetitions >= (1 << 20)) {
      const double perBlock = t / unit.repetitions;
      unit.repetitions = std::max(1, static_cast<int>(roundSeconds / std::max(perBlock, 1e-9)));
      return;
    }
    unit.repetitions *= 2;
  }
}

std::unique_ptr<StreamedModule> openModule(const BenchCase& c, int blockSize, const std::string& directory,
                                           std::string& problem) {
  std::string error;
  auto module = StreamedModule::open(c.module, kSampleRate, blockSize, c.feeds, error, directory, c.quiet);
  if (!module) problem = error;
  return module;
}

void warmUp(StreamedModule& module, int blockSize, double warmUpSeconds) {
  for (int i = 0; i < static_cast<int>(warmUpSeconds * kSampleRate) / blockSize; ++i) module.renderBlock();
}

std::string checkModule(const BenchCase& c, StreamedModule& module) {
  if (c.quiet) return "";
  if (module.blocksSlept() > 0) return "went to sleep";
  if (!module.outputMoves()) return "output stands still";
  return "";
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--modules" && hasValue)
      options.modules = argv[++i];
    else if (arg == "--baseline" && hasValue)
      options.baseline = argv[++i];
    else if (arg == "--rounds" && hasValue)
      options.rounds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--only" && hasValue)
      options.only = argv[++i];
    else if (arg == "--quick") {
      options.rounds = 3;
      options.roundSeconds = 0.0002;
      options.warmUpSeconds = 0.05;
    } else {
      std::fprintf(
          stderr,
          "usage: module_bench [--modules DIR] [--baseline DIR] [--rounds N] [--only TEXT] [--quick]\n");
      return false;
    }
  }
  return true;
}

const char* buildName() {
#if defined(_WIN32)
  return "win32";
#else
  return "linux32";
#endif
}

void printTable(std::vector<Row>& rows, std::vector<Unit>& units, bool withBaseline) {
  std::printf(
      "| module | path | block | module ns/sample | reference ns/sample | module / reference |%s note |\n",
      withBaseline ? " baseline ns/sample | baseline / reference |" : "");
  std::printf("|---|---|---:|---:|---:|---:|%s---|\n", withBaseline ? "---:|---:|" : "");
  for (Row& row : rows) {
    std::printf("| %s | %s | %d |", row.benchCase->module, row.benchCase->path, row.blockSize);
    if (row.moduleUnit < 0) {
      std::printf(" – | – | – |%s %s |\n", withBaseline ? " – | – |" : "", row.problem.c_str());
      continue;
    }
    const double module = units[static_cast<size_t>(row.moduleUnit)].median();
    const double reference = units[static_cast<size_t>(row.referenceUnit)].median();
    std::printf(" %.3f | %.3f | %.2f |", module, reference, module / reference);
    if (withBaseline) {
      if (row.baselineUnit >= 0) {
        const double baseline = units[static_cast<size_t>(row.baselineUnit)].median();
        std::printf(" %.3f | %.2f |", baseline, baseline / reference);
      } else {
        std::printf(" | |");
      }
    }
    std::printf(" %s |\n", row.problem.c_str());
  }
}

int run(const Options& options) {
  std::vector<Row> rows;
  std::vector<Unit> units;
  for (const BenchCase& c : benchCases()) {
    const std::string name = std::string(c.module) + " " + c.path;
    if (!options.only.empty() && name.find(options.only) == std::string::npos) continue;
    for (int blockSize : kBlockSizes) {
      Row row;
      row.benchCase = &c;
      row.blockSize = blockSize;
      row.module = openModule(c, blockSize, options.modules, row.problem);
      if (row.module && !options.baseline.empty())
        row.baseline = openModule(c, blockSize, options.baseline, row.problem);
      if (row.problem.empty()) {
        StreamedModule* module = row.module.get();
        warmUp(*module, blockSize, options.warmUpSeconds);
        row.moduleUnit = static_cast<int>(units.size());
        units.emplace_back(moduleBlocks(module), blockSize);
        row.referenceUnit = static_cast<int>(units.size());
        units.emplace_back(referenceBlocks(c.makeReference(*module, blockSize)), blockSize);
        if (StreamedModule* baseline = row.baseline.get()) {
          warmUp(*baseline, blockSize, options.warmUpSeconds);
          row.baselineUnit = static_cast<int>(units.size());
          units.emplace_back(moduleBlocks(baseline), blockSize);
        }
      }
      rows.push_back(std::move(row));
    }
  }

  for (Unit& unit : units) calibrate(unit, options.roundSeconds);
  std::vector<size_t> order(units.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::minstd_rand shuffle(2024);
  for (int round = 0; round < options.rounds; ++round) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (size_t i : order) {
      Unit& unit = units[i];
      const double t = timeUnit(unit);
      unit.nsPerSample.push_back(t * 1e9 / (static_cast<double>(unit.repetitions) * unit.blockSize));
    }
  }

  int failures = 0;
  for (Row& row : rows) {
    if (row.problem.empty()) row.problem = checkModule(*row.benchCase, *row.module);
    if (row.problem.empty() && row.baseline) row.problem = checkModule(*row.benchCase, *row.baseline);
    if (!row.problem.empty()) ++failures;
  }
  std::printf("%s build, %s, 44.1 kHz, median of %d shuffled rounds\n\n", buildName(),
              simd::detectLevel() == simd::Level::Avx2 ? "AVX2 available" : "SSE2 only", options.rounds);
  printTable(rows, units, !options.baseline.empty());
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  bench::Options options;
  if (!bench::parse(argc, argv, options)) return 2;
  return bench::run(options);
}
