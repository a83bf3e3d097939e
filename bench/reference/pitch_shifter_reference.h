// The pitch shifter's process call written the plain way: one ring write and one interpolated
// read per sample, on the state the module keeps.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace reference {

struct PitchShifterReference {
  int bufferLength = 900;
  float readPosition = 0.0f;
  float lastPitch = -20.0f;
  float pitchRatio = 0.0f;
  int writeIndex = 0;
  std::vector<float> delayBuffer = std::vector<float>(100000, 0.0f);

  // input, pitch and output point at the call's first sample.
  void process(const float* input, const float* pitch, int16_t bufferSizeSetting, float* output, int count) {
    bufferLength = bufferSizeSetting;
    if (count <= 0) return;
    const float p = pitch[0];
    if (p != lastPitch && p == p) {
      lastPitch = p;
      pitchRatio = static_cast<float>(std::pow(2.0, 10.0 * static_cast<double>(p) - 5.0));
    }
    for (int n = 0; n < count; ++n) {
      delayBuffer[writeIndex] = input[n];
      writeIndex = writeIndex + 1 > bufferLength ? 0 : writeIndex + 1;
      const int i = static_cast<int>(readPosition);
      const float f = readPosition - static_cast<float>(i);
      const double a = delayBuffer[i];
      const double b = delayBuffer[i + 1];
      output[n] = static_cast<float>(a + (b - a) * f);
      readPosition = readPosition + pitchRatio;
      if (readPosition > static_cast<float>(bufferLength)) readPosition = 0.0f;
    }
  }
};

}  // namespace reference
