// The grain engine against the straightforward routine in bench/reference: random controls,
// settings, ring sizes and call splits, hostile samples on every stream, state carried from call
// to call; every output and latency sample must match bit for bit, on every vector path this
// processor can run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/float_bits.h"
#include "grain_engine.h"
#include "granulator/granulator_pins.h"
#include "reference/granulator_reference.h"

namespace {

using Random = std::mt19937;

int uniformInt(Random& random, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
float uniform(Random& random, double lo, double hi) {
  return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(random));
}

// Bit for bit. Where both operands of a sum or product are NaN, the result carries the NaN of the
// operand the compiler puts first: optimized builds, the deliverables among them, put them as the
// engine fixes them (see sumFirstNaN), but an unoptimized build of the plain routine keeps the
// source's order, so there two NaNs need only both be NaN.
bool same(float a, float b) {
  if (bitsOf(a) == bitsOf(b)) return true;
#ifdef __OPTIMIZE__
  return false;
#else
  return std::isnan(a) && std::isnan(b);
#endif
}

// Not-a-number in several encodings (both signs, quiet and signalling, with payloads), the
// infinities, the largest and smallest magnitudes and both zeros.
float hostileSample(Random& random) {
  static const uint32_t kBits[] = {0x7FC00000u, 0xFFC00000u, 0x7FC12345u, 0xFFA00001u, 0x7F800001u,
                                   0x7F800000u, 0xFF800000u, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x00000001u,
                                   0x80000007u, 0x007FFFFFu, 0x00000000u, 0x80000000u, 0x4F000000u};
  switch (uniformInt(random, 0, 3)) {
    case 0: return fromBits(kBits[uniformInt(random, 0, sizeof kBits / sizeof kBits[0] - 1)]);
    case 1:
      return std::numeric_limits<float>::denorm_min() * static_cast<float>(uniformInt(random, -5000, 5000));
    case 2: return uniform(random, -1e12, 1e12);
    default: return uniform(random, -40.0, 40.0);
  }
}

// How one control stream moves during a stretch of calls.
struct Signal {
  enum Kind { Constant, Noise, Sweep, Steps, Hostile } kind = Constant;
  float centre = 0.0f;
  float spread = 0.0f;
  double phase = 0.0;
  double rate = 0.01;
  int hostileOdds = 8;  // one sample in this many is hostile, for Hostile

