// The oscillator's DSP on its own: the increment and wrap arithmetic, the starting values, the
// shaping rules at chosen phases, and the guards that keep the phase finite.
#include "oscillator/phase_oscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "reference/oscillator_reference.h"
#include "support/random_signals.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kTwoPi = 6.2831855f;

TEST(PhaseOscillator, StartsWithDefinedValuesEvenInDirtyMemory) {
  alignas(PhaseOscillator) unsigned char memory[sizeof(PhaseOscillator)];
  std::memset(memory, 0xFF, sizeof memory);  // NaN in every float
  auto* osc = new (memory) PhaseOscillator;
  EXPECT_EQ(osc->phase, 0.0f);
  EXPECT_EQ(osc->lastPitch, -20.0f);
  EXPECT_EQ(osc->increment, 0.0f);
  EXPECT_EQ(osc->wrapThreshold, kTwoPi);
  EXPECT_EQ(osc->inverseSampleRate, 1.0f / 44100.0f);
}

TEST(PhaseOscillator, PrepareRestartsAndTakesTheSampleRate) {
  PhaseOscillator osc;
  osc.prepare(44100.0f);
  osc.setPitch(0.5f);
  float out[10];
  osc.render(PhaseOscillator::kSin, 0.5f, out, 10);
  osc.prepare(48000.0f);
  EXPECT_EQ(osc.phase, 0.0f);
  EXPECT_EQ(osc.lastPitch, -20.0f);
  EXPECT_EQ(osc.inverseSampleRate, static_cast<float>(1.0 / 48000.0));
}

TEST(PhaseOscillator, FiveVoltsAt44100GivesTheIncrementOf440Hz) {
  PhaseOscillator osc;
  osc.prepare(44100.0f);
  osc.setPitch(0.5f);
  EXPECT_NEAR(osc.increment, 0.0626894, 1e-7);
  EXPECT_NEAR(osc.wrapThreshold, 6.2518406, 1e-7);
  EXPECT_EQ(osc.lastPitch, 0.5f);
  float first;
  osc.render(PhaseOscillator::kSin, 0.5f, &first, 1);
  EXPECT_EQ(osc.phase, osc.increment) << "the phase advances before the first sample";
  EXPECT_NEAR(first, 0.0313242, 1e-7);
}

TEST(PhaseOscillator, EvaluatesTheIncrementInDoubleAndRoundsItOnce) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (float pitch : {0.013f, 0.1f, 0.37f, 0.5f, 0.61f, 0.73f, 0.9f}) {
      PhaseOscillator osc;
      osc.prepare(rate);
      osc.setPitch(pitch);
      const double hertz = std::pow(2.0, 10.0 * static_cast<double>(pitch) - 5.0) * 440.0;
      const double radians = hertz * static_cast<double>(static_cast<float>(1.0 / rate)) * 6.2831855f;
      EXPECT_EQ(osc.increment, static_cast<float>(radians)) << "pitch " << pitch << " at " << rate;
    }
  }
}

TEST(PhaseOscillator, IgnoresANaNPitchAndRecomputesOnlyOnAChange) {
  PhaseOscillator osc;
  osc.prepare(44100.0f);
  osc.setPitch(0.5f);
  const float at440 = osc.increment;
  osc.setPitch(kNaN);
  EXPECT_EQ(osc.increment, at440);
  EXPECT_EQ(osc.lastPitch, 0.5f);
  osc.setPitch(0.6f);
  EXPECT_NEAR(osc.increment, 2.0 * at440, 1e-6);
  // A stored increment that no longer matches the pitch shows that an equal pitch is skipped.
  osc.increment = 1.0f;
  osc.setPitch(0.6f);
  EXPECT_EQ(osc.increment, 1.0f);
}

TEST(PhaseOscillator, WrapsAtTwoPiLessHalfAnIncrement) {
  PhaseOscillator osc;
  osc.prepare(44100.0f);
  osc.setPitch(0.55f);  // about 622 Hz
  const float inc = osc.increment;
  float out[1];
  int wraps = 0;
  bool sawNegative = false;
  float previous = osc.phase;
  for (int i = 0; i < 44100; ++i) {
    osc.render(PhaseOscillator::kSin, 0.5f, out, 1);
    const double sum = static_cast<double>(previous) + inc;
    if (osc.phase < previous) {
      ++wraps;
      // The period comes off the unrounded sum: one rounding, to the float nearest the result.
      EXPECT_EQ(osc.phase, static_cast<float>(sum - kTwoPi)) << i;
      EXPECT_GE(sum, osc.wrapThreshold) << i;
    } else {
      EXPECT_LT(sum, osc.wrapThreshold) << "a sum at the threshold must wrap, sample " << i;
    }
    EXPECT_GE(osc.phase, -0.5f * inc) << i;
    sawNegative |= osc.phase < 0.0f;
    previous = osc.phase;
  }
  EXPECT_NEAR(wraps, 622, 1);
  EXPECT_TRUE(sawNegative) << "just after a wrap the phase can be slightly negative";
}

