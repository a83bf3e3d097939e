// The module opened at sample rates from 1 Hz to 768 kHz and at absurd ones (0, negative, NaN;
// infinite at one block size), crossed with every block size up to 64 and a spread up to 4096, each block
// rendered whole, split into several calls, and as single calls of every length at random
// offsets. At sane rates noise in must give finite samples out; at every rate nothing may be
// written outside a buffer. What the outputs are at absurd rates is reported as notes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "checks.h"
#include "crash_site.h"
#include "guarded_buffers.h"
#include "module_session.h"
#include "pin_signals.h"

namespace validate {
namespace {

struct Rate {
  float hz;
  bool sane;
};

const Rate kRates[] = {
    {1.0f, true},     {8000.0f, true},  {22050.0f, true},   {44100.0f, true},
    {48000.0f, true}, {96000.0f, true}, {192000.0f, true},  {768000.0f, true},
    {0.0f, false},    {-1.0f, false},   {-48000.0f, false}, {std::numeric_limits<float>::quiet_NaN(), false},
};
// An infinite rate is met once, at one block size: a module may size its buffers for the
// largest rate it allows, which makes each open of it slow.
constexpr Rate kInfiniteRate = {std::numeric_limits<float>::infinity(), false};
constexpr int kInfiniteRateBlock = 64;

// Every size up to 64, then powers of two, their neighbours and primes up to 4096.
std::vector<int> blockSizes() {
  std::vector<int> sizes;
  for (int n = 0; n <= 64; ++n) sizes.push_back(n);
  for (int n : {97, 127, 128, 129, 251, 256, 509, 512, 1000, 1021, 1024, 2039, 2048, 4093, 4096})
    sizes.push_back(n);
  return sizes;
}

std::string rateText(float hz) {
  if (std::isnan(hz)) return "NaN Hz";
  return valueText(hz) + " Hz";
}

// The lengths of the single calls a block gets: all of them for small blocks, else the
// smallest, the largest, the middle and a few at random.
std::vector<int> callLengths(int blockSize, std::mt19937& random) {
  std::vector<int> lengths;
  if (blockSize <= 64) {
    for (int n = 0; n <= blockSize; ++n) lengths.push_back(n);
    return lengths;
  }
  lengths = {0, 1, 2, 3, blockSize / 2, blockSize - 1, blockSize};
  std::uniform_int_distribution<int> any(1, blockSize);
  for (int k = 0; k < 6; ++k) lengths.push_back(any(random));
  return lengths;
}

// What the outputs were at one absurd rate, summed over its blocks.
struct AbsurdTally {
  long long samples = 0;
  long long nonFinite = 0;
  long long zeros = 0;
};

class RatesAndBlocks {
 public:
  RatesAndBlocks(const CheckContext& context, CheckReport& report, ModuleSession& session)
      : context_(context), report_(report), session_(session), random_(context.seed) {}

  void run() {
    const std::vector<int> sizes = blockSizes();
    // Every rate at 10; fewer at lower strictness, drawn afresh for each block size so that
    // every rate and every size is still met.
    const int ratesPerSize = std::clamp(static_cast<int>(std::size(kRates)) * context_.strictness / 10, 2,
                                        static_cast<int>(std::size(kRates)));
    std::vector<const Rate*> rates;
    for (const Rate& r : kRates) rates.push_back(&r);
    for (int size : sizes) {
      std::shuffle(rates.begin(), rates.end(), random_);
      for (int k = 0; k < ratesPerSize; ++k) {
        combination(*rates[k], size);
        if (report_.failures.size() >= kMostFailures) return finish();
      }
    }
    combination(kInfiniteRate, kInfiniteRateBlock);
    finish();
  }

 private:
  static constexpr size_t kMostFailures = 8;

