// How the reverb's control inputs (signal units, 1.0 = 10 volts) become the network's
// parameters. Each mapping runs in double precision and rounds its result once.
#pragma once

#include <cmath>

namespace reverb_controls {

// Clamps x to [lo, hi] as (|x - lo| - |x - hi| + lo + hi) / 2, which is x inside the range and
// the nearer bound outside it. Values more than 1 beyond a bound are taken as 1 beyond it first:
// for huge values (and infinities) the two distances would cancel to the midpoint or to a NaN.
// A NaN stays a NaN.
inline double clamp(double x, double lo, double hi) {
  if (x < lo - 1.0)
    x = lo - 1.0;
  else if (x > hi + 1.0)
    x = hi + 1.0;
  return (std::fabs(x - lo) - std::fabs(x - hi) + lo + hi) * 0.5;
}

// "Size": the comb feedback, 0.7028 .. 0.9744.
inline float roomSize(float size) { return static_cast<float>(clamp(size, 0.01, 0.98) * 0.28 + 0.7); }

// "Width": 0.01 .. 0.98, so the pin never reaches a fully narrow or fully wide image.
inline float width(float width) { return static_cast<float>(clamp(width, 0.01, 0.98)); }

// "Damp": 0.004 .. 0.4.
inline float damp(float damp) { return static_cast<float>(clamp(damp, 0.01, 1.0) * 0.4); }

// "Mix": its position m, -0.5 (all dry) .. 0.5 (all wet), and the gains derived from it.
inline double mixPosition(float mix) { return clamp(mix, -0.5, 0.5); }
inline float wet(double m) { return static_cast<float>(3.0 * m + 1.5); }
inline float dry(double m) { return static_cast<float>((0.5 - m) * 2.0); }

// The wet gain part-way through a gated release, gateFade running from 0 (full) upwards.
inline float releasedWet(double m, float gateFade) {
  return static_cast<float>((m + 0.5) * (1.0 - static_cast<double>(gateFade)) * 3.0);
}

}  // namespace reverb_controls