// One step from a set phase, increment and threshold.
float phaseAfterOneStep(float phase, float increment, float wrapThreshold) {
  PhaseOscillator osc;
  osc.phase = phase;
  osc.increment = increment;
  osc.wrapThreshold = wrapThreshold;
  float out;
  osc.render(PhaseOscillator::kSin, 0.5f, &out, 1);
  return osc.phase;
}

TEST(PhaseOscillator, TestsTheUnroundedSumAgainstTheThreshold) {
  struct Case {
    float phase, increment, wrapThreshold, expected;
  };
  const float below = 6.25f - 0x1p-21f;  // the float just under 6.25
  const Case cases[] = {
      // A sum exactly at the threshold wraps.
      {6.0f, 0.25f, 6.25f, 6.25f - kTwoPi},
      // A sum just under it does not, though it rounds up onto it as a float.
      {below, 0x1p-22f + 0x1p-30f, 6.25f, 6.25f},
      // Wrapping keeps the increment's low bits that a float sum would have dropped.
      {6.25f, 0.0626894f, 6.2518406f, static_cast<float>(6.25 + 0.0626894f - 6.2831855f)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(phaseAfterOneStep(c.phase, c.increment, c.wrapThreshold), c.expected)
        << c.phase << " + " << c.increment;
  }
  EXPECT_NE(static_cast<float>(static_cast<float>(6.25f + 0.0626894f) - kTwoPi), cases[2].expected)
      << "the last case must tell one rounding from two";
}

TEST(PhaseOscillator, AnIncrementAboveTwoPiIsNotFolded) {
  PhaseOscillator osc;
  osc.prepare(100.0f);  // 440 Hz at 100 Hz: about 27.6 radians a sample
  osc.setPitch(0.5f);
  const double inc = osc.increment;
  ASSERT_GT(inc, 2.0 * kTwoPi);
  float out[50];
  osc.render(PhaseOscillator::kSin, 0.5f, out, 50);
  EXPECT_NEAR(osc.phase, 50 * (inc - kTwoPi), 1e-3) << "one period comes off per sample, no more";
}

TEST(PhaseOscillator, UnusableSampleRatesRunAtTheDefaultRate) {
  for (float rate : {0.0f, -44100.0f, kNaN, kInf, 1e-40f}) {
    SCOPED_TRACE(rate);
    PhaseOscillator osc;
    osc.inverseSampleRate = 0.25f;
    osc.prepare(rate);
    EXPECT_EQ(osc.inverseSampleRate, 1.0f / 44100.0f);
  }
}

TEST(PhaseOscillator, ExtremePitchesKeepEveryOutputInRange) {
  for (float pitch : {11.0f, 20.0f, 1e30f, kInf, -10.0f, -1e30f, -kInf}) {
    SCOPED_TRACE(pitch);
    for (int waveform = 1; waveform <= 6; ++waveform) {
      PhaseOscillator osc;
      osc.prepare(44100.0f);
      osc.setPitch(pitch);
      EXPECT_TRUE(osc.increment >= 0.0f && osc.increment <= PhaseOscillator::kMaxIncrement);
      float out[4096];
      osc.render(waveform, 0.2f, out, 4096);
      for (float v : out) ASSERT_TRUE(v >= -0.5f && v <= 0.5f) << "waveform " << waveform << ": " << v;
      ASSERT_TRUE(std::isfinite(osc.phase));
    }
  }
}

TEST(PhaseOscillator, AHugePhaseStopsGrowingInsteadOfOverflowing) {
  PhaseOscillator osc;
  osc.prepare(44100.0f);
  osc.setPitch(1e30f);
  osc.phase = 1e38f;  // where a phase driven by the largest increment ends up
  float out[256];
  osc.render(PhaseOscillator::kSquare, 0.0f, out, 256);
  EXPECT_TRUE(std::isfinite(osc.phase));
  for (float v : out) EXPECT_TRUE(v == 0.5f || v == -0.5f || v == 0.0f) << v;
}

TEST(PhaseOscillator, ClampsTheLimit) {
  const float cases[][2] = {{3.0f, 0.5f},   {0.5f, 0.5f},  {0.2f, 0.2f}, {0.0f, 0.0f},  {-0.3f, -0.3f},
                            {-0.7f, -0.5f}, {kNaN, -0.5f}, {kInf, 0.5f}, {-kInf, -0.5f}};
  for (const auto& c : cases) EXPECT_EQ(PhaseOscillator::clampLimit(c[0]), c[1]) << c[0];
}

// One sample of a waveform at phase phi, with the increment 0 so the phase stays where it is.
float sampleAt(int waveform, float phi, float limit) {
  PhaseOscillator osc;
  osc.phase = phi;
  float out = 123.0f;
  osc.render(waveform, limit, &out, 1);
  return out;
}

float halfTan(float phi) { return static_cast<float>(0.5 * std::tan(static_cast<double>(phi))); }
float halfSin(float phi) { return static_cast<float>(0.5 * std::sin(static_cast<double>(phi))); }

struct RowCase {
  int waveform;
  float phi;
  float limit;
  float expected;
};

TEST(PhaseOscillator, ShapesEachRowByItsOrderedTests) {
  using P = PhaseOscillator;
  // 0.5 tan φ: 0.3 -> 0.155, 0.8 -> 0.515, 1.0 -> 0.779, 1.2 -> 1.286, 2.0 -> -1.093, 3.0 -> -0.071.
  const RowCase cases[] = {
      {P::kSin, 1.0f, -0.5f, halfSin(1.0f)},
      {P::kCos, 1.0f, 0.0f, static_cast<float>(0.5 * std::cos(1.0))},
      {P::kTan, 0.3f, 0.3f, halfTan(0.3f)},
      {P::kTan, 1.2f, 0.3f, 0.5f},
      {P::kTan, 2.0f, 0.3f, -0.5f},
      {P::kTan, 3.0f, 0.3f, halfTan(3.0f)},
      {P::kTan, 3.0f, -0.2f, 0.5f},
      {P::kTan, 2.0f, -0.2f, -0.5f},
      {P::kHypertan, 0.3f, 0.3f, halfTan(0.3f)},
      {P::kHypertan, 1.2f, 0.3f, 0.0f},
      {P::kHypertan, 0.8f, 0.3f, 0.0f},
      {P::kHypertan, 2.0f, 0.3f, 0.0f},
      {P::kHypertan, 1.2f, 0.5f, 0.0f},
      {P::kHypertan, 0.3f, -0.2f, 0.0f},
      {P::kHypertan, 2.0f, -0.2f, 0.0f},
      {P::kSqrSaw, 0.3f, 0.3f, halfTan(0.3f)},
      {P::kSqrSaw, 0.8f, 0.3f, -0.5f * halfTan(0.8f)},
      {P::kSqrSaw, 1.0f, 0.3f, 0.5f},
      {P::kSqrSaw, 2.0f, 0.3f, 0.5f},
      {P::kSqrSaw, 3.0f, 0.3f, halfTan(3.0f)},
      {P::kSqrSaw, 0.3f, -0.2f, 0.5f},
      {P::kSqrSaw, 2.0f, -0.2f, 0.5f},
      {P::kSquare, 0.2f, 0.3f, halfSin(0.2f)},
      {P::kSquare, 1.0f, 0.3f, 0.5f},
      {P::kSquare, 4.0f, 0.3f, -0.5f},
      {P::kSquare, 1.0f, 0.5f, halfSin(1.0f)},
      {P::kSquare, 0.0f, 0.0f, 0.0f},
      {P::kSquare, 3.0f, 0.0f, 0.5f},
      {P::kSquare, 4.0f, -0.4f, 0.5f},
      {P::kSquare, 4.5f, -0.4f, -0.5f},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE("waveform " + std::to_string(c.waveform) + " at " + std::to_string(c.phi) + ", limit " +
                 std::to_string(c.limit));
    EXPECT_EQ(sampleAt(c.waveform, c.phi, c.limit), c.expected);
  }
}

TEST(PhaseOscillator, AValueExactlyOnALimitPassesBothStrictTests) {
  // The limit is the function's own value (0.5 tan 0.3 > 0, 0.5 sin 0.2 > 0) or its negation
  // (0.5 tan 3.0 < 0, 0.5 sin 4.0 < 0), so the value stands exactly on one of the two jumps.
  using P = PhaseOscillator;
  const RowCase cases[] = {
      {P::kTan, 0.3f, halfTan(0.3f), halfTan(0.3f)},      {P::kTan, 3.0f, -halfTan(3.0f), halfTan(3.0f)},
      {P::kHypertan, 0.3f, halfTan(0.3f), halfTan(0.3f)}, {P::kHypertan, 3.0f, -halfTan(3.0f), halfTan(3.0f)},
      {P::kSqrSaw, 0.3f, halfTan(0.3f), halfTan(0.3f)},   {P::kSqrSaw, 3.0f, -halfTan(3.0f), halfTan(3.0f)},
      {P::kSquare, 0.2f, halfSin(0.2f), halfSin(0.2f)},   {P::kSquare, 4.0f, -halfSin(4.0f), halfSin(4.0f)},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE("waveform " + std::to_string(c.waveform) + " at " + std::to_string(c.phi) + ", limit " +
                 std::to_string(c.limit));
    EXPECT_EQ(sampleAt(c.waveform, c.phi, c.limit), c.expected);
  }
}

TEST(PhaseOscillator, AWaveformOutsideTheListRendersTheSine) {
  for (int waveform : {0, 7, -1, 1000, 32767, -32768}) {
    EXPECT_EQ(sampleAt(waveform, 1.3f, 0.1f), halfSin(1.3f)) << waveform;
  }
}

}  // namespace

