// What the resonant filter keeps between calls, and where a call writes its five outputs.
#pragma once

#include <cstdint>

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
