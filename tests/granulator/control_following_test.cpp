// The control following for many samples at once, on every vector path this processor runs,
// against its one-sample forms and plain definitions, over random and hostile samples.
#include "control_following.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../common/cpu_features.h"
#include "common/float_bits.h"

namespace {

using Random = std::mt19937;

// Control samples: mostly plausible, some repeated, some hostile (NaNs of several encodings,
// infinities, zeros of both signs, subnormals, huge values).
std::vector<float> controlSamples(Random& random, int count, float low, float high) {
  // Given as bit patterns because a plain float literal cannot choose between NaN encodings.
  static const uint32_t kHostile[] = {0x7FC00000u, 0xFFC00000u, 0x7FC12345u, 0x7F800001u, 0x7F800000u,
                                      0xFF800000u, 0x00000000u, 0x80000000u, 0x00000003u, 0x7F7FFFFFu,
                                      0xFF7FFFFFu, 0x4F000000u, 0x5F000000u};
  // The eight samples beyond count keep x[0] readable when count is 0, which the first-difference
  // test relies on.
  std::vector<float> x(static_cast<size_t>(count) + 8);
  float last = low;
  for (float& v : x) {
    // Of ten equally likely kinds, five are in range, three repeat the sample before, one is
    // hostile and one comes from a very wide range.
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (kind < 5)
      v = std::uniform_real_distribution<float>(low, high)(random);
    else if (kind < 8)
      v = last;
    else if (kind == 8)
      v = fromBits(
          kHostile[std::uniform_int_distribution<int>(0, sizeof kHostile / sizeof kHostile[0] - 1)(random)]);
    else
      v = std::uniform_real_distribution<float>(-1e10f, 1e10f)(random);
    // Updated for every kind, so a repeat can also follow a hostile sample and make a run of NaNs
    // or infinities.
    last = v;
  }
  return x;
}

// Each entry is 1/64 of an octave above the one before: index 0 holds 2^-5, index 320 holds 1,
// index 640 holds 32, and one more entry follows.
std::vector<double> pitchTable() {
  std::vector<double> t(642);
  for (int j = 0; j < 642; ++j) t[static_cast<size_t>(j)] = std::pow(2.0, j / 64.0 - 5.0);
  return t;
}

struct Level {
  const char* name;
  simd::Level level;
  control_following::PitchRatios pitchRatios;
  control_following::ClockIncrements clockIncrements;
};

const Level kLevels[] = {
    {"SSE2", simd::Level::Sse2, control_following::pitchRatiosSse2, control_following::clockIncrementsSse2},
    {"AVX2", simd::Level::Avx2, control_following::pitchRatiosAvx2, control_following::clockIncrementsAvx2},
};

// SSE2 is taken as present everywhere, while the AVX2 row depends on what the processor reports.
bool runs(const Level& l) { return l.level == simd::Level::Sse2 || simd::detectLevel() == simd::Level::Avx2; }

class ControlFollowing : public ::testing::TestWithParam<Level> {
 protected:
  // Skipping in SetUp keeps the test body from running, so AVX2 instructions are never executed on
  // a processor without them.
  void SetUp() override {
    if (!runs(GetParam())) GTEST_SKIP() << "this processor has no AVX2";
  }
};

TEST_P(ControlFollowing, PitchRatiosAreTheOneSampleRatiosBitForBit) {
  const std::vector<double> table = pitchTable();
  Random random(3);
  for (int trial = 0; trial < 4000; ++trial) {
    // Counts from 0 to 130 include the empty call and lengths that are no multiple of a vector
    // width, so leftover samples are tested as well.
    const int count = std::uniform_int_distribution<int>(0, 130)(random);
    const float spread = trial % 3 == 0 ? 2e6f : 1.2f;  // now and then far outside the table
    const std::vector<float> pitch = controlSamples(random, count, -spread, spread);
    // The extra last element is a guard: it must still be -1 after the call.
    std::vector<double> ratio(static_cast<size_t>(count) + 1, -1.0);
    GetParam().pitchRatios(pitch.data(), count, table.data(), ratio.data());
    for (int j = 0; j < count; ++j) {
      const double expected = control_following::pitchRatio(pitch[static_cast<size_t>(j)], table.data());
      // Bits are compared because == would reject two identical NaNs and accept zeros of opposite
      // sign.
      ASSERT_EQ(bitsOf(ratio[static_cast<size_t>(j)]), bitsOf(expected))
          << "pitch " << pitch[static_cast<size_t>(j)] << " at " << j << " of " << count;
    }
    ASSERT_EQ(ratio[static_cast<size_t>(count)], -1.0) << "wrote past the end";
  }
}

TEST_P(ControlFollowing, ClockIncrementsAreTheOneSampleIncrementsBitForBit) {
  Random random(5);
  const double numerators[] = {100.0, 50.0, 150.0, 97.03125, 1e-3, 1e30};
  const float limits[] = {44100.0f, 48000.0f, 8000.0f, 0.0f, std::numeric_limits<float>::infinity()};
  for (int trial = 0; trial < 20000; ++trial) {
    const int count = std::uniform_int_distribution<int>(0, 32)(random);
    const std::vector<float> rate = controlSamples(random, count, -0.5f, 3.0f);
    // Six numerators and five limits share no common factor, so 30 consecutive trials meet every
    // pairing.
    const double numerator = numerators[trial % 6];
    const float limit = limits[trial % 5];
    std::vector<float> increment(static_cast<size_t>(count) + 1, -1.0f);
    GetParam().clockIncrements(numerator, rate.data(), count, limit, increment.data());
    for (int j = 0; j < count; ++j) {
      const float expected =
          control_following::clockIncrement(numerator, rate[static_cast<size_t>(j)], limit);
      ASSERT_EQ(bitsOf(increment[static_cast<size_t>(j)]), bitsOf(expected))
          << "rate " << rate[static_cast<size_t>(j)] << " over " << numerator << ", limit " << limit;
    }
    ASSERT_EQ(increment[static_cast<size_t>(count)], -1.0f) << "wrote past the end";
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ControlFollowing, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<Level>& instance) {
                           // The name becomes part of the test's name, where GoogleTest accepts
                           // only letters, digits and underscores.
                           return std::string(instance.param.name);
                         });

// The changes of a whole stream as the one-sample routine finds them: against the value last
// followed, which starts as last.
std::vector<bool> followedChanges(const std::vector<float>& x, float last) {
  std::vector<bool> changed(x.size());
  for (size_t j = 0; j < x.size(); ++j) {
    // A NaN equals nothing, so it counts as a change even after the same NaN, and so does the
    // sample after it. Zeros of opposite sign compare equal and are no change.
    changed[j] = !(x[j] == last);
    if (changed[j]) last = x[j];
  }
  return changed;
}

// A sample that is no change compares equal to the value last followed, so either serves as the
// reference for the next one. A block can therefore start anywhere knowing only the sample before
// it. For 1, 1, 2 after a 1, the block of the last two samples gives binary 10.
TEST(ControlChanges, ComparingWithTheSampleBeforeFindsTheChangesFromTheValueLastFollowed) {
  Random random(17);
  for (int trial = 0; trial < 20000; ++trial) {
    const std::vector<float> x = controlSamples(random, 120, -1.0f, 1.0f);
    // Odd trials start from the first sample's own value, so it is no change unless it is NaN;
    // even trials start from its negative, a change unless it is zero.
    const float first = trial % 2 ? x[0] : -x[0];
    const std::vector<bool> changed = followedChanges(x, first);
    for (int block = 0; block < 6; ++block) {
      // The furthest block ends at 116, within the 120 samples whose changes were worked out for
      // the whole stream.
      const int begin = std::uniform_int_distribution<int>(0, 100)(random);
      const int count = std::uniform_int_distribution<int>(0, 16)(random);
      const uint32_t bits = control_following::changes(
          x.data() + begin, count, begin == 0 ? first : x[static_cast<size_t>(begin) - 1]);
      for (int j = 0; j < count; ++j)
        ASSERT_EQ((bits >> j & 1) != 0, changed[static_cast<size_t>(begin + j)])
            << "trial " << trial << ", sample " << begin + j;
      ASSERT_EQ(bits >> count, 0u) << "bits past the count";
    }
  }
}

TEST(ControlChanges, TheFirstDifferentSampleIsTheFirstChange) {
  Random random(19);
  for (int trial = 0; trial < 100000; ++trial) {
    const int count = std::uniform_int_distribution<int>(0, 70)(random);
    std::vector<float> x = controlSamples(random, count, -1.0f, 1.0f);
    const float last = trial % 2 ? x[0] : std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
    // In every third trial about nine samples in ten are set to last. Without this the first
    // difference would mostly fall within the first few samples, and long equal runs would go
    // untested.
    if (trial % 3 == 0)
      for (int j = 0; j < count; ++j)
        if (std::uniform_int_distribution<int>(0, 9)(random) != 0) x[static_cast<size_t>(j)] = last;
    // Without a difference the answer is count itself. With last at 0.5, the samples 0.5, 0.5, 0.7
    // give 2; a NaN in last gives 0 for any nonempty input.
    int expected = 0;
    while (expected < count && x[static_cast<size_t>(expected)] == last) ++expected;
    ASSERT_EQ(control_following::firstDifferent(x.data(), count, last), expected);
  }
}

TEST(ControlChanges, FiniteBoundsAreTheLowestAndHighestOrFalse) {
  Random random(23);
  for (int trial = 0; trial < 100000; ++trial) {
    // At least one sample is needed, since the expected bounds start from x[0].
    const int count = std::uniform_int_distribution<int>(1, 40)(random);
    std::vector<double> x(static_cast<size_t>(count));
    for (double& v : x) v = std::uniform_real_distribution<double>(-5.0, 40.0)(random);
    if (trial % 4 == 0) {
      const double hostile[] = {NAN, -NAN, INFINITY, -INFINITY};
      // Only multiples of 4 get here, so trial / 4 steps by one and trials 0, 4, 8 and 12 take the
      // four values in turn. The position is random, so the bad value may sit anywhere in the
      // input.
      x[static_cast<size_t>(std::uniform_int_distribution<int>(0, count - 1)(random))] =
          hostile[trial / 4 % 4];
    }
    bool finite = true;
    double low = x[0], high = x[0];
    for (double v : x) {
      finite = finite && std::isfinite(v);
      low = std::fmin(low, v);
      high = std::fmax(high, v);
    }
    double gotLow = 0.0, gotHigh = 0.0;
    ASSERT_EQ(control_following::finiteBounds(x.data(), count, gotLow, gotHigh), finite);
    // Bounds are compared only for finite input; after a false result the test expects nothing of
    // the two outputs.
    if (!finite) continue;
    ASSERT_EQ(gotLow, low);
    ASSERT_EQ(gotHigh, high);
  }
}

}  // namespace