  float next(Random& random) {
    phase += rate;
    switch (kind) {
      case Constant: return centre;
      case Noise: return centre + uniform(random, -spread, spread);
      case Sweep: return centre + spread * static_cast<float>(std::sin(phase));
      case Steps:
        if (uniformInt(random, 0, 300) == 0) centre += uniform(random, -spread, spread);
        return centre;
      case Hostile: return uniformInt(random, 0, hostileOdds - 1) == 0 ? hostileSample(random) : centre;
    }
    return centre;
  }
};

// A control's plausible range, centred on its default; now and then something absurd.
Signal randomSignal(Random& random, float defaultValue, float low, float high) {
  Signal s;
  s.kind = static_cast<Signal::Kind>(uniformInt(random, 0, 4));
  s.centre = uniformInt(random, 0, 2) == 0 ? defaultValue : uniform(random, low, high);
  s.spread = uniform(random, 0.0, (high - low) / 2);
  s.rate = std::pow(10.0, uniform(random, -4.0, -0.5));
  s.hostileOdds = uniformInt(random, 1, 60);
  return s;
}

// The engine's input streams are the module's first eight pins, in pin order.
using namespace granulator_pins;
constexpr int kStreams = kPhaseShift + 1;

struct Patch {
  Signal signals[kStreams];
  GrainSettings settings;
};

void randomiseSettings(Random& random, GrainSettings& s) {
  static const int kGliss[] = {1, 2, 4, 8, 16, 32, 64, 128, 0, -1, 3, 1000};
  s.on = uniformInt(random, 0, 12) != 0;
  s.variablePitch = uniformInt(random, 0, 1) == 1;
  s.glissAllowance = kGliss[uniformInt(random, 0, uniformInt(random, 0, 3) == 0 ? 11 : 7)];
  s.envelopeType = uniformInt(random, 0, 5) == 0 ? uniformInt(random, -2, 9) : uniformInt(random, 0, 6);
}

void randomisePatch(Random& random, Patch& p) {
  const float pitchVar =
      uniformInt(random, 0, 2) == 0 ? 3.0f : 0.3f;  // far enough to read ahead of recording
  p.signals[kInput] = randomSignal(random, 0.0f, -1.0f, 1.0f);
  if (p.signals[kInput].kind == Signal::Constant) p.signals[kInput].kind = Signal::Noise;
  p.signals[kPitch] = randomSignal(random, 0.5f, 0.0f, 1.0f);
  p.signals[kGrainSize] = randomSignal(random, 2.0f, 0.0f, 3.0f);
  p.signals[kGrainRate] = randomSignal(random, 2.0f, 0.02f, 3.0f);
  p.signals[kPitchVar] = randomSignal(random, 0.0f, 0.0f, pitchVar);
  p.signals[kGrainSizeVar] = randomSignal(random, 0.0f, 0.0f, 1.0f);
  p.signals[kGrainRateVar] = randomSignal(random, 0.0f, 0.0f, 1.0f);
  p.signals[kPhaseShift] = randomSignal(random, 0.0f, 0.0f, 1.0f);
  randomiseSettings(random, p.settings);
}

int randomCount(Random& random) {
  switch (uniformInt(random, 0, 9)) {
    case 0: return uniformInt(random, -3, 1);
    case 1: return uniformInt(random, 2, 9);
    case 2: return uniformInt(random, 10, 70);
    case 3: return uniformInt(random, 1000, 2500);
    default: return uniformInt(random, 60, 700);
  }
}

struct Scenario {
  float sampleRate;
  float maxBufferMs;
};

void runTrial(uint32_t seed, simd::Level level) {
  static const Scenario kScenarios[] = {
      {44100.0f, 500.0f}, {48000.0f, 100.0f}, {44100.0f, 20.0f}, {8000.0f, 500.0f}, {44100.0f, 0.0f},
      {44100.0f, 0.1f},   {1000.0f, 3.0f},    {96000.0f, 2.0f},  {22050.0f, 50.0f}, {44100.0f, 20000.0f},
  };
  Random random(seed);
  const Scenario scenario = kScenarios[uniformInt(random, 0, sizeof kScenarios / sizeof kScenarios[0] - 1)];

  GrainEngine engine;
  engine.resizeRecordBuffer(scenario.sampleRate, scenario.maxBufferMs);
  engine.createGrain();
  engine.prepare(scenario.sampleRate);
  engine.fillPitchTable();
  engine.useSimdLevel(level);
  ASSERT_TRUE(engine.ready());
  reference::GranulatorReference plain;
  plain.open(scenario.sampleRate, scenario.maxBufferMs);

  RandomGenerator draws;
  draws.seed(seed);
  reference::GranulatorRandom plainDraws{seed};

  Patch patch;
  randomisePatch(random, patch);
  std::vector<float> in[kStreams];
  std::vector<float> output[2], latency[2];
  const int total = 40000;
  for (int done = 0, call = 0; done < total; ++call) {
    if (uniformInt(random, 0, 40) == 0) randomisePatch(random, patch);
    if (uniformInt(random, 0, 15) == 0) randomiseSettings(random, patch.settings);
    if (uniformInt(random, 0, 10) == 0)
      patch.signals[uniformInt(random, 1, kStreams - 1)] = randomSignal(random, 0.0f, -2.0f, 2.0f);
    const int count = randomCount(random);
    const size_t size = static_cast<size_t>(count > 0 ? count : 1);
    for (int j = 0; j < kStreams; ++j) {
      in[j].resize(size);
      for (float& x : in[j]) x = patch.signals[j].next(random);
    }
    for (int side = 0; side < 2; ++side) {
      output[side].assign(size, 9.0f);
      latency[side].assign(size, -7.0f);
    }
    const GrainStreams streams{in[kInput].data(),        in[kPitch].data(),      in[kGrainSize].data(),
                               in[kGrainRate].data(),    in[kPitchVar].data(),   in[kGrainSizeVar].data(),
                               in[kGrainRateVar].data(), in[kPhaseShift].data(), latency[0].data(),
                               output[0].data()};
    const GrainSettings& s = patch.settings;
    const reference::GranulatorStreams plainStreams{in[kInput].data(),
                                                    in[kPitch].data(),
                                                    in[kGrainSize].data(),
                                                    in[kGrainRate].data(),
                                                    in[kPitchVar].data(),
                                                    in[kGrainSizeVar].data(),
                                                    in[kGrainRateVar].data(),
                                                    in[kPhaseShift].data(),
                                                    latency[1].data(),
                                                    output[1].data(),
                                                    s.on,
                                                    s.variablePitch,
                                                    s.glissAllowance,
                                                    s.envelopeType};
    engine.render(streams, count, s, draws);
    plain.process(plainStreams, count, plainDraws);

    size_t k = 0;
    while (k < size && same(output[0][k], output[1][k]) && bitsOf(latency[0][k]) == bitsOf(latency[1][k]))
      ++k;
    ASSERT_EQ(k, size) << "seed " << seed << ", call " << call << " (" << count << " samples), sample " << k
                       << ", overall " << done + static_cast<int>(k) << ": output " << output[0][k] << " vs "
                       << output[1][k] << " (bits " << std::hex << bitsOf(output[0][k]) << " vs "
                       << bitsOf(output[1][k]) << std::dec << "), latency " << latency[0][k] << " vs "
                       << latency[1][k];
    // The same grain starts drew the same numbers from the shared generator.
    RandomGenerator nextDraw = draws;
    reference::GranulatorRandom plainNextDraw = plainDraws;
    ASSERT_EQ(nextDraw.next(), plainNextDraw.next()) << "seed " << seed << ", call " << call;
    done += count > 0 ? count : 1;
  }
}

class GrainEngineEquivalence : public ::testing::TestWithParam<simd::Level> {};

TEST_P(GrainEngineEquivalence, EveryCallMatchesTheStraightforwardRoutineBitForBit) {
  if (GetParam() == simd::Level::Avx2 && simd::detectLevel() != simd::Level::Avx2)
    GTEST_SKIP() << "this processor has no AVX2";
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    runTrial(seed, GetParam());
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, GrainEngineEquivalence,
                         ::testing::Values(simd::Level::Sse2, simd::Level::Avx2),
                         [](const ::testing::TestParamInfo<simd::Level>& instance) {
                           return instance.param == simd::Level::Avx2 ? std::string("Avx2")
                                                                      : std::string("Sse2");
                         });

}  // namespace
