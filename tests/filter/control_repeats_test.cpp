// The control scan's search for the end of a run of repeated controls, on every instruction
// level, against a plain search sample by sample.
#include "control_repeats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "common/cpu_features.h"
#include "common/float_bits.h"

namespace {

// The reference answer: the first index in [from, end) where either signal's bits leave the held
// ones, or end if none does. An empty range gives from back.
int plainFirstChange(const std::vector<float>& a, uint32_t aBits, const std::vector<float>& b, uint32_t bBits,
                     int from, int end) {
  int i = from;
  // The bound is tested first, as end may equal the length and a[end] would then lie past the
  // data.
  while (i < end && bitsOf(a[static_cast<size_t>(i)]) == aBits && bitsOf(b[static_cast<size_t>(i)]) == bBits)
    ++i;
  return i;
}

class ControlRepeats : public testing::TestWithParam<simd::Level> {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running; AVX2 instructions would fault on a
    // processor without them.
    if (GetParam() == simd::Level::Avx2 && simd::detectLevel() != simd::Level::Avx2)
      GTEST_SKIP() << "this processor has no AVX2";
  }
  int firstChange(const std::vector<float>& a, uint32_t aBits, const std::vector<float>& b, uint32_t bBits,
                  int from, int end) const {
    return GetParam() == simd::Level::Avx2
               ? control_repeats::firstChangeAvx2(a.data(), aBits, b.data(), bBits, from, end)
               : control_repeats::firstChange(a.data(), aBits, b.data(), bBits, from, end);
  }
};

TEST_P(ControlRepeats, FindsTheFirstSampleWhoseBitsDifferInEitherSignal) {
  // Values that equal the held ones as numbers but not as bits, and a NaN, which equals itself
  // as bits, among ordinary ones.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float held[] = {0.5f, 0.0f, nan};
  // None of these shares its bits with a held value, so each write below is a real change.
  const float others[] = {0.25f, -0.0f, 0.5000001f, -nan};
  std::mt19937 random(17);
  for (float a0 : held) {
    for (float b0 : held) {
      for (int trial = 0; trial < 3000; ++trial) {
        // Lengths up to 70 cover empty signals, whole vectors of 4 or 8 floats and leftovers: 70
        // is 8 * 8 + 6.
        const int length = std::uniform_int_distribution<int>(0, 70)(random);
        std::vector<float> a(static_cast<size_t>(length), a0), b(static_cast<size_t>(length), b0);
        // None, one or two samples changed, in either signal.
        const int changes = std::uniform_int_distribution<int>(0, 2)(random);
        // The length test also keeps length - 1 from wrapping round at 0.
        for (int k = 0; k < changes && length > 0; ++k) {
          const size_t at = std::uniform_int_distribution<size_t>(0, static_cast<size_t>(length) - 1)(random);
          const float other = others[std::uniform_int_distribution<size_t>(0, 3)(random)];
          (std::bernoulli_distribution(0.5)(random) ? a : b)[at] = other;
        }
        // Changes may fall outside the range and must not count: with one at 5, searching from 8
        // to 20 gives 20.
        const int from = std::uniform_int_distribution<int>(0, length)(random);
        const int end = std::uniform_int_distribution<int>(from, length)(random);
        // Stops at the first disagreement among the 27,000 trials, 3 * 3 * 3000, rather than
        // reporting each.
        ASSERT_EQ(firstChange(a, bitsOf(a0), b, bitsOf(b0), from, end),
                  plainFirstChange(a, bitsOf(a0), b, bitsOf(b0), from, end))
            << "length " << length << ", samples " << from << " to " << end << ", held " << a0 << " and "
            << b0;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ControlRepeats, testing::Values(simd::Level::Sse2, simd::Level::Avx2),
                         [](const testing::TestParamInfo<simd::Level>& instance) {
                           return instance.param == simd::Level::Avx2 ? "Avx2" : "Sse2";
                         });

}  // namespace
