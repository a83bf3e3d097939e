// Linear mapping of one signal range onto another.
#pragma once

// The working values of a mapping from In Low .. In High onto Out Low .. Out High, with the
// range ends in volts and the signal in the host's unit (1.0 = 10 volts).
struct RangeMapping {
  float inOffset;   // In Low in signal units
  float outOffset;  // Out Low in signal units
  float scale;      // (Out High - Out Low) / (In High - In Low); 0 for an empty input range

  static RangeMapping fromVolts(float inLow, float inHigh, float outLow, float outHigh) {
    constexpr float kVoltsToSignal = 0.1f;
    RangeMapping m;
    const float inWidth = static_cast<float>(static_cast<double>(inHigh) - inLow);
    if (inWidth == 0.0f || inWidth != inWidth)
      m.scale = 0.0f;  // nothing to divide by: every output is Out Low
    else
      m.scale = static_cast<float>((static_cast<double>(outHigh) - outLow) / inWidth);
    m.outOffset = static_cast<float>(static_cast<double>(outLow) * kVoltsToSignal);
    m.inOffset = static_cast<float>(static_cast<double>(inLow) * kVoltsToSignal);
    return m;
  }

  // Maps count samples; each output is computed in double precision and rounded once.
  void apply(const float* in, float* out, int count) const {
    const double inStart = inOffset;
    const double factor = scale;
    const double outStart = outOffset;
    for (int i = 0; i < count; ++i) out[i] = static_cast<float>((in[i] - inStart) * factor + outStart);
  }
};
