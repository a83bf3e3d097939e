// The random generator, tested directly: its sequence, its range and its spread.
#include "random_generator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The C standard's example generator written out in its own form.
struct StandardExample {
  unsigned long long next;
  int rand() {
    // The product stays below 2^63, so 64-bit arithmetic holds it exactly before the explicit
    // reduction modulo 2^32.
    next = (next * 1103515245ull + 12345ull) % 4294967296ull;
    return static_cast<int>((next / 65536) % 32768);
  }
};

TEST(RandomGenerator, FollowsTheStandardExampleSequence) {
  for (uint32_t seed : {1u, 42u, 1766400000u, 0xFFFFFFFFu}) {
    RandomGenerator generator;
    generator.seed(seed);
    StandardExample reference{seed};
    for (int i = 0; i < 1000; ++i)
      ASSERT_EQ(generator.next(), reference.rand()) << "seed " << seed << ", draw " << i;
  }
  RandomGenerator seededWithOne;
  seededWithOne.seed(1);
  // From seed 1 the state becomes 1103527590, and 1103527590 / 65536 is 16838 after truncation.
  EXPECT_EQ(seededWithOne.next(), 16838);
}

TEST(RandomGenerator, CoversZeroTo32767Evenly) {
  RandomGenerator generator;
  // A fixed seed makes the extremes and bin counts below repeatable instead of a matter of chance.
  generator.seed(2026);
  constexpr int kDraws = 1 << 20;
  constexpr int kBins = 64;
  std::vector<int> bins(kBins, 0);
  int lowest = RandomGenerator::kMax, highest = 0;
  for (int i = 0; i < kDraws; ++i) {
    const int r = generator.next();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, RandomGenerator::kMax);
    lowest = std::min(lowest, r);
    highest = std::max(highest, r);
    // Each bin takes 512 neighbouring values: 511 lands in bin 0, 512 in bin 1 and 32767 in bin
    // 63.
    ++bins[r * kBins / (RandomGenerator::kMax + 1)];
  }
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, RandomGenerator::kMax);
  // An even spread puts 16384 draws in each bin; integer division makes the tolerance 819, about 5
  // percent.
  for (int b = 0; b < kBins; ++b) EXPECT_NEAR(bins[b], kDraws / kBins, kDraws / kBins / 20) << "bin " << b;
}

TEST(RandomGenerator, TheSeedDecidesTheSequence) {
  RandomGenerator a, b, c;
  a.seed(7);
  b.seed(7);
  c.seed(8);
  int differ = 0;
  for (int i = 0; i < 100; ++i) {
    const int x = a.next();
    EXPECT_EQ(x, b.next());
    differ += x != c.next();
  }
  // Different seeds may still agree on single draws, so up to nine matches in 100 are accepted.
  EXPECT_GT(differ, 90);
}

}  // namespace
