// The arithmetic identities the grain engine's fast paths rest on, checked against the double
// arithmetic they replace on large random and edge-case sets: the clock's float add, the start
// threshold as a float, and the envelope position as a float product.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "common/float_bits.h"
#include "control_following.h"

namespace {

using Random = std::mt19937;

// Kept in memory, so that the compiler cannot narrow the double arithmetic it goes through.
double stored(double x) {
  volatile double v = x;
  return v;
}

constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Floats spread over every exponent and both signs, then some of the values the grain clock
// and envelope see (phases, increments and steps of everyday sizes).
float randomFloat(Random& random) {
  switch (std::uniform_int_distribution<int>(0, 3)(random)) {
    case 0: {
      float f = fromBits(static_cast<uint32_t>(random()));
      while (!std::isfinite(f)) f = fromBits(static_cast<uint32_t>(random()));
      return f;
    }
    case 1: return std::uniform_real_distribution<float>(-50000.0f, 50000.0f)(random);
    case 2:
      return std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(random),
                        std::uniform_int_distribution<int>(-30, 30)(random));
    default: return static_cast<float>(std::uniform_int_distribution<int>(-4000, 4000)(random)) * 0.25f;
  }
}

// A second operand whose exponent lies 20 to 40 below the first's, near the point where the
// double sum stops being exact, with halfway cases among them.
float nearGap(Random& random, float a) {
  const int e = std::ilogb(a == 0.0f ? 1.0f : a) - std::uniform_int_distribution<int>(20, 40)(random);
  float b = std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(random), e);
  if (std::uniform_int_distribution<int>(0, 3)(random) == 0) b = std::ldexp(1.0f, e);  // a power of two: ties
  return std::uniform_int_distribution<int>(0, 1)(random) ? b : -b;
}

TEST(ExactArithmetic, TheClockSumInFloatIsTheDoubleSumRoundedToFloat) {
  const float edges[] = {0.0f,     -0.0f, kTiny,       -kTiny,     1e-38f,
                         kMax,     -kMax, 1.0f,        -1.0f,      std::nextafter(1.0f, 2.0f),
                         44100.0f, 50.0f, 16777216.0f, 16777217.0f};
  auto check = [](float a, float b) {
    const float single = a + b;
    const float twice = static_cast<float>(stored(static_cast<double>(a) + static_cast<double>(b)));
    if (std::isfinite(single))
      ASSERT_EQ(bitsOf(single), bitsOf(twice)) << a << " + " << b;
    else
      ASSERT_FALSE(std::isfinite(twice)) << a << " + " << b;  // such a step is dropped either way
  };
  for (float a : edges)
    for (float b : edges) check(a, b);
  Random random(7);
  for (int i = 0; i < 1000000; ++i) {
    const float a = randomFloat(random);
    check(a, randomFloat(random));
    check(a, nearGap(random, a));
    check(a, std::nextafter(-a, 0.0f));  // cancellation
  }
  check(kMax, kMax);
  check(kMax, std::ldexp(1.0f, 103));  // half an ulp of the largest float: overflows in both
  check(kInf, 1.0f);
}

TEST(ExactArithmetic, TheStartThresholdAsAFloatOrdersEveryFloatAsTheDoubleThresholdDoes) {
  Random random(11);
  std::vector<double> thresholds = {0.0,
                                    -0.0,
                                    1.0,
                                    44100.0,
                                    44100.5,
                                    1e300,
                                    -1e300,
                                    3.4028235677973366e38,
                                    -3.4028235677973366e38,
                                    1e-320,
                                    -1e-320,
                                    INFINITY,
                                    -INFINITY,
                                    NAN};
  for (int i = 0; i < 200000; ++i) {
    const float f = randomFloat(random);
    const double up = std::nextafter(static_cast<double>(f), INFINITY);
    const double down = std::nextafter(static_cast<double>(f), -INFINITY);
    const double mid = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, kInf))) / 2;
    thresholds.insert(thresholds.end(),
                      {static_cast<double>(f), up, down, mid,
                       static_cast<double>(randomFloat(random)) + randomFloat(random) * 1e-9});
  }
  for (double t : thresholds) {
    const float least = control_following::leastFloatAtOrAbove(t);
    const float probes[] = {least,
                            std::nextafter(least, -kInf),
                            std::nextafter(least, kInf),
                            randomFloat(random),
                            kInf,
                            -kInf,
                            kMax,
                            -kMax,
                            0.0f,
                            std::numeric_limits<float>::quiet_NaN()};
    for (float x : probes)
      ASSERT_EQ(static_cast<double>(x) >= t, x >= least) << "threshold " << t << ", phase " << x;
  }
}

TEST(ExactArithmetic, TheEnvelopePositionFromPhaseZeroIsTheFloatProduct) {
  auto check = [](float phase, float step) {
    const float single = phase * step;
    const float twice = static_cast<float>(stored(static_cast<double>(phase) * static_cast<double>(step)));
    if (std::isnan(single))
      ASSERT_TRUE(std::isnan(twice)) << phase << " * " << step;  // a NaN position reads position 0
    else
      ASSERT_EQ(bitsOf(single), bitsOf(twice)) << phase << " * " << step;
  };
  const float edges[] = {0.0f, -0.0f, kTiny, kMax, -kMax, kInf, 1.0f, 1.5f, 3.0f, 1e-20f, 1e20f};
  for (float a : edges)
    for (float b : edges) check(a, b);
  Random random(13);
  for (int i = 0; i < 2000000; ++i) check(randomFloat(random), randomFloat(random));
}

}  // namespace
