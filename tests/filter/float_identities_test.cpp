// The float identities the filter's fast paths stand on, checked against the operations they
// replace: the denormal offset that leaves a value unchanged, float differences and products
// standing for double ones rounded to float, and -0.0 as the additive identity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "common/float_bits.h"
#include "denormal_offset.h"

namespace {

// Counts the floats of one sign and binade (biased exponent) that leavesUnchanged passes but
// that the offset changes, and those it holds back although the offset leaves them alone.
struct BinadeCount {
  int wronglyPassed = 0;
  int unchangedHeldBack = 0;
};

BinadeCount countBinade(uint32_t sign, uint32_t exponent, uint32_t step) {
  BinadeCount count;
  for (uint32_t mantissa = 0; mantissa < (1u << 23); mantissa += step) {
    const float v = fromBits(sign | exponent << 23 | mantissa);
    const bool unchanged = bitsOf(denormal_offset::added(v)) == bitsOf(v);
    if (denormal_offset::leavesUnchanged(v) && !unchanged) ++count.wronglyPassed;
    if (!denormal_offset::leavesUnchanged(v) && unchanged) ++count.unchangedHeldBack;
  }
  return count;
}

TEST(DenormalOffset, EveryFloatPassedAsUnchangedComesBackUnchanged) {
  // Every float of both signs in the binades around the threshold, every 61st elsewhere.
  for (uint32_t sign : {0u, 0x80000000u}) {
    for (uint32_t exponent = 0; exponent <= 255; ++exponent) {
      const bool nearThreshold = exponent >= 127 - 62 && exponent <= 127 - 55;
      SCOPED_TRACE(testing::Message() << "sign " << (sign != 0) << ", biased exponent " << exponent);
      EXPECT_EQ(countBinade(sign, exponent, nearThreshold ? 1 : 61).wronglyPassed, 0);
    }
  }
}

TEST(DenormalOffset, TheThresholdIsTheLastBinadeWhereTheOffsetCanBeSkipped) {
  // Just above 2^-59 every value passes and is unchanged; 2^-59 itself is held back, and its
  // negative really changes; below it the offset moves every value.
  EXPECT_EQ(countBinade(0, 127 - 59, 1).unchangedHeldBack, 1) << "only 2^-59 itself";
  EXPECT_EQ(countBinade(0x80000000u, 127 - 59, 1).unchangedHeldBack, 0);
  EXPECT_NE(bitsOf(denormal_offset::added(-0x1p-59f)), bitsOf(-0x1p-59f));
  EXPECT_EQ(bitsOf(denormal_offset::added(0x1p-59f)), bitsOf(0x1p-59f));
  for (uint32_t sign : {0u, 0x80000000u}) {
    const uint32_t exponent = 127 - 60;
    EXPECT_EQ(countBinade(sign, exponent, 1).unchangedHeldBack, 0)
        << "the offset moves all of 2^-60 .. 2^-59";
  }
}

TEST(DenormalOffset, InfinitiesPassAndNaNsTakeTheExactRoute) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(denormal_offset::leavesUnchanged(inf));
  EXPECT_TRUE(denormal_offset::leavesUnchanged(-inf));
  EXPECT_EQ(denormal_offset::added(-inf), -inf);
  EXPECT_FALSE(denormal_offset::leavesUnchanged(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(denormal_offset::leavesUnchanged(0.0f));
  EXPECT_FALSE(denormal_offset::leavesUnchanged(1e-40f));
}

// Floats of every magnitude: random bit patterns (NaNs, infinities, subnormals and zeros
// included), then a table of edge values paired with each other.
template <class Check>
void forFloatPairs(Check check) {
  std::mt19937 random(11);
  for (int i = 0; i < 2000000; ++i) check(fromBits(random()), fromBits(random()));
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float edges[] = {
      0.0f,           -0.0f,          1.0f,          -1.0f,          1e-45f,     -1e-45f,
      1.1754942e-38f, 1.1754944e-38f, 3.4028235e38f, -3.4028235e38f, 1.0000001f, 0.99999994f,
      16777216.0f,    16777217.0f,    inf,           -inf,           nan};
  for (float a : edges)
    for (float b : edges) check(a, b);
}

TEST(FloatIdentities, AFloatDifferenceIsTheDoubleDifferenceRoundedToFloat) {
  int differ = 0;
  forFloatPairs([&](float a, float b) {
    // Through memory, so that the compiler cannot narrow the double operation itself.
    volatile double exact = static_cast<double>(a) - static_cast<double>(b);
    const float viaDouble = static_cast<float>(exact);
    const float direct = a - b;
    if (bitsOf(viaDouble) != bitsOf(direct) && !(std::isnan(viaDouble) && std::isnan(direct))) ++differ;
  });
  EXPECT_EQ(differ, 0);
}

TEST(FloatIdentities, AFloatProductIsTheDoubleProductRoundedToFloat) {
  int differ = 0;
  forFloatPairs([&](float a, float b) {
    volatile double exact = static_cast<double>(a) * static_cast<double>(b);
    const float viaDouble = static_cast<float>(exact);
    const float direct = a * b;
    if (bitsOf(viaDouble) != bitsOf(direct) && !(std::isnan(viaDouble) && std::isnan(direct))) ++differ;
  });
  EXPECT_EQ(differ, 0);
}

TEST(FloatIdentities, AddingNegativeZeroLeavesEveryDoubleAsItIs) {
  std::mt19937_64 random(5);
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double edges[] = {0.0, -0.0, 1.0, -1.0, 4.9e-324, -4.9e-324, 1.7976931348623157e308, inf, -inf, nan};
  volatile double negativeZero = -0.0;
  for (double v : edges) EXPECT_EQ(bitsOf(v + negativeZero), bitsOf(v)) << v;
  int differ = 0;
  for (int i = 0; i < 1000000; ++i) {
    const uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isnan(v)) continue;  // a signalling NaN comes back quiet; arithmetic makes only quiet ones
    if (bitsOf(v + negativeZero) != bitsOf(v)) ++differ;
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
