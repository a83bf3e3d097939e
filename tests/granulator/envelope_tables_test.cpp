// The shared envelope tables, tested directly: their contents against the tabulated values and
// an independent recomputation, the lookup, and building, sharing and freeing.
#include "envelope_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "envelope_reference.h"
#include "failing_allocation.h"

namespace {

// Tabulated to six significant digits (the two tiny Sine values to the few digits double
// precision leaves them).
struct Row {
  // Entry index into each table. 1024 is included because interpolating past position 1023 reads
  // it.
  int i;
  // Expected entries by type: values[type - 1] belongs to type 1 to 6.
  double values[6];
};
// Rows sit where the formulas change as well as at round positions. The ramps of types 3 and 6 end
// at 307.2 and fall again from 716.8, so 307 and 717 are just under 1 while 308 and 716 are
// exactly 1.
const Row kTabulated[] = {
    {0, {5.973e-14, 0.011109, 0.011109, 0, 0, 0}},
    {1, {9.41386e-06, 0.0113058, 0.0114387, 0.00306796, 0.00195312, 0.00325521}},
    {128, {0.146447, 0.0795595, 0.216265, 0.382683, 0.25, 0.416667}},
    {256, {0.5, 0.324652, 0.882497, 0.707107, 0.5, 0.833333}},
    {307, {0.653925, 0.486068, 0.999998, 0.808656, 0.599609, 0.999349}},
    {308, {0.656841, 0.489493, 1, 0.810457, 0.601562, 1}},
    {512, {1, 1, 1, 1, 1, 1}},
    {716, {0.65684, 0.489493, 1, 0.810457, 0.601562, 1}},
    {717, {0.653924, 0.486068, 0.999998, 0.808656, 0.599609, 0.999349}},
    {768, {0.5, 0.324652, 0.882497, 0.707107, 0.5, 0.833333}},
    {896, {0.146446, 0.0795595, 0.216265, 0.382683, 0.25, 0.416667}},
    {1023, {9.40886e-06, 0.0113058, 0.0114387, 0.00306763, 0.00195312, 0.00325521}},
    {1024, {3.25129e-13, 0.011109, 0.011109, -3.25841e-07, 0, 0}},
};

// Each test in this fixture holds one use of the shared tables, so the count is back where it was
// when the test ends.
class EnvelopeTablesTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body but TearDown still runs. Its release stays
  // balanced because acquire counts the caller even when building fails.
  void SetUp() override { ASSERT_TRUE(EnvelopeTables::acquire()); }
  void TearDown() override { EnvelopeTables::release(); }
};

TEST_F(EnvelopeTablesTest, MatchTheTabulatedValues) {
  for (const Row& row : kTabulated) {
    for (int type = 1; type <= 6; ++type) {
      const double expected = row.values[type - 1];
      // Rounding to six digits shifts a value by at most 5e-6 of itself, which 6e-6 covers. Values
      // under 1e-9 have fewer good digits and get 3e-3 of themselves; an expected 0 therefore must
      // match exactly.
      const double tolerance = std::fabs(expected) < 1e-9
                                   ? std::fabs(expected) * 3e-3
                                   : std::fabs(expected) * 6e-6 + 5e-7 * (expected == 0);
      EXPECT_NEAR(EnvelopeTables::table(type)[row.i], expected, tolerance)
          << "type " << type << ", entry " << row.i;
    }
  }
}

TEST_F(EnvelopeTablesTest, EveryEntryFollowsItsFormula) {
  for (int type = 1; type <= 6; ++type) {
    const float* table = EnvelopeTables::table(type);
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < EnvelopeTables::kLength; ++i) {
      const double expected = envelope_reference::entry(type, i);
      // One step of single precision, and a little more where the value is tiny and the
      // library functions' last bit shows.
      const double tolerance = std::fabs(expected) * 1.2e-7 + 1e-15;
      ASSERT_NEAR(table[i], expected, tolerance) << "type " << type << ", entry " << i;
    }
    // Position 512 is the peak or plateau of all six shapes, and it must be exactly 1, not merely
    // close.
    EXPECT_EQ(table[512], 1.0f) << "type " << type;
  }
}

