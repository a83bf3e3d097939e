// A free-running phase-accumulator oscillator at one volt per octave with six waveforms.
#pragma once

#include <cmath>

#include "common/cpu_features.h"
#include "common/numeric.h"
#include "waveform_render.h"

// Contract: prepare() once with the sample rate, then for every block setPitch() with the block's
// first pitch sample and render() with its waveform and limit. All state is plain 32-bit floats;
// every stored value is rounded to single precision, and the functions of the phase are
// evaluated in double precision (waveform_render.h: within an ulp of the exact value, so
// the floats are the C runtime's in all but vanishingly rare cases).
struct PhaseOscillator {
  static constexpr float kTwoPi = 6.2831855f;  // 2π as a float
  static constexpr float kNoPitchYet = -20.0f;
  static constexpr float kDefaultSampleRate = 44100.0f;
  // Above 2π an increment only aliases, and one period is taken off per sample at most, so the
  // phase grows. It stops growing once the increment falls below half its float spacing, at
  // about 2^25 increments; capping the increment at 2^64 keeps that point far from overflow.
  static constexpr float kMaxIncrement = 18446744073709551616.0f;  // 2^64

  enum Waveform : int {
    kSin = waveform_render::kSin,
    kCos = waveform_render::kCos,
    kTan = waveform_render::kTan,
    kHypertan = waveform_render::kHypertan,
    kSqrSaw = waveform_render::kSqrSaw,
    kSquare = waveform_render::kSquare
  };

  float phase = 0.0f;  // radians, advanced before each sample
  float lastPitch = kNoPitchYet;
  // Until the first pitch is taken these hold what the formula gives for kNoPitchYet (-200 V):
  // an increment that rounds to 0, and a threshold of one whole period.
  float increment = 0.0f;
  float wrapThreshold = kTwoPi;
  float inverseSampleRate = 1.0f / kDefaultSampleRate;

  // Restarts at phase 0 with no pitch taken. A rate whose reciprocal is not a positive finite
  // float (0, negative, NaN, infinite, denormal) runs as the default rate instead.
  void prepare(float sampleRate) {
    phase = 0.0f;
    lastPitch = kNoPitchYet;
    const float inverse = sampleRate > 0.0f ? static_cast<float>(1.0 / sampleRate) : 0.0f;
    inverseSampleRate = inverse > 0.0f && std::isfinite(inverse) ? inverse : 1.0f / kDefaultSampleRate;
  }

  // Takes a pitch (1.0 = 10 V; 0.5 = 440 Hz). The increment is recomputed only when the pitch
  // differs exactly from the last one taken; a NaN pitch changes nothing.
  void setPitch(float pitch) {
    if (pitch == lastPitch || pitch != pitch) return;
    lastPitch = pitch;
    const double radians = voltsToRatio(static_cast<double>(pitch)) * 440.0 *
                           static_cast<double>(inverseSampleRate) * static_cast<double>(kTwoPi);
    increment = radians < kMaxIncrement ? static_cast<float>(radians) : kMaxIncrement;
    wrapThreshold = static_cast<float>(static_cast<double>(kTwoPi) - 0.5 * increment);
  }

  // The limit decides where the shaped waves jump; it is clamped to -0.5 .. 0.5, NaN to -0.5.
  static float clampLimit(float limit) {
    if (limit > 0.5f) limit = 0.5f;
    if (!(limit >= -0.5f)) limit = -0.5f;
    return limit;
  }

  // Renders count samples into out with the vectors of the given level (every level gives the
  // same samples). A waveform outside 1 .. 6 renders the sine; limit must come from clampLimit.
  void render(int waveform, float limit, float* out, int count, simd::Level level = simd::Level::Sse2) {
    phase = waveform_render::render(level, waveform, {phase, increment, wrapThreshold}, limit, out, count);
  }
};
