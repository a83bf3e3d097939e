// Renders the same randomised patches through two builds of each module side by side and reports
// every output sample that differs between them: the check that a change kept the modules'
// output bit for bit what it was.
//
//   render_compare OLD_DIR NEW_DIR [--seed N] [--patches N] [--only MODULE]
//
// Each patch opens both builds at one sample rate and block size, then for some hundreds of
// blocks feeds identical inputs to both: noise, steps, slow sweeps, silence, subnormal, huge and
// not-a-number samples on every signal input, list and setting values (valid and not) changed
// with their status events, input statuses changing, and each block split into several process
// calls at random points. A module that asks to sleep is honoured, and both builds must ask at
// the same block. Exit status 1 when anything differed. Samples that were not finite in the old
// build and are finite in the new one are counted apart from every other difference.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/module_instance.h"

namespace {

const char* const kModules[] = {"rescaler",   "oscillator", "pitch_shifter",
                                "iir_filter", "granulator", "reverb"};
const float kSampleRates[] = {44100.0f, 48000.0f, 22050.0f, 96000.0f, 8000.0f};
const int kBlockSizes[] = {1, 7, 64, 100, 256, 1000, 1024};

using Random = std::mt19937;

int uniformInt(Random& random, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
double uniform(Random& random, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(random);
}

// The numbers a list pin stores: "a=3,b=5" gives 3 and 5, "x,y" gives 0 and 1.
std::vector<int> listValues(const char* listText) {
  std::vector<int> values;
  if (listText == nullptr) return values;
  std::string text = listText;
  size_t start = 0;
  int index = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(',', start), text.size());
    const std::string entry = text.substr(start, end - start);
    const size_t equals = entry.find('=');
    values.push_back(equals == std::string::npos ? index : std::atoi(entry.c_str() + equals + 1));
    ++index;
    start = end + 1;
  }
  return values;
}

// One signal input's content for a stretch of blocks.
struct Signal {
  enum Kind { Noise, Constant, Sweep, Steps, Wild } kind = Noise;
  double level = 0.5;
  double centre = 0.0;
  double phase = 0.0;
  double rate = 0.001;
};

Signal randomSignal(Random& random) {
  Signal s;
  s.kind = static_cast<Signal::Kind>(uniformInt(random, 0, 4));
  s.level = std::pow(10.0, uniform(random, -3.0, 0.3));
  s.centre = uniform(random, -1.2, 1.2);
  s.rate = std::pow(10.0, uniform(random, -5.0, -0.5));
  return s;
}

float wildSample(Random& random) {
  switch (uniformInt(random, 0, 7)) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3:
      return std::numeric_limits<float>::denorm_min() * static_cast<float>(uniformInt(random, -1000, 1000));
    case 4: return static_cast<float>(uniform(random, -1e30, 1e30));
    case 5: return -0.0f;
    default: return static_cast<float>(uniform(random, -20.0, 20.0));
  }
}

void fillSignal(Signal& s, Random& random, float* out, int count) {
  for (int i = 0; i < count; ++i) {
    double v = s.centre;
    switch (s.kind) {
      case Signal::Noise: v += uniform(random, -s.level, s.level); break;
      case Signal::Constant: break;
      case Signal::Sweep: v += s.level * std::sin(s.phase); break;
      case Signal::Steps:
        if (uniformInt(random, 0, 200) == 0) s.centre = uniform(random, -1.2, 1.2);
        break;
      case Signal::Wild: break;
    }
    s.phase += s.rate;
    out[i] =
        s.kind == Signal::Wild && uniformInt(random, 0, 3) == 0 ? wildSample(random) : static_cast<float>(v);
  }
}

// The two builds of one module, loaded once for all its patches.
struct Builds {
  std::unique_ptr<host::ModuleLibrary> libraries[2];
};

// An instance of each build, driven in lockstep.
struct Pair {
  std::unique_ptr<host::ModuleInstance> instances[2];
};

struct Tally {
  long long samples = 0;
  long long differing = 0;
  long long nowFinite = 0;         // of those differing, not finite in the old build and finite in the new
  bool reportedNowFinite = false;  // whether the first of each kind was printed
  bool reportedOther = false;
};

void compareOutputs(Pair& pair, const std::string& where, Tally& tally) {
  host::ModuleInstance& a = *pair.instances[0];
  host::ModuleInstance& b = *pair.instances[1];
  for (int j = 0; j < a.pinCount(); ++j) {
    if (a.pin(j).properties.direction != PinDirection::Output) continue;
    const std::vector<float>& x = a.pin(j).buffer;
    const std::vector<float>& y = b.pin(j).buffer;
    for (size_t i = 0; i < x.size(); ++i) {
      ++tally.samples;
      if (std::memcmp(&x[i], &y[i], sizeof(float)) == 0) continue;
      ++tally.differing;
      const bool nowFinite = !std::isfinite(x[i]) && std::isfinite(y[i]);
      if (nowFinite) ++tally.nowFinite;
      bool& reported = nowFinite ? tally.reportedNowFinite : tally.reportedOther;
      if (!reported) {
        std::printf("  first difference%s: %s, pin %d \"%s\", sample %zu: %.9g vs %.9g\n",
                    nowFinite ? " (finite now)" : "", where.c_str(), j, a.pin(j).properties.name, i, x[i],
                    y[i]);
        reported = true;
      }
    }
  }
}

