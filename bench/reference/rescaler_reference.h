// The rescaler's process call written the plain way: the range mapping worked out from the four
// settings, then one double-precision multiply-add per sample, rounded once.
#pragma once

namespace reference {

struct RescalerReference {
  float inLow = -5.0f;
  float inHigh = 5.0f;
  float outLow = 0.0f;
  float outHigh = 10.0f;

  void process(const float* input, float* output, int count) const {
    const float inWidth = static_cast<float>(static_cast<double>(inHigh) - inLow);
    float scale = 0.0f;
    if (inWidth != 0.0f && inWidth == inWidth) scale = static_cast<float>((static_cast<double>(outHigh) - outLow) / inWidth);
    const float outOffset = static_cast<float>(static_cast<double>(outLow) * 0.1f);
    const float inOffset = static_cast<float>(static_cast<double>(inLow) * 0.1f);
    for (int i = 0; i < count; ++i)
      output[i] = static_cast<float>((static_cast<double>(input[i]) - inOffset) * scale + outOffset);
  }
};

}  // namespace reference
