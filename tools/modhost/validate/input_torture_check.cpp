// Every audio input and number setting given one block of a hostile signal (silence, DC, noise,
// full scale, 100 V, subnormals, NaN, infinities, ±1e30) amid noise: no crash, no write outside
// a buffer, finite output throughout for the finite signals of sane size, and for each burst the
// samples until every output is finite again, which must happen well within the window watched
// after it. Then modulation that a patch can make, learned from the pin table alone: a 20 Hz
// sine over each audio input's whole range, and random signals on every audio input at a low
// rate and a long block; both must give finite output.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "checks.h"
#include "crash_site.h"
#include "guarded_buffers.h"
#include "module_session.h"
#include "pin_signals.h"

namespace validate {
namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 256;
constexpr int kWarmUpBlocks = 4;
constexpr int kWatchedBlocks = 517;  // three seconds after the burst
constexpr double kModulationSeconds = 4.0;
constexpr size_t kMostFailures = 12;
constexpr double kTwoPi = 6.283185307179586;

enum class Shape { Constant, Noise, FullScale, Subnormal };

struct Burst {
  const char* name;
  Shape shape;
  float value;
  bool finiteOutputRequired;  // a finite signal of sane size: the output must stay finite
};

const Burst kBursts[] = {
    {"silence", Shape::Constant, 0.0f, true},
    {"DC", Shape::Constant, 0.25f, true},
    {"noise", Shape::Noise, 0.0f, true},
    {"full scale", Shape::FullScale, 0.0f, true},
    {"100 V", Shape::Constant, 10.0f, true},
    {"subnormals", Shape::Subnormal, 0.0f, true},
    {"NaN", Shape::Constant, std::numeric_limits<float>::quiet_NaN(), false},
    {"+inf", Shape::Constant, std::numeric_limits<float>::infinity(), false},
    {"-inf", Shape::Constant, -std::numeric_limits<float>::infinity(), false},
    {"+1e30", Shape::Constant, 1e30f, false},
    {"-1e30", Shape::Constant, -1e30f, false},
};

float burstSample(const Burst& burst, std::mt19937& random) {
  switch (burst.shape) {
    case Shape::Noise: return std::uniform_real_distribution<float>(-0.5f, 0.5f)(random);
    case Shape::FullScale: return random() & 1 ? 1.0f : -1.0f;
    case Shape::Subnormal: {
      const float tiny = std::numeric_limits<float>::denorm_min();
      const float x = tiny * static_cast<float>(1 + random() % 0x7FFFFF);
      return random() & 1 ? x : -x;
    }
    default: return burst.value;
  }
}

class InputTorture {
 public:
  InputTorture(const CheckContext& context, CheckReport& report, ModuleSession& session)
      : context_(context), report_(report), session_(session), random_(context.seed) {}

  void run() {
    host::ModuleInstance& probe = *session_.instance;
    probe.setBlockSize(kBlock);
    probe.open();
    std::vector<int> targets = audioInputs(probe);
    for (int j : controls(probe))
      if (probe.pin(j).properties.dataType == PinDataType::Float) targets.push_back(j);
    probe.close();
    if (targets.empty()) {
      report_.note("no audio inputs or number settings: nothing to feed");
      return;
    }
    for (int target : targets)
      for (const Burst& burst : kBursts) {
        if (report_.failures.size() >= kMostFailures) return;
        runBurst(target, burst);
      }
    sweeps();
    randomSignals();
    report_.figure("bursts", static_cast<double>(bursts_));
    report_.figure("modulation runs", static_cast<double>(modulationRuns_));
    report_.figure("modulation runs with non-finite output", static_cast<double>(failingRuns_));
  }

 private:
  std::unique_ptr<host::ModuleInstance> openInstance(float rate, int blockSize) {
    host::HostSettings settings;
    settings.logCalls = false;
    settings.guardSamples = kGuardSamples;
    std::unique_ptr<host::ModuleInstance> m = createInstance(session_, settings);
    if (!m) {
      report_.fail("refuses to be created", whereText(context_));
      return nullptr;
    }
    openAt(*m, rate, blockSize);
    fillGuards(*m);
    return m;
  }

  // One call over the whole block with the outputs cleared first, so that every non-finite
  // sample seen afterwards is one the module wrote. False when it wrote outside a buffer.
  bool renderBlock(host::ModuleInstance& m, long long call, const std::string& during) {
    for (int j : audioOutputs(m)) std::fill_n(m.buffer(j), m.blockSize(), 0.0f);
    crashSite("call " + std::to_string(call) + ", " + during);
    m.process(0, m.blockSize());
    m.setSampleClock(m.sampleClock() + m.blockSize());
    if (const std::optional<GuardBreach> breach = findGuardBreach(m)) {
      report_.fail(breachText(*breach, m) + ", " + during,
                   whereText(context_, breach->pin, label(m, breach->pin), -1, call));
      return false;
    }
    return true;
  }

