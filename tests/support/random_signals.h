// Random test signals for the equivalence tests: ordinary audio mixed with the samples that
// break careless arithmetic (NaN, infinities, subnormals, signed zeros, huge values).
#pragma once

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "common/cpu_features.h"

namespace testing_support {

class RandomSignals {
 public:
  explicit RandomSignals(uint32_t seed) : random_(seed) {}

  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }

  // One sample: mostly within +-peak, now and then one of the troublesome values.
  float sample(double peak = 1.0) {
    if (integer(0, 49) != 0) return static_cast<float>(uniform(-peak, peak));
    switch (integer(0, 6)) {
      case 0: return std::numeric_limits<float>::quiet_NaN();
      case 1: return std::numeric_limits<float>::infinity();
      case 2: return -std::numeric_limits<float>::infinity();
      case 3: return std::numeric_limits<float>::denorm_min() * static_cast<float>(integer(-5000, 5000));
      case 4: return -0.0f;
      case 5: return static_cast<float>(uniform(-3e38, 3e38));
      default: return 0.0f;
    }
  }

  std::vector<float> samples(int count, double peak = 1.0) {
    std::vector<float> out(static_cast<size_t>(count));
    for (float& s : out) s = sample(peak);
    return out;
  }

 private:
  std::mt19937 random_;
};

// The vector paths this processor can run, for tests that check each of them.
inline std::vector<simd::Level> runnableLevels() {
  std::vector<simd::Level> levels{simd::Level::Sse2};
  if (simd::detectLevel() == simd::Level::Avx2) levels.push_back(simd::Level::Avx2);
  return levels;
}

inline const char* levelName(simd::Level level) { return level == simd::Level::Avx2 ? "AVX2" : "SSE2"; }

}  // namespace testing_support