  void combination(const Rate& rate, int blockSize) {
    host::HostSettings settings;
    settings.logCalls = false;
    settings.guardSamples = kGuardSamples;
    std::unique_ptr<host::ModuleInstance> instance = createInstance(session_, settings);
    const std::string at = rateText(rate.hz) + ", block " + std::to_string(blockSize);
    if (!instance) {
      report_.fail("refuses to be created", at + ", " + whereText(context_));
      return;
    }
    crashSite("open at " + at);
    openAt(*instance, rate.hz, blockSize);
    fillGuards(*instance);
    fillInputsWithRangeNoise(*instance, random_);
    crashSite("the first statuses at " + at);
    sendStartStatuses(*instance);
    ++combinations_;

    long long call = 0;
    const auto render = [&](const std::vector<CallSpan>& spans) {
      for (const CallSpan& span : spans) {
        if (!processChecked(*instance, rate, at, span, call++)) return false;
      }
      instance->setSampleClock(instance->sampleClock() + blockSize);
      fillInputsWithRangeNoise(*instance, random_);
      return true;
    };
    if (!render({{0, blockSize}})) return;
    for (int b = 0; b < 3; ++b)
      if (!render(splitBlock(blockSize, 6, random_))) return;
    for (int length : callLengths(blockSize, random_)) {
      const int start = std::uniform_int_distribution<int>(0, blockSize - length)(random_);
      if (!render({{start, length}})) return;
    }
    crashSite("close at " + at);
    instance->close();
  }

  // One call; false once it found a fault, so the combination stops there.
  bool processChecked(host::ModuleInstance& instance, const Rate& rate, const std::string& at, CallSpan span,
                      long long call) {
    const std::vector<int> outputs = audioOutputs(instance);
    for (int j : outputs) std::fill_n(instance.buffer(j) + span.start, span.count, 0.0f);
    crashSite("call " + std::to_string(call) + " (start " + std::to_string(span.start) + ", " +
              std::to_string(span.count) + " samples) at " + at);
    instance.process(span.start, span.count);
    ++calls_;
    samples_ += span.count;
    if (const std::optional<GuardBreach> breach = findGuardBreach(instance)) {
      report_.fail(breachText(*breach, instance) + " at " + at + " (call start " +
                       std::to_string(span.start) + ", " + std::to_string(span.count) + " samples)",
                   whereText(context_, breach->pin, label(instance, breach->pin), -1, call));
      return false;
    }
    for (int j : outputs) {
      const float* out = instance.buffer(j) + span.start;
      if (!rate.sane) {
        AbsurdTally& tally = absurd_[rateText(rate.hz)];
        tally.samples += span.count;
        tally.nonFinite += countNonFinite(out, span.count);
        tally.zeros += std::count(out, out + span.count, 0.0f);
        continue;
      }
      const int bad = firstNonFinite(out, span.count);
      if (bad >= 0) {
        report_.fail("output " + valueText(out[bad]) + " for noise in, at " + at,
                     whereText(context_, j, label(instance, j), span.start + bad, call));
        return false;
      }
    }
    return true;
  }

  void finish() {
    for (const auto& [rate, tally] : absurd_) {
      report_.note("at " + rate + ": " + std::to_string(tally.nonFinite) + " of " +
                   std::to_string(tally.samples) + " output samples not finite, " +
                   std::to_string(tally.zeros) + " zero");
    }
    report_.figure("rate and block combinations", static_cast<double>(combinations_));
    report_.figure("process calls", static_cast<double>(calls_));
    report_.figure("samples rendered", static_cast<double>(samples_));
  }

  const CheckContext& context_;
  CheckReport& report_;
  ModuleSession& session_;
  std::mt19937 random_;
  std::map<std::string, AbsurdTally> absurd_;
  long long combinations_ = 0;
  long long calls_ = 0;
  long long samples_ = 0;
};

}  // namespace

void checkRatesAndBlocks(const CheckContext& context, CheckReport& report) {
  runWithCrashSites<RatesAndBlocks>("rates-and-blocks", context, report);
}

}  // namespace validate
