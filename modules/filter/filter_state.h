// What the resonant filter keeps between calls, and where a call writes its five outputs.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Where render writes its five outputs; each points at the first sample of the call.
struct FilterOutputs {
  float* lp2;
  float* lp4;
  float* bp;
  float* hp2;
  float* hp4;
};

// How the cutoff control maps to hertz.
enum CutoffScale : int16_t { kVoltPerOctave = 0, kVoltPerKilohertz = 1 };

// All state is single precision; each stored result is rounded once from double arithmetic.
struct FilterState {
  float x1, x2;  // previous two input samples
  float y1, y2;  // previous two LP 2 values, kept off denormals by a tiny offset
  float z1, z2;  // previous two LP 4 values, likewise
  float w1, w2;  // previous two BP values, likewise
  float frequencyHz;
  float cotOmega;
  float inverseSampleRate;
  float normalisedFrequency;
  float smoothing;
  float gainComp2;  // LP 2 and HP 2
  float gainComp4;  // LP 4, BP and HP 4
  float smoothedCutoff;
  float smoothedRes;
  float a0, b1, b2;
  int16_t cutoffChanges;
  int16_t resChanges;
};

// The smoothed cutoff whose frequency under 1 V/octave the state's frequency fields hold, as
// bits, kept beside the state rather than in it (the state holds exactly the straightforward
// routine's fields). The frequency is a pure function of the smoothed cutoff, and the power of
// two it takes is slow, so an update that finds this key needs none of it. A key that is not a
// finite number's (so also the one a frequency under 1 V/kHz leaves) matches no cutoff.
struct FrequencyKey {
  static constexpr uint32_t kNone = 0x7fc00000u;  // a NaN
  uint32_t cutoffBits = kNone;

  bool matches(float smoothedCutoff, int scale) const {
    uint32_t bits;
    std::memcpy(&bits, &smoothedCutoff, sizeof bits);
    return scale == kVoltPerOctave && bits == cutoffBits && std::isfinite(smoothedCutoff);
  }
  // After the frequency was computed from the smoothed cutoff under the scale.
  void computed(float smoothedCutoff, int scale) {
    std::memcpy(&cutoffBits, &smoothedCutoff, sizeof cutoffBits);
    if (scale != kVoltPerOctave) cutoffBits = kNone;
  }
};
