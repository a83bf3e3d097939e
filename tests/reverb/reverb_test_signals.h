// Deterministic test signals for the reverb suites.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace testing_support {

// Uniform noise in [-amplitude, amplitude) from a fixed seed, the same on every platform.
inline std::vector<float> noise(int count, uint32_t seed, float amplitude = 0.5f) {
  std::vector<float> samples(static_cast<size_t>(count));
  uint32_t state = seed;
  for (float& s : samples) {
    state = state * 1664525u + 1013904223u;
    s = amplitude * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
  }
  return samples;
}

inline bool allFinite(const float* samples, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(samples[i])) return false;
  return true;
}

inline bool anyNonZero(const float* samples, int count) {
  for (int i = 0; i < count; ++i)
    if (samples[i] != 0.0f) return true;
  return false;
}

}  // namespace testing_support
