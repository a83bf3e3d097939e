// The idle reverb's wake-up test: whether any sample of its left input lies above 1e-8.
#pragma once

#include "common/cpu_features.h"
#include "reverb_lanes.h"

namespace reverb_lanes {

// The comparison is with the double 1e-8. For a float x, x > 1e-8 holds exactly when x is above
// the float just below 1e-8, since no float lies between that one and the next, which is above
// 1e-8; a NaN compares false either way. So one float comparison per sample decides it.
constexpr float kWakeBelow = 0x1.5798eep-27f;  // the float nearest 1e-8, just below it
static_assert(static_cast<double>(kWakeBelow) < 1e-8 && static_cast<double>(0x1.5798f0p-27f) > 1e-8 &&
                  0x1.5798f0p-27f - kWakeBelow == 0x1p-50f,
              "kWakeBelow is the float just below 1e-8 and the next float is above it");

// Whether any of the count samples at in lies above 1e-8, eight vectors at a time with an early
// exit; nothing beyond count is read.
template <int W>
REVERB_LANES_INLINE bool anyAboveWakeLevel(const float* in, int count) {
  using Int = typename Lanes<W>::Int;
  Float<W> level;
  broadcast<W>(level, kWakeBelow);
  int i = 0;
  for (; i + 8 * W <= count; i += 8 * W) {
    Int above = {};
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      Float<W> a;
      load<W>(a, in + i + k * W);
      above |= a > level;
    }
    if (anyLaneTrue<W>(above)) return true;
  }
  for (; i < count; i += W) {
    Float<W> a;
    if (count - i >= W)
      load<W>(a, in + i);
    else
      loadFirst<W>(a, in + i, count - i);  // the zeros it adds lie below the level
    if (anyLaneTrue<W>(a > level)) return true;
  }
  return false;
}

inline bool anyAboveWakeLevelSse2(const float* in, int count) { return anyAboveWakeLevel<4>(in, count); }

__attribute__((target("avx2"))) inline bool anyAboveWakeLevelAvx2(const float* in, int count) {
  return anyAboveWakeLevel<8>(in, count);
}

// The test on the given path; a count of 0 or less finds nothing.
inline bool anyAboveWakeLevel(const float* in, int count, simd::Level level) {
  return level == simd::Level::Avx2 ? anyAboveWakeLevelAvx2(in, count) : anyAboveWakeLevelSse2(in, count);
}

}  // namespace reverb_lanes