  // The first non-finite output sample of the block: pin and index, or pin -1.
  static std::pair<int, int> firstBadOutput(host::ModuleInstance& m) {
    for (int j : audioOutputs(m)) {
      const int i = firstNonFinite(m.buffer(j), m.blockSize());
      if (i >= 0) return {j, i};
    }
    return {-1, -1};
  }

  void runBurst(int target, const Burst& burst) {
    std::unique_ptr<host::ModuleInstance> m = openInstance(kRate, kBlock);
    if (!m) return;
    ++bursts_;
    const bool audio = m->pin(target).properties.dataType == PinDataType::AudioBuffer;
    const std::string during = std::string(burst.name) + " on " + pinText(target, label(*m, target));
    fillInputsWithRangeNoise(*m, random_);
    sendStartStatuses(*m);
    long long call = 0;
    long long lastBad = -1;  // sample index, counted from the end of the burst block
    bool failed = false;
    const int blocks = kWarmUpBlocks + 1 + kWatchedBlocks;
    for (int b = 0; b < blocks && !failed; ++b) {
      const bool inBurst = b == kWarmUpBlocks;
      fillInputsWithRangeNoise(*m, random_);
      if (inBurst && audio) {
        float* in = m->buffer(target);
        for (int i = 0; i < kBlock; ++i) in[i] = burstSample(burst, random_);
      } else if (inBurst) {
        setControl(*m, target, burstSample(burst, random_));
      } else if (b == kWarmUpBlocks + 1 && !audio) {
        setControl(*m, target, defaultValue(m->pin(target).properties));
      }
      if (!renderBlock(*m, call, during)) return;
      const auto [pin, index] = firstBadOutput(*m);
      if (pin < 0) {
        ++call;
        continue;
      }
      if (burst.finiteOutputRequired || b < kWarmUpBlocks) {
        report_.fail("output " + valueText(m->buffer(pin)[index]) + " for finite input (" +
                         (b < kWarmUpBlocks ? std::string("noise, before ") : std::string()) + during + ")",
                     whereText(context_, pin, label(*m, pin), index, call));
        failed = true;
      }
      if (b > kWarmUpBlocks) {
        int last = -1;
        for (int j : audioOutputs(*m))
          for (int i = 0; i < kBlock; ++i)
            if (!std::isfinite(m->buffer(j)[i])) last = std::max(last, i);
        lastBad = static_cast<long long>(b - kWarmUpBlocks - 1) * kBlock + last;
      }
      ++call;
    }
    if (failed) return;
    const long long watched = static_cast<long long>(kWatchedBlocks) * kBlock;
    if (lastBad >= watched * 3 / 4) {
      report_.fail("outputs not finite again within " + std::to_string(watched) +
                       " samples after one block of " + during,
                   whereText(context_, target, label(*m, target)));
      return;
    }
    if (!burst.finiteOutputRequired)
      report_.figure(pinText(target, label(*m, target)) + ", " + burst.name + ": samples until finite",
                     static_cast<double>(lastBad + 1), "samples");
  }

  // Renders kModulationSeconds with the inputs refilled before each block by fill(block);
  // counts and reports non-finite output.
  template <typename Fill>
  void modulation(host::ModuleInstance& m, const std::string& during, Fill fill) {
    ++modulationRuns_;
    const long long blocks = static_cast<long long>(std::ceil(kModulationSeconds * rate_ / m.blockSize()));
    long long nonFinite = 0;
    int firstPin = -1, firstIndex = -1;
    long long firstCall = -1;
    for (long long b = 0; b < blocks; ++b) {
      fill(b);
      if (!renderBlock(m, b, during)) return;
      for (int j : audioOutputs(m)) {
        const int n = countNonFinite(m.buffer(j), m.blockSize());
        if (n > 0 && firstPin < 0) {
          firstPin = j;
          firstIndex = firstNonFinite(m.buffer(j), m.blockSize());
          firstCall = b;
        }
        nonFinite += n;
      }
    }
    if (nonFinite == 0) return;
    ++failingRuns_;
    if (report_.failures.size() < kMostFailures)
      report_.fail(std::to_string(nonFinite) + " non-finite output samples in " +
                       std::to_string(static_cast<int>(kModulationSeconds)) + " s of " + during,
                   whereText(context_, firstPin, label(m, firstPin), firstIndex, firstCall));
  }

