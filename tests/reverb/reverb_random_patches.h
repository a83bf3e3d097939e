// Random stretches of signal and control for driving the reverb, its network or the module,
// beside the straightforward routine: noise, silence, constants, subnormals, NaNs, infinities,
// huge values and values around the wake level, with controls mostly in range and sometimes
// absurd; and the sample comparison that lets two NaNs count as the same.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "common/float_bits.h"
#include "wake_scan.h"

namespace testing_support {

using Random = std::mt19937;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

inline int uniformInt(Random& random, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(random);
}
inline float uniform(Random& random, float lo, float hi) {
  return std::uniform_real_distribution<float>(lo, hi)(random);
}
inline bool chance(Random& random, int percent) { return uniformInt(random, 0, 99) < percent; }

// A stretch of one input signal: the kind and level hold until the next change.
struct Signal {
  enum Kind { Noise, Silence, Constant, Tiny, Wild, NearWakeLevel } kind = Noise;
  float level = 0.5f;
};

inline Signal randomSignal(Random& random) {
  Signal s;
  s.kind = static_cast<Signal::Kind>(uniformInt(random, 0, 5));
  s.level = std::pow(10.0f, uniform(random, -6.0f, 1.0f));
  if (chance(random, 20)) s.level = 0.0f;
  return s;
}

inline float wildSample(Random& random) {
  switch (uniformInt(random, 0, 9)) {
    case 0: return kNaN;
    case 1: return kInf;
    case 2: return -kInf;
    case 3:
      return std::numeric_limits<float>::denorm_min() * static_cast<float>(uniformInt(random, -9000, 9000));
    case 4: return static_cast<float>(std::uniform_real_distribution<double>(-3e38, 3e38)(random));
    case 5: return -0.0f;
    case 6: return fromBits(static_cast<uint32_t>(random()));  // any bit pattern at all
    default: return uniform(random, -2.0f, 2.0f);
  }
}

// Subnormals, and normal numbers so small that the loops' products of them, or of what they leave
// in the lines, are subnormal: a comb input near the smallest normal float comes from inputs near
// 6e-37.
inline float tinySample(Random& random) {
  const float sign = chance(random, 50) ? 1.0f : -1.0f;
  switch (uniformInt(random, 0, 3)) {
    case 0: return std::numeric_limits<float>::denorm_min() * static_cast<float>(uniformInt(random, -50, 50));
    case 1: return sign * std::pow(10.0f, uniform(random, -37.5f, -34.0f));
    default: return sign * uniform(random, 4e-37f, 9e-37f);
  }
}

inline float nearWakeSample(Random& random) {
  const float candidates[] = {reverb_lanes::kWakeBelow,
                              std::nextafter(reverb_lanes::kWakeBelow, 1.0f),
                              2e-8f,
                              9e-9f,
                              -1e-8f,
                              0.0f,
                              -0.0f,
                              kNaN,
                              1e-40f,
                              kInf};
  return candidates[uniformInt(random, 0, 9)];
}

inline void fill(Signal& s, Random& random, float* out, int count) {
  for (int i = 0; i < count; ++i) {
    switch (s.kind) {
      case Signal::Noise: out[i] = uniform(random, -s.level, s.level); break;
      case Signal::Silence: out[i] = 0.0f; break;
      case Signal::Constant: out[i] = s.level; break;
      case Signal::Tiny: out[i] = tinySample(random); break;
      case Signal::Wild:
        out[i] = chance(random, 10) ? wildSample(random) : uniform(random, -s.level, s.level);
        break;
      case Signal::NearWakeLevel: out[i] = chance(random, 3) ? nearWakeSample(random) : 0.0f; break;
    }
  }
}

// A control value at a call's first sample: mostly within or near its range, sometimes absurd.
inline float controlValue(Random& random, float lo, float hi) {
  switch (uniformInt(random, 0, 19)) {
    case 0: return kNaN;
    case 1: return chance(random, 50) ? kInf : -kInf;
    case 2: return uniform(random, -1e30f, 1e30f);
    case 3: return lo;
    case 4: return hi;
    case 5: return std::numeric_limits<float>::denorm_min();
    default: return uniform(random, lo - 0.2f, hi + 0.2f);
  }
}

// The controls of one stretch of calls, as signal-unit values.
struct Controls {
  float size, width, damp, mix, gate;
  int mode;
};

inline Controls randomControls(Random& random) {
  Controls c;
  c.size = controlValue(random, 0.0f, 1.0f);
  c.width = controlValue(random, 0.0f, 1.0f);
  c.damp = controlValue(random, 0.0f, 1.0f);
  c.mix = chance(random, 10) ? -0.5f : controlValue(random, -0.45f, 0.5f);
  c.gate = chance(random, 50) ? 0.0f : controlValue(random, -0.5f, 0.5f);
  c.mode = chance(random, 5) ? uniformInt(random, -3, 9) : uniformInt(random, 0, 2);
  return c;
}

// Every sample the same bits, except that two NaNs count as the same: where two NaNs meet in an
// operation the processor returns the one the instruction takes first, and the straightforward
// routine, compiled on its own, does not always put first the operand the module has always put
// first. Which NaN the module gives is pinned down on its own below.
inline ::testing::AssertionResult sameSamples(const float* actual, const float* expected, int count) {
  for (int i = 0; i < count; ++i) {
    if (bitsOf(actual[i]) == bitsOf(expected[i]) || (std::isnan(actual[i]) && std::isnan(expected[i])))
      continue;
    return ::testing::AssertionFailure()
           << "sample " << i << " of " << count << ": " << actual[i] << " (0x" << std::hex
           << bitsOf(actual[i]) << ") instead of " << expected[i] << " (0x" << bitsOf(expected[i]) << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
