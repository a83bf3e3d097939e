// The granulator's pins as the host enumerates them: index, count, the label the host shows and
// the Envelope Type list's entries. Free of the framework, so that tests and tools name the pins
// and the envelopes as the module declares them.
#pragma once

namespace granulator_pins {

enum PinIndex : int {
  kInput,
  kPitch,
  kGrainSize,
  kGrainRate,
  kPitchVar,
  kGrainSizeVar,
  kGrainRateVar,
  kPhaseShift,
  kOffOn,
  kEnvelopeType,
  kGlissAllowance,
  kLatency,
  kOutput,
  kMaxBuffer,
  kGrainPitch,
  kPinCount
};

// By pin index, byte for byte as the host shows them.
inline constexpr const char* kLabels[] = {
    "Input",           "Pitch",          "Grain Size (ms)", "Grain Rate (ms)", "Pitch Var",
    "Grain Size Var",  "Grain Rate Var", "Phase Shift",     "Off/On",          "Envelope Type",
    "Gliss Allowance", "Latency (ms)",   "Output",          "Max Buffer (ms)", "Grain Pitch",
};
static_assert(sizeof kLabels / sizeof kLabels[0] == kPinCount, "one label per pin");

// The numbers the Envelope Type list stores (an entry's position), and its entries as the host
// reads them.
enum Envelope : int { kNone, kSine, kGaussian, kQuasiGaussian, kRectifiedSine, kTriangle, kTrapezoid };
inline constexpr char kEnvelopeEntries[] =
    "None, Sine, Gaussian, quasi-Gaussian, Rectified Sine, Triangle, Trapezoid";

}  // namespace granulator_pins
