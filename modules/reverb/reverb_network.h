// The reverb's sound: a stereo reverberator of eight parallel lowpass-feedback combs followed by
// four series all-passes per channel, fed by the mono sum of the two inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A sample read inside the feedback loops: zeros and subnormals of either sign become +0.0, so
// a decaying tail never drops into subnormal arithmetic; infinities and NaNs become +0.0 too,
// so a value that is not a finite number never circulates in the loops.
inline float flushLoopSample(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const uint32_t exponent = bits & 0x7F800000u;
  return exponent == 0u || exponent == 0x7F800000u ? 0.0f : x;
}

// A delay line with a one-pole lowpass in its feedback path. The owner points buffer at memory
// of length samples and keeps dampingComplement equal to 1 - damping.
struct CombFilter {
  float feedback;
  float lowpassState;
  float damping;
  float dampingComplement;
  float* buffer;
  int32_t length;
  int32_t position;

  float step(float x) {
    const float out = flushLoopSample(buffer[position]);
    lowpassState = flushLoopSample(lowpassState * damping + out * dampingComplement);
    buffer[position] = lowpassState * feedback + x;
    if (++position == length) position = 0;
    return out;
  }
};

// A delay-line all-pass. The owner points buffer at memory of length samples.
struct AllpassFilter {
  float feedback;
  float* buffer;
  int32_t length;
  int32_t position;

  float step(float v) {
    const float b = flushLoopSample(buffer[position]);
    buffer[position] = v + b * feedback;
    if (++position == length) position = 0;
    return b - v;
  }
};

// The network with all of its delay memory inside the object: it never allocates, and the
// filters' buffer pointers stay valid for the object's life (it is neither copied nor moved).
// The owner writes roomSize, damp, wet, width and freeze and then calls update; dry needs no
// update. render overwrites its outputs and keeps segmentSum, the signed sum of the scaled mono
// input and both outputs over the segment, which isSegmentSilent tests.
class ReverbNetwork {
 public:
  static constexpr int kCombs = 8;
  static constexpr int kAllpasses = 4;
  // Right-channel lines are longer than their left twins by this many samples.
  static constexpr int32_t kStereoSpread = 23;
  static constexpr float kInputGain = 0.015f;
  static constexpr float kSilence = 1e-8f;
  // Left-channel delay lengths in samples, independent of the sample rate.
  static constexpr int32_t kCombLengths[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static constexpr int32_t kAllpassLengths[kAllpasses] = {556, 441, 341, 225};

  ReverbNetwork() {
    float* const combLinesLeft[kCombs] = {comb1Left, comb2Left, comb3Left, comb4Left,
                                          comb5Left, comb6Left, comb7Left, comb8Left};
    float* const combLinesRight[kCombs] = {comb1Right, comb2Right, comb3Right, comb4Right,
                                           comb5Right, comb6Right, comb7Right, comb8Right};
    float* const allpassLinesLeft[kAllpasses] = {allpass1Left, allpass2Left, allpass3Left, allpass4Left};
    float* const allpassLinesRight[kAllpasses] = {allpass1Right, allpass2Right, allpass3Right, allpass4Right};
    for (int k = 0; k < kCombs; ++k) {
      attach(combLeft[k], combLinesLeft[k], kCombLengths[k]);
      attach(combRight[k], combLinesRight[k], kCombLengths[k] + kStereoSpread);
    }
    for (int k = 0; k < kAllpasses; ++k) {
      attach(allpassLeft[k], allpassLinesLeft[k], kAllpassLengths[k]);
      attach(allpassRight[k], allpassLinesRight[k], kAllpassLengths[k] + kStereoSpread);
    }

    wet = 1.0f;
    for (int k = 0; k < kAllpasses; ++k) allpassLeft[k].feedback = allpassRight[k].feedback = 0.5f;
    update();
    roomSize = 0.84f;
    update();
    dry = 0.0f;
    damp = 0.2f;
    update();
    width = 1.0f;
    update();
    freeze = 0.0f;
    update();
    clearDelays();
  }
  ReverbNetwork(const ReverbNetwork&) = delete;
  ReverbNetwork& operator=(const ReverbNetwork&) = delete;

  // Recomputes every derived gain and coefficient from wet, width, roomSize, damp and freeze.
  // The stereo gains are worked out in double precision and rounded to a float once.
  void update() {
    wetDirect = static_cast<float>((static_cast<double>(width) + 1.0) * 0.5 * wet);
    wetCross = static_cast<float>((1.0 - static_cast<double>(width)) * 0.5 * wet);
    if (frozen()) {
      activeFeedback = 1.0f;
      activeDamp = 0.0f;
      inputGain = 0.0f;
    } else {  // also when freeze is not a number
      activeFeedback = roomSize;
      activeDamp = damp;
      inputGain = kInputGain;
    }
    for (int k = 0; k < kCombs; ++k) {
      setCoefficients(combLeft[k]);
      setCoefficients(combRight[k]);
    }
  }

  // Zeroes every delay line unless the network is frozen. Lowpass states and positions stay,
  // so a comb with a lowpass state left writes it back into its cleared line.
  void clearDelays() {
    if (frozen()) return;
    for (int k = 0; k < kCombs; ++k) {
      clear(combLeft[k].buffer, combLeft[k].length);
      clear(combRight[k].buffer, combRight[k].length);
    }
    for (int k = 0; k < kAllpasses; ++k) {
      clear(allpassLeft[k].buffer, allpassLeft[k].length);
      clear(allpassRight[k].buffer, allpassRight[k].length);
    }
  }

  // Renders count samples; the pointers are positioned at the first sample, and the two inputs
  // may be the same array. A count of 0 or less renders nothing but still resets segmentSum.
  void render(const float* leftIn, const float* rightIn, float* leftOut, float* rightOut, int count) {
    segmentSum = 0.0f;
    for (int i = 0; i < count; ++i) {
      const float left = leftIn[i];
      const float right = rightIn[i];
      float x = (left + right) * inputGain;
      // An input that is not a finite number enters the combs as silence: once inside a loop it
      // would take over the delay memory, and while frozen it would cut into the held sound.
      if (!isFinite(x)) x = 0.0f;
      segmentSum += x;

      float wetLeft = 0.0f;
      float wetRight = 0.0f;
      for (int k = 0; k < kCombs; ++k) {
        wetLeft += combLeft[k].step(x);
        wetRight += combRight[k].step(x);
      }
      for (int k = 0; k < kAllpasses; ++k) {
        wetLeft = allpassLeft[k].step(wetLeft);
        wetRight = allpassRight[k].step(wetRight);
      }

      const float outLeft = wetLeft * wetDirect + wetRight * wetCross + left * dry;
      const float outRight = wetRight * wetDirect + wetLeft * wetCross + right * dry;
      leftOut[i] = outLeft;
      rightOut[i] = outRight;
      segmentSum += outLeft;
      segmentSum += outRight;
    }
  }

  // True when the last rendered segment's signed sum lies strictly within +-1e-8.
  bool isSegmentSilent() const { return segmentSum > -kSilence && segmentSum < kSilence; }

  float inputGain = 0.0f;
  float roomSize = 0.0f;
  float activeFeedback = 0.0f;
  float damp = 0.0f;
  float activeDamp = 0.0f;
  float wet = 0.0f;
  float wetDirect = 0.0f;
  float wetCross = 0.0f;
  float dry = 0.0f;
  float width = 0.0f;
  float freeze = 0.0f;  // 0.5 or more freezes the combs
  float segmentSum = 0.0f;
  CombFilter combLeft[kCombs] = {};
  CombFilter combRight[kCombs] = {};
  AllpassFilter allpassLeft[kAllpasses] = {};
  AllpassFilter allpassRight[kAllpasses] = {};

 private:
  bool frozen() const { return freeze >= 0.5f; }

  static bool isFinite(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7F800000u) != 0x7F800000u;
  }

