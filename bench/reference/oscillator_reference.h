// The oscillator's process call written the plain way: the controls taken at the first sample,
// then per sample one phase step and one C-runtime sine, cosine or tangent.
#pragma once

#include <cmath>

namespace reference {

struct OscillatorReference {
  static constexpr float kTwoPi = 6.2831855f;
  static constexpr float kMaxIncrement = 18446744073709551616.0f;  // 2^64

  float phase = 0.0f;
  float lastPitch = -20.0f;
  float increment = 0.0f;
  float wrapThreshold = kTwoPi;
  float inverseSampleRate = 1.0f / 44100.0f;

  void open(float sampleRate) {
    phase = 0.0f;
    lastPitch = -20.0f;
    const float inverse = sampleRate > 0.0f ? static_cast<float>(1.0 / sampleRate) : 0.0f;
    inverseSampleRate = inverse > 0.0f && std::isfinite(inverse) ? inverse : 1.0f / 44100.0f;
  }

  // pitch and limit point at the call's first sample; waveform is the list value 1 to 6.
  void process(const float* pitch, const float* limitIn, int waveform, float* out, int count) {
    if (count <= 0) return;
    float limit = limitIn[0];
    if (limit > 0.5f) limit = 0.5f;
    if (!(limit >= -0.5f)) limit = -0.5f;
    const float p = pitch[0];
    if (p != lastPitch && p == p) {
      lastPitch = p;
      const double radians = std::pow(2.0, 10.0 * static_cast<double>(p) - 5.0) * 440.0 *
                             static_cast<double>(inverseSampleRate) * static_cast<double>(kTwoPi);
      increment = radians < kMaxIncrement ? static_cast<float>(radians) : kMaxIncrement;
      wrapThreshold = static_cast<float>(static_cast<double>(kTwoPi) - 0.5 * increment);
    }
    for (int i = 0; i < count; ++i) {
      const double sum = static_cast<double>(phase) + increment;
      phase = static_cast<float>(sum >= wrapThreshold ? sum - kTwoPi : sum);
      const double phi = phase;
      float v;
      float shaped;
      switch (waveform) {
        case 2: shaped = static_cast<float>(0.5 * std::cos(phi)); break;
        case 3:  // Tan: clipped to the half levels
          v = static_cast<float>(0.5 * std::tan(phi));
          shaped = v > limit ? 0.5f : v;
          if (shaped < -limit) shaped = -0.5f;
          break;
        case 4:  // Hypertan: folded back through zero
          v = static_cast<float>(0.5 * std::tan(phi));
          shaped = v > limit ? -v : v;
          if (shaped < -limit) shaped = 0.0f;
          break;
        case 5:  // SqrSaw
          v = static_cast<float>(0.5 * std::tan(phi));
          shaped = v > limit ? static_cast<float>(static_cast<double>(v) - 1.5 * v) : v;
          if (shaped < -limit) shaped = 0.5f;
          break;
        case 6:  // Square: the sine clipped to the half levels
          v = static_cast<float>(0.5 * std::sin(phi));
          shaped = v > limit ? 0.5f : v;
          if (shaped < -limit) shaped = -0.5f;
          break;
        default: shaped = static_cast<float>(0.5 * std::sin(phi)); break;
      }
      out[i] = shaped;
    }
  }
};

}  // namespace reference
