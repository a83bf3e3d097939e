// The rescaler's process call written the plain way, on the module's own state: the working
// values of the mapping recomputed from the four settings, then one double-precision
// multiply-add per sample, rounded once.
#pragma once

namespace reference {

struct RescalerReference {
  float inLow = -5.0f;
  float inHigh = 5.0f;
  float outLow = 0.0f;
  float outHigh = 10.0f;
  float inOffset = 0.0f;
  float outOffset = 0.0f;
  float scale = 0.0f;

  void process(const float* input, float* output, int count) {
    const float inWidth = static_cast<float>(static_cast<double>(inHigh) - inLow);
    if (inWidth == 0.0f || inWidth != inWidth)
      scale = 0.0f;
    else
      scale = static_cast<float>((static_cast<double>(outHigh) - outLow) / inWidth);
    outOffset = static_cast<float>(static_cast<double>(outLow) * 0.1f);
    inOffset = static_cast<float>(static_cast<double>(inLow) * 0.1f);
    for (int i = 0; i < count; ++i)
      output[i] = static_cast<float>((static_cast<double>(input[i]) - inOffset) * scale + outOffset);
  }
};

}  // namespace reference