TEST_F(EnvelopeTablesTest, LookupInterpolatesBetweenNeighbours) {
  // Entries 511 and 512 of type 5 are 0.998046875 and 1. Their midpoint fits a float exactly, so
  // equality is fair.
  EXPECT_EQ(EnvelopeTables::value(5, 511, 0.5f), 0.9990234375f);
  const float* sine = EnvelopeTables::table(1);
  EXPECT_EQ(EnvelopeTables::value(1, 1023, 1.0f), sine[1024]) << "the last index reaches entry 1024";
  EXPECT_EQ(EnvelopeTables::value(1, 100, 0.0f), sine[100]);
  // Interpolation runs in double and is rounded to float once, at the end. Doing it in float could
  // change the last bit.
  const double mid = static_cast<double>(sine[300]) + (static_cast<double>(sine[301]) - sine[300]) * 0.3f;
  EXPECT_EQ(EnvelopeTables::value(1, 300, 0.3f), static_cast<float>(mid));
}

// Segments are interleaved pairs: position i has its entry at 2i and the rise to entry i + 1 at 2i
// + 1. For type 5, position 511 holds 0.998046875 and 0.001953125.
TEST_F(EnvelopeTablesTest, SegmentsHoldEachEntryAndTheDifferenceToTheNextInDouble) {
  for (int type = 1; type <= 6; ++type) {
    const float* table = EnvelopeTables::table(type);
    const double* segments = EnvelopeTables::segments(type);
    ASSERT_NE(segments, nullptr);
    for (int i = 0; i < EnvelopeTables::kPositions; ++i) {
      const double low = table[i];
      const double rise = static_cast<double>(table[i + 1]) - low;
      // Comparing bytes also tells 0 from -0, which == would not.
      ASSERT_EQ(std::memcmp(&segments[2 * i], &low, sizeof low), 0) << "type " << type << ", index " << i;
      ASSERT_EQ(std::memcmp(&segments[2 * i + 1], &rise, sizeof rise), 0)
          << "type " << type << ", index " << i;
    }
  }
  for (int type : {0, 7, -1}) EXPECT_EQ(EnvelopeTables::segments(type), nullptr) << type;
}

TEST_F(EnvelopeTablesTest, NoneAndUnknownTypesGiveOne) {
  // The result must be 1 whatever the index and fraction, so an unknown type leaves a signal
  // multiplied by it unchanged.
  for (int type : {0, 7, -1, 1000})
    for (int index : {0, 500, 1023}) EXPECT_EQ(EnvelopeTables::value(type, index, 0.7f), 1.0f) << type;
  EXPECT_EQ(EnvelopeTables::table(0), nullptr);
  EXPECT_EQ(EnvelopeTables::table(7), nullptr);
}

TEST(EnvelopeTableSharing, TheFirstUserBuildsAndTheLastFrees) {
  // The sharing tests need a count of 0 to begin with, so every earlier test must have released
  // what it acquired.
  ASSERT_EQ(EnvelopeTables::users(), 0);
  EXPECT_FALSE(EnvelopeTables::available());
  ASSERT_TRUE(EnvelopeTables::acquire());
  const float* built = EnvelopeTables::table(3);
  ASSERT_TRUE(EnvelopeTables::acquire());
  EXPECT_EQ(EnvelopeTables::users(), 2);
  EXPECT_EQ(EnvelopeTables::table(3), built) << "a second user reuses them";
  EnvelopeTables::release();
  EXPECT_EQ(EnvelopeTables::table(3), built) << "they stay while someone holds them";
  EnvelopeTables::release();
  EXPECT_EQ(EnvelopeTables::users(), 0);
  EXPECT_FALSE(EnvelopeTables::available());
  EXPECT_EQ(EnvelopeTables::table(3), nullptr);
  EXPECT_EQ(EnvelopeTables::segments(3), nullptr);

  ASSERT_TRUE(EnvelopeTables::acquire());
  EXPECT_EQ(EnvelopeTables::table(6)[512], 1.0f) << "rebuilt after the count returned to 0";
  EnvelopeTables::release();
  EnvelopeTables::release();  // one too many: the count stays at 0
  EXPECT_EQ(EnvelopeTables::users(), 0);
}

// A failed acquire still counts its caller, so callers release once per acquire without looking at
// the result.
TEST(EnvelopeTableSharing, FailingToBuildLeavesNoTablesButABalancedCount) {
  {
    // Only the first nothrow allocation fails, and only until this scope closes.
    failing_allocation::FailNth fail(0);
    EXPECT_FALSE(EnvelopeTables::acquire());
  }
  EXPECT_EQ(EnvelopeTables::users(), 1);
  EXPECT_FALSE(EnvelopeTables::available());
  // Without tables, a valid type reads 1 just as an unknown one does, so lookups need no check
  // that building succeeded.
  EXPECT_EQ(EnvelopeTables::value(2, 10, 0.5f), 1.0f);
  EXPECT_EQ(EnvelopeTables::segments(2), nullptr);
  EnvelopeTables::release();
  EXPECT_EQ(EnvelopeTables::users(), 0);
}

}  // namespace
