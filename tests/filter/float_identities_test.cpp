// The float identities the filter's fast paths stand on, checked against the operations they
// replace: the denormal offset that leaves a value unchanged, the range within which no output
// can overflow and its vector test, float differences and products standing for double ones
// rounded to float, and -0.0 as the additive identity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "common/float_bits.h"
#include "denormal_offset.h"
#include "filter_coefficients.h"
#include "section_range.h"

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

// Floats around every bound the range tests draw, of both signs, and random bit patterns.
template <class Check>
void forRangeEdges(Check check) {
  const uint32_t bounds[] = {0u, section_range::kLowBits, section_range::kHighBits,
                             section_range::kInfinityBits, section_range::kMagnitude};
  for (uint32_t sign : {0u, 0x80000000u})
    for (uint32_t bound : bounds)
      for (uint32_t offset = 0; offset <= 4; ++offset)
        for (uint32_t bits : {bound - offset, bound + offset})
          if (bits <= section_range::kMagnitude) check(fromBits(sign | bits));
  std::mt19937 random(17);
  for (int i = 0; i < 200000; ++i) check(fromBits(random()));
}

TEST(SectionRange, TheBitBoundsAreThoseOfTheThresholds) {
  EXPECT_EQ(section_range::kLowBits, bitsOf(denormal_offset::kUnchangedAbove));
  EXPECT_EQ(section_range::kHighBits, bitsOf(section_range::kOutputsFiniteBelow));
  EXPECT_EQ(section_range::kInfinityBits, bitsOf(std::numeric_limits<float>::infinity()));
}

TEST(SectionRange, TheVectorTestsAreThePlainComparisonsInEachOfTheThreeLanes) {
  EXPECT_EQ(section_range::kLp4Lane, 1 << 0);
  EXPECT_EQ(section_range::kBpLane, 1 << 1);
  EXPECT_EQ(section_range::kLp2Lane, 1 << 2);
  const float inside = 1.0f;  // passes every test
  int differ = 0;
  forRangeEdges([&](float v) {
    const float magnitude = std::fabs(v);
    const bool belowHigh = magnitude < section_range::kOutputsFiniteBelow;  // false for NaNs
    const bool ordinary = belowHigh && magnitude > denormal_offset::kUnchangedAbove;
    for (int lane = 0; lane < 3; ++lane) {
      float lanes[4] = {inside, inside, inside, 0.0f};  // the fourth lane holds LP 2's upper zero
      lanes[lane] = v;
      const __m128 vector = _mm_loadu_ps(lanes);
      if (section_range::ordinary(vector) != ordinary) ++differ;
      if (section_range::reachesHigh(vector) != !belowHigh) ++differ;
      if (section_range::notFinite(vector) != (std::isfinite(v) ? 0 : 1 << lane)) ++differ;
    }
  });
  EXPECT_EQ(differ, 0);
}

TEST(SectionRange, BelowTheBoundNoOutputOverflowsAndAtTwiceTheBoundOneCan) {
  // The gains at both ends of the resonance's range, the largest at the smallest resonance.
  float gains[5] = {1.0f};
  filter_coefficients::gains(0.01f, gains[1], gains[2]);
  filter_coefficients::gains(1.0f, gains[3], gains[4]);
  for (float gain : gains) ASSERT_LT(gain, section_range::kGainsBelow);
  // The outputs as the output pass makes them from the input, LP 2, LP 4 and BP, at every gain.
  const auto outputsFinite = [&](float x, float lp2, float lp4, float bp) {
    const float hp2 = x - lp2;
    const float hp4 = hp2 - bp;
    for (float gain : gains)
      for (float v : {lp2, hp2, lp4, bp, hp4})
        if (!std::isfinite(v * gain)) return false;
    return true;
  };
  // HP 2 and HP 4 are largest when the input and the sections' values have opposite signs.
  const float below = std::nextafter(section_range::kOutputsFiniteBelow, 0.0f);
  for (float sign : {1.0f, -1.0f})
    EXPECT_TRUE(outputsFinite(sign * below, -sign * below, sign * below, -sign * below)) << sign;
  const float belowTwice = std::nextafter(2.0f * section_range::kOutputsFiniteBelow, 0.0f);
  EXPECT_FALSE(outputsFinite(belowTwice, -belowTwice, belowTwice, -belowTwice));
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