// Runs one patch; false when the builds could not even be driven alike.
bool runPatch(Builds& builds, Random& random, int patch, Tally& tally) {
  Pair pair;
  const float rate = kSampleRates[uniformInt(random, 0, 4)];
  const int blockSize = kBlockSizes[uniformInt(random, 0, 6)];
  // The granulator seeds its variations from the calendar second at open, so both builds are
  // opened within one second; a pair whose opens straddle a second is made again.
  for (bool sameSecond = false; !sameSecond;) {
    for (int k = 0; k < 2; ++k) {
      host::HostSettings settings;
      settings.logCalls = false;
      pair.instances[k] = host::ModuleInstance::create(*builds.libraries[k], settings);
      if (!pair.instances[k]) return false;
    }
    const std::time_t before = std::time(nullptr);
    for (auto& instance : pair.instances) {
      instance->setSampleRate(rate);
      instance->setBlockSize(blockSize);
      instance->open();
    }
    sameSecond = std::time(nullptr) == before;
  }

  host::ModuleInstance& first = *pair.instances[0];
  const int pins = first.pinCount();
  std::vector<Signal> signals(static_cast<size_t>(pins));
  for (Signal& s : signals) s = randomSignal(random);
  std::vector<float> samples(static_cast<size_t>(blockSize));
  const int blocks = std::max(20, 40000 / blockSize);
  for (int block = 0; block < blocks; ++block) {
    for (int j = 0; j < pins; ++j) {
      const PinProperties& p = first.pin(j).properties;
      if (p.direction == PinDirection::Output) continue;
      if (p.dataType == PinDataType::AudioBuffer) {
        if (uniformInt(random, 0, 300) == 0) signals[static_cast<size_t>(j)] = randomSignal(random);
        fillSignal(signals[static_cast<size_t>(j)], random, samples.data(), blockSize);
        for (auto& instance : pair.instances)
          std::memcpy(instance->buffer(j), samples.data(), samples.size() * 4);
      }
      const bool newStatus = block == 0 || uniformInt(random, 0, 400) == 0;
      if (!newStatus) continue;
      if (p.dataType != PinDataType::AudioBuffer) {
        const std::vector<int> values = listValues(p.listText);
        double value = uniform(random, -10.0, 1000.0);
        if (p.dataType == PinDataType::Enum && !values.empty() && uniformInt(random, 0, 9) != 0)
          value = values[static_cast<size_t>(uniformInt(random, 0, static_cast<int>(values.size()) - 1))];
        else if (p.dataType == PinDataType::Float && uniformInt(random, 0, 3) != 0)
          value = uniform(random, -20.0, 20.0);
        for (auto& instance : pair.instances) instance->setValue(j, value);
      }
      const bool connected = uniformInt(random, 0, 5) != 0;
      const int status = uniformInt(random, 0, 3) == 0 ? uniformInt(random, 0, 1) : PinStatus::Streaming;
      for (auto& instance : pair.instances) {
        instance->pin(j).connected = connected;
        instance->sendPinStatus(j, status);
      }
    }
    int position = 0;
    while (position < blockSize) {
      const int count =
          uniformInt(random, 0, 2) == 0 ? uniformInt(random, 0, blockSize - position) : blockSize - position;
      for (auto& instance : pair.instances) instance->process(position, count);
      position += count;
      if (count == 0 && uniformInt(random, 0, 1) == 0) position = blockSize;  // a block that ends early
    }
    for (auto& instance : pair.instances) instance->setSampleClock(instance->sampleClock() + blockSize);
    compareOutputs(pair,
                   "patch " + std::to_string(patch) + " (" + std::to_string(static_cast<int>(rate)) +
                       " Hz, block " + std::to_string(blockSize) + "), block " + std::to_string(block),
                   tally);
    if (pair.instances[0]->sleeping() != pair.instances[1]->sleeping()) {
      std::printf("  patch %d, block %d: only one build asked to sleep\n", patch, block);
      ++tally.differing;
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: render_compare OLD_DIR NEW_DIR [--seed N] [--patches N] [--only MODULE]\n");
    return 2;
  }
  const std::string oldDir = argv[1], newDir = argv[2];
  uint32_t seed = 1;
  int patches = 40;
  std::string only;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--seed")
      seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (option == "--patches")
      patches = std::atoi(argv[i + 1]);
    else if (option == "--only")
      only = argv[i + 1];
  }
  std::printf("render_compare %s %s --seed %u --patches %d\n", oldDir.c_str(), newDir.c_str(), seed, patches);
  bool anyDifference = false;
  for (const char* name : kModules) {
    if (!only.empty() && only != name) continue;
    Random random(seed);
    Tally tally;
    Builds builds;
    bool driven = true;
    const std::string dirs[2] = {oldDir, newDir};
    for (int k = 0; k < 2 && driven; ++k) {
      std::string error;
      builds.libraries[k] = host::ModuleLibrary::load(dirs[k] + "/" + host::libraryFileName(name), &error);
      if (!builds.libraries[k]) {
        std::printf("  %s\n", error.c_str());
        driven = false;
      }
    }
    for (int patch = 0; patch < patches && driven; ++patch) driven = runPatch(builds, random, patch, tally);
    std::printf(
        "%-14s %12lld samples compared, %lld differ (%lld not finite before and finite now, %lld other)%s\n",
        name, tally.samples, tally.differing, tally.nowFinite, tally.differing - tally.nowFinite,
        driven ? "" : " (stopped early)");
    anyDifference = anyDifference || tally.differing > 0 || !driven;
  }
  return anyDifference ? 1 : 0;
}
