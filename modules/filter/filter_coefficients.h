// The filter's control arithmetic: one smoothing step of a control, the cutoff frequency and its
// cotangent, and the section coefficients. Each is a pure function of the values it reads.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// The last power of two computed for a smoothed cutoff: the cutoff's bits above, the result's
// below, in one word that is read and written whole. The power is a pure function of the
// cutoff's bits, so the word holds a right pair whichever filter wrote it, and every filter in
// the library may use it. It starts with a key no cutoff has (a NaN).
inline std::atomic<uint64_t> lastOctaves{uint64_t{0x7fc00000u} << 32};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "read and written without a lock");

// 2^(10 c - 5) rounded to float for the smoothed cutoff c. The smoothing often holds c for long
// stretches, over which the coefficient updates ask for the same power again and again.
inline float octaves(float smoothedCutoff) {
  uint32_t key;
  std::memcpy(&key, &smoothedCutoff, sizeof key);
  const uint64_t last = lastOctaves.load(std::memory_order_relaxed);
  float result;
  if (static_cast<uint32_t>(last >> 32) == key) {
    const uint32_t bits = static_cast<uint32_t>(last);
    std::memcpy(&result, &bits, sizeof result);
    return result;
  }
  result = static_cast<float>(std::pow(2.0, 10.0 * smoothedCutoff - 5.0));
  uint32_t bits;
  std::memcpy(&bits, &result, sizeof bits);
  lastOctaves.store(uint64_t{key} << 32 | bits, std::memory_order_relaxed);
  return result;
}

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
inline void updateCoefficients(FilterState& s, float smoothedRes) {
  const double c = s.cotOmega;
  const float g = static_cast<float>((1.01 - smoothedRes) * c);
  const float c2 = static_cast<float>(c * c);
  s.a0 = static_cast<float>(1.0 / (static_cast<double>(c2) + g + 1.0));
  s.b1 = static_cast<float>((1.0 - c2) * s.a0 * -2.0);
  s.b2 = static_cast<float>((static_cast<double>(c2) + 1.0 - g) * s.a0 * -1.0);
}

}  // namespace filter_coefficients
