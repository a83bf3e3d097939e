// The vector paths of the range mapping against the plain routine, bit for bit.
#include "range_mapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "reference/rescaler_reference.h"
#include "support/random_signals.h"

namespace testing_support {
namespace {

// Maps random signals through random ranges on each level from runnableLevels and compares the
// output bytes with those of the plain reference. Each range end comes from randomEnd: one draw in
// ten may be an odd float, one in ten is a small whole number, and the rest are ordinary.
float randomEnd(RandomSignals& random) {
  switch (random.integer(0, 9)) {
    case 0: return random.sample(20.0);  // now and then NaN, an infinity, a subnormal
    case 1: return static_cast<float>(random.integer(-3, 3));
    default: return static_cast<float>(random.uniform(-20.0, 20.0));
  }
}

TEST(RangeMapping, EveryVectorPathMapsExactlyAsThePlainRoutine) {
  for (simd::Level level : runnableLevels()) {
    SCOPED_TRACE(levelName(level));
    // Reseeding inside the loop gives each level the same 400 rounds.
    RandomSignals random(7);
    for (int round = 0; round < 400; ++round) {
      reference::RescalerReference plain;
      plain.inLow = randomEnd(random);
      // Forces an empty input range in about one round in ten.
      plain.inHigh = random.integer(0, 9) == 0 ? plain.inLow : randomEnd(random);
      plain.outLow = randomEnd(random);
      plain.outHigh = randomEnd(random);
      const int count = random.integer(0, 3) == 0 ? random.integer(0, 9) : random.integer(0, 300);
      const std::vector<float> in = random.samples(count + 1, random.uniform(0.0, 3.0));
      const int offset = random.integer(0, 1);  // unaligned starts as well
      // The two spare elements leave a 9 after the output at either offset, so the full comparison
      // also catches writes outside it.
      std::vector<float> expected(static_cast<size_t>(count) + 2, 9.0f), actual = expected;
      plain.process(in.data() + offset, expected.data() + offset, count);
      RangeMapping::fromVolts(plain.inLow, plain.inHigh, plain.outLow, plain.outHigh)
          .apply(in.data() + offset, actual.data() + offset, count, level);
      ASSERT_EQ(std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)), 0)
          << "round " << round << ", " << count << " samples";
    }
  }
}

}  // namespace
}  // namespace testing_support
