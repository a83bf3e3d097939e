// Sixteen steps side by side against the same sixteen adds one after the other, for floats and
// doubles: everyday phases and positions, values at the ends of binades, increments that make
// ties and ones just beside them, steps found at one value and used at another, and the values
// the steps must refuse.
#include "even_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "common/float_bits.h"

namespace {

using Random = std::mt19937_64;
using even_steps::EvenSteps;

// Kept in memory, so that every add is rounded to T as the clock's adds are.
template <class T>
T added(T x, T increment) {
  volatile T sum = x + increment;
  return sum;
}

template <class T>
T uniform(Random& random, double lo, double hi) {
  return static_cast<T>(std::uniform_real_distribution<double>(lo, hi)(random));
}

int pick(Random& random, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

// The spacing of the values of T around x (x positive and finite).
template <class T>
T spacing(T x) {
  return std::nextafter(x, std::numeric_limits<T>::infinity()) - x;
}

// A value to step from: everyday sizes, any positive finite value, values just below and at a
// power of two, and now and then one the steps must refuse.
template <class T>
T startingValue(Random& random) {
  switch (pick(random, 0, 5)) {
    case 0: return uniform<T>(random, 0.0, 50000.0);
    case 1: {
      T x = fromBits<T>(static_cast<typename even_steps::Format<T>::Bits>(random()) >> 1);
      while (!std::isfinite(x))
        x = fromBits<T>(static_cast<typename even_steps::Format<T>::Bits>(random()) >> 1);
      return x;
    }
    case 2: {  // up to 40 spacings below a power of two
      const T power = std::ldexp(T(1), pick(random, -60, 60));
      const T below = std::nextafter(power, T(0));
      return below - spacing(below) * static_cast<T>(pick(random, 0, 40));
    }
    case 3: return std::ldexp(T(1), pick(random, -60, 60));
    case 4: return std::ldexp(uniform<T>(random, 1.0, 2.0), pick(random, -20, 40));
    default: {
      const T refused[] = {T(0),
                           -T(0),
                           -uniform<T>(random, 0.0, 1000.0),
                           std::numeric_limits<T>::denorm_min() * static_cast<T>(pick(random, 1, 1000)),
                           std::numeric_limits<T>::min(),
                           std::numeric_limits<T>::max(),
                           std::numeric_limits<T>::infinity(),
                           std::numeric_limits<T>::quiet_NaN()};
      return refused[pick(random, 0, 7)];
    }
  }
}

// An increment for steps from x: everyday sizes, exact ties of x's spacing u (odd multiples of
// u/2) and the values beside them, amounts below u/2, zeros, and ones the steps must refuse.
template <class T>
T incrementFor(Random& random, T x) {
  const T u = std::isfinite(x) && x > 0 ? spacing(x) : T(1);
  const T tie = u / 2 * static_cast<T>(2 * pick(random, 0, 20) + 1);
  switch (pick(random, 0, 7)) {
    case 0: return uniform<T>(random, 0.0, 1000.0);
    case 1: return tie;
    case 2: return std::nextafter(tie, T(0));
    case 3: return std::nextafter(tie, T(1e30));
    case 4: return u * uniform<T>(random, 0.0, 0.5);
    case 5: return u * uniform<T>(random, 0.0, 40.0);
    case 6: return pick(random, 0, 1) ? T(0) : -T(0);
    default: {
      const T refused[] = {-uniform<T>(random, 0.0, 10.0), std::numeric_limits<T>::infinity(),
                           std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::max(),
                           x * uniform<T>(random, 0.01, 0.2)};
      return refused[pick(random, 0, 4)];
    }
  }
}

template <class T>
class EvenStepsTest : public ::testing::Test {};
using Types = ::testing::Types<float, double>;
TYPED_TEST_SUITE(EvenStepsTest, Types);

TYPED_TEST(EvenStepsTest, SixteenStepsTakenTogetherAreTheSixteenAddsBitForBit) {
  using T = TypeParam;
  Random random(41);
  int taken = 0, fromElsewhere = 0;
  constexpr int kTrials = 400000;
  for (int trial = 0; trial < kTrials; ++trial) {
    EvenSteps<T> even;
    const T x = startingValue<T>(random);
    const T increment = incrementFor<T>(random, x);
    // Sometimes the step is found at another value of the binade first, as a later block uses
    // the step of an earlier one.
    const bool elsewhere = pick(random, 0, 2) == 0 && std::isfinite(x) && x > 0;
    if (elsewhere) {
      const T other = pick(random, 0, 1) ? std::nextafter(std::ldexp(T(1), std::ilogb(x) + 1), T(0))
                                         : x * uniform<T>(random, 0.5, 1.0);
      even.start(other, increment);
    }
    T y = x;
    T out[16];
    for (T& v : out) v = T(-7);
    if (!even.takeSixteen(y, increment, out)) {
      ASSERT_EQ(bitsOf(y), bitsOf(x)) << "refused steps leave the value";
      for (T v : out) ASSERT_EQ(v, T(-7)) << "refused steps write nothing";
      continue;
    }
    ++taken;
    fromElsewhere += elsewhere;
    T chain = x;
    for (int j = 0; j < 16; ++j) {
      ASSERT_EQ(bitsOf(out[j]), bitsOf(chain))
          << "trial " << trial << ": " << x << " + " << increment << ", value " << j;
      chain = added(chain, increment);
    }
    ASSERT_EQ(bitsOf(y), bitsOf(chain)) << "trial " << trial << ": " << x << " + " << increment;
  }
  EXPECT_GT(taken, kTrials / 4) << "the steps side by side went untested";
  EXPECT_GT(fromElsewhere, kTrials / 50) << "steps found at another value went untested";
}

TYPED_TEST(EvenStepsTest, BlocksFollowOneAnotherAsTheClockTakesThem) {
  using T = TypeParam;
  Random random(43);
  int taken = 0, blocks = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    EvenSteps<T> even;
    T x = startingValue<T>(random);
    T increment = incrementFor<T>(random, x);
    for (int block = 0; block < 64; ++block, ++blocks) {
      if (pick(random, 0, 15) == 0) increment = incrementFor<T>(random, x);  // the rate moved
      if (pick(random, 0, 31) == 0) x = x * uniform<T>(random, 0.0, 1.0);    // a grain start
      T chain = x;
      T expected[17];
      for (int j = 0; j <= 16; ++j) {
        expected[j] = chain;
        chain = added(chain, increment);
      }
      T out[16];
      T y = x;
      if (even.takeSixteen(y, increment, out)) {
        ++taken;
        for (int j = 0; j < 16; ++j) ASSERT_EQ(bitsOf(out[j]), bitsOf(expected[j])) << "trial " << trial;
        ASSERT_EQ(bitsOf(y), bitsOf(expected[16])) << "trial " << trial << ", block " << block;
      }
      x = expected[16];
    }
  }
  EXPECT_GT(taken, blocks / 4);
}

template <class T>
struct StepCase {
  const char* what;
  T x, increment;
};

TYPED_TEST(EvenStepsTest, StepsThatCouldRoundDifferentlyAreRefused) {
  using T = TypeParam;
  const T one = 1, u = spacing(one);  // the spacing in [1, 2)
  const StepCase<T> cases[] = {
      // From an odd multiple of u, a tie rounds up; from an even one, down.
      {"a tie", one + u, u / 2},
      {"an odd multiple of a tie", one, u * T(1.5)},
      {"the sixteenth step reaches the next binade", T(2) - 16 * u, u},
      {"a step beyond the binade", one, one},
      {"a negative increment", T(1.5), -u},
      {"a negative value", -T(1.5), u},
      {"zero", T(0), u},
      {"a binade whose half spacing is subnormal",
       std::ldexp(std::numeric_limits<T>::min(), std::numeric_limits<T>::digits - 1), T(0)},
      {"the largest binade, whose next power of two is infinite", std::numeric_limits<T>::max(), T(0)},
      {"not a number", std::numeric_limits<T>::quiet_NaN(), u},
      {"an increment not a number", one, std::numeric_limits<T>::quiet_NaN()},
      {"an infinite increment", one, std::numeric_limits<T>::infinity()},
  };
  for (const auto& c : cases) {
    EvenSteps<T> even;
    T y = c.x;
    T out[16];
    EXPECT_FALSE(even.takeSixteen(y, c.increment, out)) << c.what;
  }
  // A step found where the first sum rounds to the next power of two from above is no step for
  // the rest of the binade: 2 - u + 1.75u is 2 + 0.75u, which rounds to 2.
  EvenSteps<T> even;
  EXPECT_FALSE(even.start(T(2) - u, u * T(1.75)));
  T y = one;
  T out[16];
  const bool taken = even.coversSixteen(y, u * T(1.75)) && even.takeSixteen(y, u * T(1.75), out);
  EXPECT_TRUE(!taken || bitsOf(y) == bitsOf(one + 32 * u)) << "each step from 1 adds 2u";
}

TYPED_TEST(EvenStepsTest, EverydayStepsAreTakenTogether) {
  using T = TypeParam;
  const StepCase<T> cases[] = {
      {"a clock phase", T(30000.5), T(50.3)},
      {"a read position", T(12345), T(1.0594630943592953)},
      {"no step", T(17), T(0)},
      {"the lowest binade with a normal half spacing",
       std::ldexp(std::numeric_limits<T>::min(), std::numeric_limits<T>::digits), T(0)},
      {"the highest binade with a finite next power of two", std::numeric_limits<T>::max() / 2, T(1)},
  };
  for (const auto& c : cases) {
    EvenSteps<T> even;
    T y = c.x;
    T out[16];
    ASSERT_TRUE(even.takeSixteen(y, c.increment, out)) << c.what;
    T chain = c.x;
    for (int j = 0; j < 16; ++j) chain = added(chain, c.increment);
    EXPECT_EQ(bitsOf(y), bitsOf(chain)) << c.what;
  }
}

}  // namespace