  void setCoefficients(CombFilter& comb) const {
    comb.feedback = activeFeedback;
    comb.damping = activeDamp;
    comb.dampingComplement = 1.0f - activeDamp;
  }

  static void attach(CombFilter& comb, float* line, int32_t length) {
    comb.lowpassState = 0.0f;
    comb.position = 0;
    comb.buffer = line;
    comb.length = length;
  }
  static void attach(AllpassFilter& allpass, float* line, int32_t length) {
    allpass.position = 0;
    allpass.buffer = line;
    allpass.length = length;
  }
  static void clear(float* line, int32_t length) {
    std::memset(line, 0, sizeof(float) * static_cast<size_t>(length));
  }

  // The delay memory, one array per line, in the order comb 1 left, comb 1 right, ... comb 8
  // right, all-pass 1 left, ... all-pass 4 right.
  float comb1Left[kCombLengths[0]], comb1Right[kCombLengths[0] + kStereoSpread];
  float comb2Left[kCombLengths[1]], comb2Right[kCombLengths[1] + kStereoSpread];
  float comb3Left[kCombLengths[2]], comb3Right[kCombLengths[2] + kStereoSpread];
  float comb4Left[kCombLengths[3]], comb4Right[kCombLengths[3] + kStereoSpread];
  float comb5Left[kCombLengths[4]], comb5Right[kCombLengths[4] + kStereoSpread];
  float comb6Left[kCombLengths[5]], comb6Right[kCombLengths[5] + kStereoSpread];
  float comb7Left[kCombLengths[6]], comb7Right[kCombLengths[6] + kStereoSpread];
  float comb8Left[kCombLengths[7]], comb8Right[kCombLengths[7] + kStereoSpread];
  float allpass1Left[kAllpassLengths[0]], allpass1Right[kAllpassLengths[0] + kStereoSpread];
  float allpass2Left[kAllpassLengths[1]], allpass2Right[kAllpassLengths[1] + kStereoSpread];
  float allpass3Left[kAllpassLengths[2]], allpass3Right[kAllpassLengths[2] + kStereoSpread];
  float allpass4Left[kAllpassLengths[3]], allpass4Right[kAllpassLengths[3] + kStereoSpread];
};

static_assert(sizeof(ReverbNetwork) > 25450 * sizeof(float),
              "the 25,450 floats of delay memory live inside the network");
