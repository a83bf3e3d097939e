// The oscillator's sample loop: the phase steps, the half sine, cosine or tangent of each phase,
// and the waveform's shaping rule, a vector of samples at a time.
#pragma once

#include "common/cpu_features.h"

namespace waveform_render {

// The six waveforms, numbered as the "Waveform" list stores them.
enum Waveform : int { kSin = 1, kCos = 2, kTan = 3, kHypertan = 4, kSqrSaw = 5, kSquare = 6 };

// The phase accumulator of one call: the phase before the first sample, the increment, and the
// threshold at or above which one period (2π as a float) is taken off.
struct Phase {
  float phase;
  float increment;
  float wrapThreshold;
};

// Renders count samples of the waveform (anything outside 1 to 6 renders the sine) into out and
// returns the phase after the last. limit is already clamped to -0.5 .. 0.5. Every sample is
// what the sample-by-sample loop gives: the phase advanced and rounded once, 0.5 times the
// function of the phase evaluated in double and rounded once, then the shaping rule's two
// ordered float tests. Both levels give the same floats.
float render(simd::Level level, int waveform, Phase phase, float limit, float* out, int count);

}  // namespace waveform_render
