// The grain voice, tested directly: interpolated reads from the ring, the two reading rules and
// the envelope position it is given.
#include "grain_voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/float_bits.h"
#include "envelope_reference.h"
#include "envelope_tables.h"

namespace {

class GrainVoice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnvelopeTables::acquire());
    for (int i = 0; i < 8; ++i) ring[i] = static_cast<float>(10 * (i + 1) + i * i);  // no two steps alike
    grain.buffer = ring;
    grain.mask = 7;
    grain.envelopeType = 0;
  }
  void TearDown() override { EnvelopeTables::release(); }

  double between(int i, double q) const {
    return ring[i & 7] + (static_cast<double>(ring[(i + 1) & 7]) - ring[i & 7]) * q;
  }

  float ring[8];
  Grain grain;
};

TEST_F(GrainVoice, ReadsBetweenNeighboursAndMovesByRatioAndOffset) {
  grain.readPosition = 2.25;
  grain.pitchRatio = 1.5;
  grain.pitchOffset = -0.25f;
  EXPECT_EQ(grain.nextFixedSample(100.0f), static_cast<float>(between(2, 0.25)));
  EXPECT_EQ(grain.readPosition, 3.5);
  EXPECT_EQ(grain.nextFixedSample(100.0f), static_cast<float>(between(3, 0.5)));
  EXPECT_EQ(grain.readPosition, 4.75);
}

TEST_F(GrainVoice, ReadingWrapsAroundTheRingWhileThePositionKeepsGrowing) {
  struct Case {
    double position;
    int index;
    double fraction;
  };
  const Case cases[] = {
      {7.5, 7, 0.5}, {9.25, 1, 0.25}, {8 * 1000 + 3.75, 3, 0.75}, {8589934592.0 + 5.5, 5, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    grain.readPosition = c.position;
    grain.pitchRatio = 1.0;
    grain.pitchOffset = 0.0f;
    EXPECT_EQ(grain.nextFixedSample(0.0f), static_cast<float>(between(c.index, c.fraction)));
    EXPECT_EQ(grain.readPosition, c.position + 1.0);
  }
}

TEST_F(GrainVoice, FixedGrainsKeepTheirStartRatioAndVariableGrainsFollowTheGivenOne) {
  grain.readPosition = 0.0;
  grain.pitchRatio = 2.0;
  grain.pitchOffset = 0.5f;
  grain.nextFixedSample(0.0f);
  EXPECT_EQ(grain.readPosition, 2.5);
  grain.nextVariableSample(0.0f, 0.75);
  EXPECT_EQ(grain.readPosition, 3.75);
  grain.nextVariableSample(0.0f, 3.0);
  EXPECT_EQ(grain.readPosition, 7.25);
  grain.nextFixedSample(0.0f);
  EXPECT_EQ(grain.readPosition, 9.75);
}

TEST_F(GrainVoice, EnvelopePositionsBelowZeroReadZeroAndFromTheTableEndWrap) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float e;
    double position;  // where the envelope is read
  };
  const Case cases[] = {{-5.0f, 0.0},       {std::nanf(""), 0.0},
                        {0.0f, 0.0},        {511.5f, 511.5},
                        {1024.0f, 0.0},     {1024.5f, 0.5},
                        {3000.25f, 952.25}, {3221225472.0f + 1536.0f, 512.0},
                        {1e30f, 0.0},       {inf, 0.0}};
  for (int type : {2, 5}) {  // Gaussian, Triangle
    grain.envelopeType = type;
    for (const Case& c : cases) {
      SCOPED_TRACE("type " + std::to_string(type) + ", position " + std::to_string(c.e));
      grain.readPosition = 4.0;
      const double g = static_cast<float>(envelope_reference::at(type, c.position));
      EXPECT_NEAR(grain.nextFixedSample(c.e), ring[4] * g, 1e-5 * ring[4]);
    }
  }
}

TEST_F(GrainVoice, WithoutEnvelopeTheGrainIsTheRecordedSignal) {
  for (int type : {0, 7, -3}) {
    grain.envelopeType = type;
    grain.readPosition = 5.5;
    EXPECT_EQ(grain.nextFixedSample(300.0f), static_cast<float>(between(5, 0.5))) << type;
  }
}

// A quiet NaN whose payload names it, and the payload a result carries (below the quiet bit).
double namedNaN(uint64_t name) { return fromBits<double>(0x7FF8000000000000ull | name); }
uint64_t payloadOf(double value) { return bitsOf(value) & 0x0007FFFFFFFFFFFFull; }

TEST(GrainSteps, WhereTwoTermsAreNotNumbersTheStepCarriesTheNaNOfTheFirstSumsFirstTerm) {
  // Payloads 1, 2 and 3 name the position, the ratio and the offset. The fixed step adds the
  // ratio first, the followed step the offset; the second sum keeps the first sum's NaN.
  enum Rule { kFixed, kFollowed };
  struct Case {
    Rule rule;
    double position, ratio, offset;
    uint64_t payload;
  };
  const double p = namedNaN(1), r = namedNaN(2), o = namedNaN(3);
  const Case cases[] = {
      {kFixed, p, r, 0.0, 2},    {kFixed, p, r, o, 2},      {kFixed, 1.0, r, o, 2},
      {kFixed, p, 1.5, o, 1},    {kFollowed, p, r, o, 3},   {kFollowed, p, 1.5, o, 3},
      {kFollowed, 1.0, r, o, 3}, {kFollowed, p, r, 0.5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.rule == kFixed ? "fixed" : "followed") << ", payloads "
                                    << payloadOf(c.position) << " " << payloadOf(c.ratio) << " "
                                    << payloadOf(c.offset));
    // Through volatile copies, so that the compiler cannot fold the sums with its own NaN rules.
    volatile double position = c.position, ratio = c.ratio, offset = c.offset;
    const double next = c.rule == kFixed ? Grain::fixedStep(position, ratio, offset)
                                         : Grain::variableStep(position, offset, ratio);
    ASSERT_TRUE(std::isnan(next));
    EXPECT_EQ(payloadOf(next), c.payload);
  }
}

}  // namespace