  // A 20 Hz sine over the whole range of each audio input in turn; the other audio inputs all
  // get noise, or one gets noise and the rest sit at their maximum; every other control is at
  // its maximum.
  void sweeps() {
    rate_ = kRate;
    std::unique_ptr<host::ModuleInstance> shape = openInstance(kRate, kBlock);
    if (!shape) return;
    const std::vector<int> inputs = audioInputs(*shape);
    shape.reset();
    for (int swept : inputs) {
      for (int noisy = -1; noisy < static_cast<int>(inputs.size()); ++noisy) {
        if (noisy >= 0 && inputs[noisy] == swept) continue;
        std::unique_ptr<host::ModuleInstance> m = openInstance(kRate, kBlock);
        if (!m) return;
        for (int j : controls(*m)) m->setValue(j, controlMaximum(*m, j));
        sendStartStatuses(*m);
        const SignalRange range = signalRange(m->pin(swept).properties);
        std::string during = "a 20 Hz sine over " + valueText(range.low * 10) + " to " +
                             valueText(range.high * 10) + " V on " + pinText(swept, label(*m, swept));
        if (noisy >= 0)
          during +=
              ", noise on " + pinText(inputs[noisy], label(*m, inputs[noisy])) + ", the rest at maximum";
        else
          during += ", noise on the other inputs";
        during += ", controls at maximum";
        modulation(*m, during, [&](long long block) {
          for (int j : inputs) {
            if (j == swept) continue;
            if (noisy < 0 || j == inputs[noisy])
              fillNoise(*m, j, random_, 0, kBlock);
            else
              m->fill(j, static_cast<float>(controlMaximum(*m, j)));
          }
          float* in = m->buffer(swept);
          const double middle = 0.5 * (range.low + range.high), swing = 0.5 * (range.high - range.low);
          for (int i = 0; i < kBlock; ++i) {
            const double t = static_cast<double>(block * kBlock + i) / kRate;
            in[i] = static_cast<float>(middle + swing * std::sin(kTwoPi * 20.0 * t));
          }
        });
      }
    }
  }

  // Random signals over the whole range on every audio input, and beyond it on one, at 22050 Hz
  // in blocks of 1000, with the lists at their defaults, each list at each of its entries, and
  // all at maximum.
  void randomSignals() {
    constexpr float kLowRate = 22050.0f;
    constexpr int kLongBlock = 1000;
    rate_ = kLowRate;
    std::unique_ptr<host::ModuleInstance> shape = openInstance(kLowRate, kLongBlock);
    if (!shape) return;
    struct Setting {
      int pin;
      double value;
    };
    std::vector<std::vector<Setting>> settings = {{}};
    std::vector<Setting> allAtMaximum;
    for (int j : controls(*shape)) {
      const PinProperties& p = shape->pin(j).properties;
      if (p.dataType != PinDataType::Enum && p.dataType != PinDataType::Bool) continue;
      const std::vector<int> values =
          p.dataType == PinDataType::Bool ? std::vector<int>{0, 1} : listValues(p.listText);
      for (int v : values) settings.push_back({{j, static_cast<double>(v)}});
      allAtMaximum.push_back({j, controlMaximum(*shape, j)});
    }
    if (!allAtMaximum.empty()) settings.push_back(allAtMaximum);
    const std::vector<int> inputs = audioInputs(*shape);
    shape.reset();
    // -1: every input over its range; k: input k reaches from 0 (or a higher bottom) to twice its
    // top, as two full-scale signals summed do, the others over their range.
    for (int beyond = -1; beyond < static_cast<int>(inputs.size()); ++beyond)
      for (const std::vector<Setting>& setting : settings) {
        std::unique_ptr<host::ModuleInstance> m = openInstance(kLowRate, kLongBlock);
        if (!m) return;
        std::string during = "random signals over every audio input's range";
        if (beyond >= 0)
          during += ", to twice its top on " + pinText(inputs[beyond], label(*m, inputs[beyond]));
        during += ", at 22050 Hz, block 1000";
        for (const Setting& s : setting) {
          m->setValue(s.pin, s.value);
          during += ", " + pinText(s.pin, label(*m, s.pin)) + " at " + valueText(static_cast<float>(s.value));
        }
        sendStartStatuses(*m);
        std::vector<std::uniform_real_distribution<float>> signals;
        for (size_t k = 0; k < inputs.size(); ++k) {
          const SignalRange range = signalRange(m->pin(inputs[k]).properties);
          signals.emplace_back(static_cast<int>(k) == beyond ? std::max(range.low, 0.0f) : range.low,
                               static_cast<int>(k) == beyond ? 2.0f * range.high : range.high);
        }
        modulation(*m, during, [&](long long) {
          for (size_t k = 0; k < inputs.size(); ++k) {
            float* in = m->buffer(inputs[k]);
            for (int i = 0; i < kLongBlock; ++i) in[i] = signals[k](random_);
          }
        });
      }
  }

  const CheckContext& context_;
  CheckReport& report_;
  ModuleSession& session_;
  std::mt19937 random_;
  float rate_ = kRate;
  long long bursts_ = 0;
  long long modulationRuns_ = 0;
  long long failingRuns_ = 0;
};

}  // namespace

void checkInputTorture(const CheckContext& context, CheckReport& report) {
  runWithCrashSites<InputTorture>("input-torture", context, report);
}

}  // namespace validate
