// The oscillator's DSP on every vector path against the plain routine of bench/reference: after
// every call, bit for bit, the phase, the increment and the wrap threshold that the following
// calls start from, and every output sample but where the C runtime and the vector functions
// round to neighbouring floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "oscillator/phase_oscillator.h"
#include "reference/oscillator_reference.h"
#include "support/random_signals.h"

namespace testing_support {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kSubnormal = 3e-40f;
constexpr float kSentinel = -123.25f;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Pitches from still (subnormal increments at -12 V) to far above the sample rate, and the values
// no pitch should have.
const float kPitches[] = {0.5f,        0.7f,  0.0f,  0.95f, 1.0f,  1.3f,  2.5f,  -1.0f,
                          -20.0f,      0.51f, -0.0f, kNaN,  kInf,  -kInf, 1e30f, kSubnormal,
                          -kSubnormal, 0.38f, 0.8f,  12.0f, -1.2f, -1.15f};
const float kLimits[] = {0.1f, 0.0f,  -0.0f, -0.5f, 0.5f,  0.3f,      -0.2f,
                         2.0f, -7.0f, kNaN,  kInf,  -kInf, kSubnormal};
// Phases a caller may leave behind, reached here by setting the state of both routines directly:
// on and around the wrap, slightly negative, tiny, huge, and not numbers at all.
const float kPhases[] = {0.0f,        -0.0f,  6.2831855f, 6.25f,      -0.01f,    kSubnormal,
                         -kSubnormal, 1e-30f, 1.5707964f, 3.1415927f, 4.712389f, 1e6f,
                         2e6f,        1e30f,  kNaN,       kInf,       -kInf};
const int kWaveforms[] = {1, 2, 3, 4, 5, 6, 0, 7, -1, 32767};
const float kSampleRates[] = {44100.0f, 48000.0f, 96000.0f, 8000.0f, 0.0f};

int randomCount(RandomSignals& random) {
  switch (random.integer(0, 5)) {
    case 0: return random.integer(0, 9);  // the tails around a vector
    case 1: return random.integer(10, 40);
    case 2: return random.integer(1000, 2100);
    default: return random.integer(41, 600);
  }
}

struct Pair {
  PhaseOscillator osc;
  reference::OscillatorReference plain;
};

void expectSameState(const Pair& run, const std::string& where) {
  ASSERT_TRUE(sameBits(run.osc.phase, run.plain.phase))
      << where << ": phase " << run.osc.phase << " against " << run.plain.phase;
  ASSERT_TRUE(sameBits(run.osc.increment, run.plain.increment)) << where;
  ASSERT_TRUE(sameBits(run.osc.wrapThreshold, run.plain.wrapThreshold)) << where;
  ASSERT_TRUE(sameBits(run.osc.lastPitch, run.plain.lastPitch)) << where;
}

TEST(WaveformEquivalence, EverySampleAndThePhaseMatchThePlainRoutine) {
  for (simd::Level level : runnableLevels()) {
    SCOPED_TRACE(levelName(level));
    RandomSignals random(20250611);
    long long samples = 0, differing = 0;
    for (int runIndex = 0; runIndex < 60; ++runIndex) {
      const int waveform = kWaveforms[runIndex % 10];
      const float sampleRate = kSampleRates[random.integer(0, 4)];
      Pair run;
      run.osc.prepare(sampleRate);
      run.plain.open(sampleRate);
      std::vector<float> expected, actual;
      for (int call = 0; call < 120; ++call) {
        const std::string where = "run " + std::to_string(runIndex) + ", waveform " +
                                  std::to_string(waveform) + ", call " + std::to_string(call);
        if (random.integer(0, 14) == 0) {
          const float phase = random.integer(0, 1) == 0 ? kPhases[random.integer(0, 16)]
                                                        : static_cast<float>(random.uniform(-0.2, 6.4));
          run.osc.phase = phase;
          run.plain.phase = phase;
        }
        const float pitch = random.integer(0, 2) == 0 ? static_cast<float>(random.uniform(-0.3, 1.4))
                                                      : kPitches[random.integer(0, 21)];
        const float limit = random.integer(0, 2) == 0 ? static_cast<float>(random.uniform(-0.6, 0.6))
                                                      : kLimits[random.integer(0, 12)];
        const int count = randomCount(random);
        // One more slot at each end, to see that nothing outside the call's samples is written.
        expected.assign(static_cast<size_t>(count) + 2, kSentinel);
        actual.assign(static_cast<size_t>(count) + 2, kSentinel);
        run.plain.process(&pitch, &limit, waveform, expected.data() + 1, count);
        // As the module does: a call without samples takes no control.
        if (count > 0) run.osc.setPitch(pitch);
        run.osc.render(waveform, PhaseOscillator::clampLimit(limit), actual.data() + 1, count, level);
        ASSERT_TRUE(sameBits(actual.front(), kSentinel) && sameBits(actual.back(), kSentinel)) << where;
        for (int i = 1; i <= count; ++i)
          differing += !sameBits(actual[static_cast<size_t>(i)], expected[static_cast<size_t>(i)]);
        expectSameState(run, where);
        samples += count;
      }
    }
    EXPECT_GT(samples, 1000000);
    // The vector functions are within an ulp of the exact values and the C runtime's nearly so:
    // their floats can differ only where the exact value lies that close to a rounding boundary,
    // about once in 2^28 results; a fault in the phases or the shaping shows in thousands.
    EXPECT_LE(differing * 1000000, samples * 5) << differing << " of " << samples << " samples differ";
  }
}

// The runs of float adds between wraps and the range of the phases, at the edges of the bounds
// they are taken within (an increment up to 1 for the runs and up to 2 for the range, a threshold
// within 1 of 2π, a first phase in [-1, 2π]) and just outside them. Increments, thresholds and
// phases are set directly; the pitch is held, so that neither routine recomputes the increment.
TEST(WaveformEquivalence, TheRunsOfFloatAddsMeetEveryWrap) {
  const float kTwoPi = 6.2831855f;
  const float increments[] = {1.0f,
                              std::nextafter(1.0f, 2.0f),
                              2.0f,
                              std::nextafter(2.0f, 0.0f),
                              std::nextafter(2.0f, 4.0f),
                              0.25076f,
                              0.0626894f,
                              0.5f,
                              0x1p-22f,
                              1e-7f,
                              0x1p-30f,
                              kSubnormal,
                              0.0f,
                              -0.0f,
                              1.9999f,
                              1.3f};
  const float phases[] = {-1.0f,  std::nextafter(-1.0f, -2.0f), 0.0f, 3.0f, std::nextafter(kTwoPi, 0.0f),
                          kTwoPi, std::nextafter(kTwoPi, 8.0f)};
  RandomSignals random(77);
  for (simd::Level level : runnableLevels()) {
    for (float increment : increments) {
      const float halfStepBelow = static_cast<float>(static_cast<double>(kTwoPi) - 0.5 * increment);
      const float thresholds[] = {halfStepBelow, kTwoPi, kTwoPi - 1.0f, std::nextafter(kTwoPi - 1.0f, 0.0f)};
      for (float threshold : thresholds) {
        for (float phase : phases) {
          const std::string where = std::string(levelName(level)) + ": increment " +
                                    std::to_string(increment) + ", threshold " + std::to_string(threshold) +
                                    ", phase " + std::to_string(phase);
          Pair run;
          run.osc.increment = run.plain.increment = increment;
          run.osc.wrapThreshold = run.plain.wrapThreshold = threshold;
          run.osc.phase = run.plain.phase = phase;
          run.osc.lastPitch = run.plain.lastPitch = 0.5f;
          const float pitch = 0.5f, limit = 0.1f;
          std::vector<float> expected(300), actual(300);
          for (int call = 0; call < 20; ++call) {
            const int count = random.integer(1, 300);
            const int waveform = kWaveforms[random.integer(0, 5)];
            run.plain.process(&pitch, &limit, waveform, expected.data(), count);
            run.osc.render(waveform, limit, actual.data(), count, level);
            for (int i = 0; i < count; ++i)
              ASSERT_TRUE(sameBits(actual[i], expected[i])) << where << ", call " << call << ", sample " << i;
            expectSameState(run, where);
          }
        }
      }
    }
  }
}

// A negative count renders nothing and leaves the phase where it was.
TEST(WaveformEquivalence, ANegativeCountTouchesNothing) {
  for (simd::Level level : runnableLevels()) {
    for (int waveform : {1, 3, 5}) {
      PhaseOscillator osc;
      osc.prepare(44100.0f);
      osc.setPitch(0.6f);
      osc.phase = 1.25f;
      float out[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
      osc.render(waveform, 0.2f, out + 2, -3, level);
      EXPECT_EQ(osc.phase, 1.25f) << levelName(level);
      for (float v : out) EXPECT_EQ(v, kSentinel) << levelName(level);
    }
  }
}

}  // namespace
}  // namespace testing_support
