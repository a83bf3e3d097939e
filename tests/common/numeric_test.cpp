// The conversions every DSP core shares: truncation toward zero as the SSE2 instructions do it,
// and the pitch ratio at 1 V per octave with 5 V at unity.
#include "common/numeric.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A value read back from memory, so that the conversion under test runs as an instruction: the
// compiler folds a conversion of a constant itself, and saturates where the instruction gives
// INT_MIN.
template <class T>
T atRunTime(T x) {
  volatile T held = x;
  return held;
}

struct TruncationCase {
  double value;
  int whole;
};

// Negative values, halves, values just beside whole numbers, the two zeros, the ends of the
// 32-bit range and beyond, and values that are not numbers.
const TruncationCase kTruncations[] = {
    {0.0, 0},
    {-0.0, 0},
    {0.5, 0},
    {-0.5, 0},
    {1.5, 1},
    {-1.5, -1},
    {2.5, 2},
    {-2.5, -2},
    {std::nextafter(1.0, 0.0), 0},
    {std::nextafter(-1.0, 0.0), 0},
    {std::nextafter(3.0, 0.0), 2},
    {std::nextafter(-3.0, 0.0), -2},
    {std::nextafter(3.0, 4.0), 3},
    {1e-300, 0},
    {-7.999, -7},
    {1000000.75, 1000000},
    {2147483647.0, INT_MAX},
    {2147483647.75, INT_MAX},
    {-2147483648.0, INT_MIN},
    {-2147483648.75, INT_MIN},
    {2147483648.0, INT_MIN},  // beyond the range: the instruction's one answer for every misfit
    {-2147483649.0, INT_MIN},
    {1e300, INT_MIN},
    {kInf, INT_MIN},
    {-kInf, INT_MIN},
    {kNaN, INT_MIN},
};

TEST(TruncateToInt, TruncatesDoublesTowardZero) {
  for (const TruncationCase& c : kTruncations) {
    EXPECT_EQ(truncateToInt(atRunTime(c.value)), c.whole) << c.value;
  }
}

// The same cases in single precision, where the float holds the value exactly, or the nearest
// float lies on the same side of every whole number around it.
TEST(TruncateToInt, TruncatesFloatsTowardZero) {
  for (const TruncationCase& c : kTruncations) {
    const float f = static_cast<float>(c.value);
    if (static_cast<double>(f) != c.value && std::isfinite(c.value) && std::fabs(c.value) < 1e30) continue;
    EXPECT_EQ(truncateToInt(atRunTime(f)), c.whole) << c.value;
  }
  EXPECT_EQ(truncateToInt(atRunTime(std::nextafter(1.0f, 0.0f))), 0);
  EXPECT_EQ(truncateToInt(atRunTime(std::nextafter(-5.0f, 0.0f))), -4);
  EXPECT_EQ(truncateToInt(atRunTime(2147483520.0f)), 2147483520);  // the largest float below 2^31
  EXPECT_EQ(truncateToInt(atRunTime(2147483648.0f)), INT_MIN);
}

// Anywhere inside the range, the whole number std::trunc finds.
TEST(TruncateToInt, AgreesWithTruncInsideTheRange) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> anywhere(-2147483648.0, 2147483647.0);
  std::uniform_real_distribution<double> near(-4.0, 4.0);
  for (int i = 0; i < 100000; ++i) {
    const double x = i % 2 ? anywhere(random) : near(random);
    ASSERT_EQ(truncateToInt(x), static_cast<int>(std::trunc(x))) << x;
    const float f = static_cast<float>(x);
    if (std::fabs(f) < 2147483648.0f) {
      ASSERT_EQ(truncateToInt(f), static_cast<int>(std::trunc(f))) << f;
    }
  }
}

struct RatioCase {
  double signal;  // 1.0 = 10 V
  double ratio;
};

TEST(VoltsToRatio, GivesOneOctavePerVoltWithUnityAtFiveVolts) {
  const RatioCase cases[] = {
      {0.0, 0.03125},
      {0.5, 1.0},
      {1.0, 32.0},
      {0.4, 0.5},
      {0.6, 2.0},
      {0.1, 0.0625},
      {-0.1, 0.015625},
      {0.55, std::sqrt(2.0)},
      {0.45, std::sqrt(0.5)},
  };
  for (const RatioCase& c : cases) {
    EXPECT_DOUBLE_EQ(voltsToRatio(c.signal), c.ratio) << c.signal;
  }
  // Where 10 v and the ratio are exact, so is the result.
  EXPECT_EQ(voltsToRatio(0.0), 0.03125);
  EXPECT_EQ(voltsToRatio(0.5), 1.0);
  EXPECT_EQ(voltsToRatio(1.0), 32.0);
}

// In volts as a panel shows them, in the granulator's table steps of 1/64 V: entry j is
// 2^(j/64 - 5), so every 64 entries double the ratio and entry 320 is unity.
TEST(RatioAtVolts, DoublesEveryVoltFromOneThirtySecondAtZero) {
  EXPECT_EQ(ratioAtVolts(0.0), 0.03125);
  EXPECT_EQ(ratioAtVolts(320 / 64.0), 1.0);
  EXPECT_EQ(ratioAtVolts(640 / 64.0), 32.0);
  for (int j = 0; j + 64 <= 641; ++j) {
    EXPECT_DOUBLE_EQ(ratioAtVolts((j + 64) / 64.0), 2.0 * ratioAtVolts(j / 64.0)) << j;
    EXPECT_DOUBLE_EQ(ratioAtVolts(j / 64.0), std::exp2(j / 64.0 - 5.0)) << j;
  }
  EXPECT_TRUE(std::isnan(ratioAtVolts(kNaN)));
}

}  // namespace