namespace testing_support {
namespace {

// The oscillator against the plain routine on every vector path: random pitches (from still to
// far above the sample rate), limits (clamped, and NaN), waveforms (also outside the list) and
// call lengths. The phase must follow exactly; a sample may differ only where the plain
// routine's C-runtime function and the vector one round to neighbouring floats, which happens
// for about one double result in 2^28 (an ulp of error decides the float only that close to a
// rounding boundary), so a handful in a million would already show a fault.
TEST(PhaseOscillator, RendersAsThePlainRoutineWithTheSamePhase) {
  const float pitches[] = {0.5f, 0.4f, 0.72f, 0.1f, 1.0f, 1.3f, 2.5f, -1.0f, -20.0f, 0.51f};
  const float limits[] = {
      0.1f, 0.0f, -0.5f, 0.5f, 0.3f, -0.2f, 2.0f, -7.0f, std::numeric_limits<float>::quiet_NaN()};
  for (simd::Level level : runnableLevels()) {
    SCOPED_TRACE(levelName(level));
    RandomSignals random(3);
    long long samples = 0, differing = 0;
    for (int run = 0; run < 16; ++run) {
      const int waveform = run % 8;  // 0 and 7 lie outside the list
      const float sampleRate = random.integer(0, 1) == 0 ? 44100.0f : 96000.0f;
      PhaseOscillator osc;
      osc.prepare(sampleRate);
      reference::OscillatorReference plain;
      plain.open(sampleRate);
      std::vector<float> expected, actual;
      for (int call = 0; call < 400; ++call) {
        const float pitch = random.integer(0, 2) == 0 ? static_cast<float>(random.uniform(0.0, 1.2))
                                                      : pitches[random.integer(0, 9)];
        const float limit = random.integer(0, 2) == 0 ? static_cast<float>(random.uniform(-0.6, 0.6))
                                                      : limits[random.integer(0, 8)];
        const int count = random.integer(1, 4) == 1 ? random.integer(1, 9) : random.integer(1, 600);
        expected.assign(static_cast<size_t>(count), 0.0f);
        actual.assign(static_cast<size_t>(count), 0.0f);
        plain.process(&pitch, &limit, waveform, expected.data(), count);
        osc.setPitch(pitch);
        osc.render(waveform, PhaseOscillator::clampLimit(limit), actual.data(), count, level);
        ASSERT_EQ(osc.phase, plain.phase) << "run " << run << ", call " << call;
        for (int i = 0; i < count; ++i)
          differing +=
              std::memcmp(&expected[static_cast<size_t>(i)], &actual[static_cast<size_t>(i)], 4) != 0;
        samples += count;
      }
    }
    std::printf("%s: %lld of %lld samples differ from the plain routine's\n", levelName(level), differing,
                samples);
    EXPECT_LE(differing * 1000000, samples * 5);
  }
}

}  // namespace
}  // namespace testing_support
