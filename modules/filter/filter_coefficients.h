// The filter's control arithmetic: one smoothing step of a control, the cutoff frequency and its
// cotangent, and the section coefficients. Each is a pure function of the values it reads.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/numeric.h"
#include "filter_state.h"

namespace filter_coefficients {

constexpr int kChangesPerUpdate = 64;

// One smoothing step of a smoothed control towards the control's value.
inline float smoothed(float current, float control, double smoothing) {
  return static_cast<float>(current + (static_cast<double>(control) - current) * smoothing);
}

// One smoothing step of the resonance, clamped to 0.01 .. 1.
inline float smoothedResonance(float current, float control, double smoothing) {
  float r = smoothed(current, control, smoothing);
  if (r >= 1.0f)
    r = 1.0f;
  else if (!(r > 0.01f))
    r = 0.01f;
  return r;
}

// The gain compensation for a smoothed resonance r: gain2 for LP 2 and HP 2, gain4 for the others.
inline void gains(float r, float& gain2, float& gain4) {
  const float r2 = static_cast<float>(static_cast<double>(r) * r);
  gain2 = static_cast<float>(1.0 - 0.5 * r2);
  gain4 = static_cast<float>(1.01 - r2);
}

// 2^(10 c - 5) rounded to float for the smoothed cutoff c.
inline float octaves(float smoothedCutoff) { return static_cast<float>(voltsToRatio(smoothedCutoff)); }

// The cutoff in hertz from the smoothed control, and the section's cotangent coefficient from
// a three-term power series of the tangent of the clamped normalised frequency.
inline void computeFrequency(FilterState& s, float smoothedCutoff, int scale) {
  if (scale == kVoltPerOctave) {
    s.frequencyHz = static_cast<float>(octaves(smoothedCutoff) * 440.0);
  } else {
    s.frequencyHz = static_cast<float>(smoothedCutoff * 10000.0);
  }
  float normalised = static_cast<float>(static_cast<double>(s.inverseSampleRate) * s.frequencyHz);
  if (normalised >= 0.49f) normalised = 0.49f;
  if (!(normalised > 0.0001f)) normalised = 0.0001f;  // also when it is not a number
  s.normalisedFrequency = normalised;
  const float omega = static_cast<float>(normalised * 3.1415927);
  const double w = omega;
  const float omega3 = static_cast<float>(w * w * w);
  s.cotOmega = static_cast<float>(
      1.0 / (w + static_cast<double>(0.333333f) * omega3 + static_cast<double>(0.1333333f) * omega3 * w * w));
}

// The section coefficients from the cotangent and the smoothed resonance. Damping 1.01 - r runs
// from 1.0 (r = 0.01) down to 0.01 (r = 1.0): the smaller, the sharper.
struct SectionCoefficients {
  float a0, b1, b2;

  bool operator==(const SectionCoefficients& other) const {
    return std::memcmp(this, &other, sizeof other) == 0;  // bit for bit
  }
};

inline SectionCoefficients sectionCoefficients(float cotOmega, float smoothedRes) {
  const double c = cotOmega;
  const float g = static_cast<float>((1.01 - smoothedRes) * c);
  const float c2 = static_cast<float>(c * c);
  const float a0 = static_cast<float>(1.0 / (static_cast<double>(c2) + g + 1.0));
  return {a0, static_cast<float>((1.0 - c2) * a0 * -2.0),
          static_cast<float>((static_cast<double>(c2) + 1.0 - g) * a0 * -1.0)};
}

inline SectionCoefficients heldCoefficients(const FilterState& s) { return {s.a0, s.b1, s.b2}; }

inline void setCoefficients(FilterState& s, const SectionCoefficients& c) {
  s.a0 = c.a0;
  s.b1 = c.b1;
  s.b2 = c.b2;
}

}  // namespace filter_coefficients
