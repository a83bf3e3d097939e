// The reverb written the plain way: per process call the controls and the mode taken at the first
// sample, then per sample sixteen comb steps and eight all-pass steps, one after the other, and
// after the segment the activity test with its fade-out. The idle routine is a plain scan.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace reference {

// Renders a stereo reverb and decides when its tail has died away. Each call turns the controls
// into working gains, lets the mode override them, runs every sample through parallel combs and
// then serial all-passes per channel, and finally tests for silence. The delay lines, the gains
// and the sleep state persist between calls, so the result depends on how a block is split.
// Calling open first matters, because the gate fade step and the sleep delay are zero until then.
class ReverbReference {
 public:
  enum Mode { kNormal = 0, kFreeze = 1, kGated = 2 };

  // The inputs of one call, each at the call's first sample, and the two outputs.
  struct Pins {
    const float* leftIn;
    const float* rightIn;  // the left input again when "R In" is not connected
    const float* gate;
    const float* size;
    const float* width;
    const float* damp;
    const float* mix;
    float* leftOut;
    float* rightOut;
    int mode;
  };

  ReverbReference() {
    const int32_t combLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const int32_t allpassLengths[4] = {556, 441, 341, 225};
    for (int k = 0; k < 8; ++k) {
      // The right channel's lines are 23 samples longer than the left's, 1139 against 1116 for the
      // first comb, so one shared input gives two different tails. The lengths are in samples and
      // do not follow the sample rate.
      combs[0][k].line.assign(static_cast<size_t>(combLengths[k]), 0.0f);
      combs[1][k].line.assign(static_cast<size_t>(combLengths[k] + 23), 0.0f);
    }
    for (int k = 0; k < 4; ++k) {
      allpasses[0][k].line.assign(static_cast<size_t>(allpassLengths[k]), 0.0f);
      allpasses[1][k].line.assign(static_cast<size_t>(allpassLengths[k] + 23), 0.0f);
    }
    update();
  }

  void open(float sampleRate, int blockSize) {
    blockSizeAtOpen = blockSize;
    inverseBlockSize = blockSize > 0 ? static_cast<float>(1.0 / blockSize) : 1.0f;
    // 44100 gives 22050. The range test comes first because converting an out-of-range float or a
    // NaN to int is undefined; such rates give a negative count, which means no wait at all.
    halfSecondSamples =
        (sampleRate >= -2147483648.0f && sampleRate < 2147483648.0f ? static_cast<int>(sampleRate)
                                                                    : INT_MIN) /
        2;
  }

  // The main process routine: renders the segment, or copies it in bypass. True when the
  // segment ended in the fade-out, after which the module winds down.
  bool process(const Pins& p, int count) {
    if (count <= 0) return false;
    if (p.mix[0] <= -0.5f) {
      std::memmove(p.leftOut, p.leftIn, sizeof(float) * static_cast<size_t>(count));
      std::memmove(p.rightOut, p.rightIn, sizeof(float) * static_cast<size_t>(count));
      if (!networkCleared) {
        clearDelays();
        networkCleared = true;
      }
      return false;
    }
    const double m = clamp(p.mix[0], -0.5, 0.5);
    // Maps size to 0.7028 through 0.9744. Staying below 1 makes the comb feedback decay.
    roomSize = static_cast<float>(clamp(p.size[0], 0.01, 0.98) * 0.28 + 0.7);
    width = static_cast<float>(clamp(p.width[0], 0.01, 0.98));
    damp = static_cast<float>(clamp(p.damp[0], 0.01, 1.0) * 0.4);
    wet = static_cast<float>(3.0 * m + 1.5);
    update();
    dry = static_cast<float>((0.5 - m) * 2.0);
    // Runs after wet is set from the mix, since gated mode replaces that value and freeze changes
    // the feedback.
    applyMode(p.gate[0], p.mode, m);
    render(p, count);
    networkCleared = false;
    return activityStep(p, count);
  }

  // The idle routine's test: whether any left input sample carries signal.
  static bool idleInputActive(const float* leftIn, int count) {
    for (int i = 0; i < count; ++i)
      if (leftIn[i] > 1e-8) return true;
    return false;
  }

 private:
  struct Comb {
    std::vector<float> line;
    size_t position = 0;
    float lowpass = 0.0f;
  };
  struct Allpass {
    std::vector<float> line;
    size_t position = 0;
  };

  // Between the bounds the two distances combine to 2x, below them to 2lo and above them to 2hi,
  // and halving gives the limited value. Pulling x to within 1 of the range first keeps infinities
  // from becoming inf - inf. A NaN passes through.
  static double clamp(double x, double lo, double hi) {
    if (x < lo - 1.0)
      x = lo - 1.0;
    else if (x > hi + 1.0)
      x = hi + 1.0;
    return (std::fabs(x - lo) - std::fabs(x - hi) + lo + hi) * 0.5;
  }

  // Zeros and subnormals of either sign, infinities and NaNs read as +0.0 inside the loops.
  static float flush(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint32_t exponent = bits & 0x7F800000u;
    return exponent == 0u || exponent == 0x7F800000u ? 0.0f : x;
  }

  bool frozen() const { return freeze >= 0.5f; }

  // Must follow any change to width, wet, damp, roomSize or freeze, as render reads only the
  // derived values. The direct and cross gains add up to wet: width 0.98 and wet 3 give 2.97 and
  // 0.03. Freezing sets the feedback to 1 without damping or input, so the combs recirculate what
  // they hold.
  void update() {
    wetDirect = static_cast<float>((static_cast<double>(width) + 1.0) * 0.5 * wet);
    wetCross = static_cast<float>((1.0 - static_cast<double>(width)) * 0.5 * wet);
    feedback = frozen() ? 1.0f : roomSize;
    damping = frozen() ? 0.0f : damp;
    inputGain = frozen() ? 0.0f : 0.015f;
  }

  void clearDelays() {
    // A frozen network keeps its contents.
    if (frozen()) return;
    for (auto& channel : combs)
      for (Comb& c : channel) c.line.assign(c.line.size(), 0.0f);
    for (auto& channel : allpasses)
      for (Allpass& a : channel) a.line.assign(a.line.size(), 0.0f);
  }

  void applyMode(float gate, int mode, double m) {
    if (mode == kFreeze) {
      freeze = gate > 0.0f ? 0.5f : 0.0f;
      update();
      return;
    }
    if (freeze != 0.0f) {
      freeze = 0.0f;
      update();
    }
    if (mode != kGated) return;
    if (gate > 0.0f) {
      heldGate = gate;
    } else if (heldGate > 0.0f) {
      // The fade advances once per process call, not per sample: with a block size of 64 the step
      // is 1/64, so wet reaches zero on the 65th call with the gate closed.
      wet = static_cast<float>((m + 0.5) * (1.0 - static_cast<double>(gateFade)) * 3.0);
      update();
      if (gateFade < 1.0f)
        gateFade += inverseBlockSize;
      else
        heldGate = 0.0f;
    } else {
      gateFade = 0.0f;
      wet = 0.0f;
      update();
    }
  }

  float combStep(Comb& c, float x) const {
    // Read before the write at the same slot, which makes the delay exactly the line's length.
    // Flushing here and on the lowpass stops a NaN or infinity from circulating forever.
    const float out = flush(c.line[c.position]);
    c.lowpass = flush(c.lowpass * damping + out * (1.0f - damping));
    c.line[c.position] = c.lowpass * feedback + x;
    if (++c.position == c.line.size()) c.position = 0;
    return out;
  }

  static float allpassStep(Allpass& a, float v) {
    const float b = flush(a.line[a.position]);
    a.line[a.position] = v + b * 0.5f;
    if (++a.position == a.line.size()) a.position = 0;
    return b - v;
  }

  void render(const Pins& p, int count) {
    segmentSum = 0.0f;
    for (int i = 0; i < count; ++i) {
      float x = (p.leftIn[i] + p.rightIn[i]) * inputGain;
      // Guards only the network; the dry path below still uses the raw input.
      if (!std::isfinite(x)) x = 0.0f;
      segmentSum += x;
      float wetLeft = 0.0f;
      float wetRight = 0.0f;
      for (int k = 0; k < 8; ++k) {
        wetLeft += combStep(combs[0][k], x);
        wetRight += combStep(combs[1][k], x);
      }
      for (int k = 0; k < 4; ++k) {
        wetLeft = allpassStep(allpasses[0][k], wetLeft);
        wetRight = allpassStep(allpasses[1][k], wetRight);
      }
      p.leftOut[i] = wetLeft * wetDirect + wetRight * wetCross + p.leftIn[i] * dry;
      p.rightOut[i] = wetRight * wetDirect + wetLeft * wetCross + p.rightIn[i] * dry;
      segmentSum += p.leftOut[i];
      segmentSum += p.rightOut[i];
    }
  }

  bool activityStep(const Pins& p, int count) {
    const double difference = (static_cast<double>(p.leftIn[0]) - p.leftIn[count - 1]) +
                              (static_cast<double>(p.rightIn[0]) - p.rightIn[count - 1]);
    // Compares just the first and last samples of the segment, so a constant input counts as
    // inactive.
    if (difference > 1e-8 || difference < -1e-8) {
      inputActive = true;
      fadedOut = false;
      return false;
    }
    if (inputActive) {
      inputActive = false;
      // The first quiet segment only arms the countdown. At 22050 and 64 samples per call it runs
      // out on the 345th call after this one.
      sleepCountdown = halfSecondSamples;
      return false;
    }
    if (!fadedOut && sleepCountdown > 0) sleepCountdown -= count;
    // A NaN sum fails both comparisons and so never counts as silent.
    const bool silent = segmentSum > -1e-8f && segmentSum < 1e-8f;
    if (sleepCountdown > 0 || !silent || fadedOut) return false;
    // Allows one fade-out until the input changes again. It starts out true, so a fresh instance
    // does not ask to wind down before it has had input.
    fadedOut = true;
    const float step = static_cast<float>(1.0 / count);
    for (int i = 0; i < count; ++i) {
      // Falls linearly to exactly zero: four samples get 0.75, 0.5, 0.25 and 0.
      const double gain = static_cast<double>(count - 1 - i);
      p.leftOut[i] = static_cast<float>(p.leftOut[i] * gain * step);
      p.rightOut[i] = static_cast<float>(p.rightOut[i] * gain * step);
    }
    if (!networkCleared) {
      clearDelays();
      networkCleared = true;
    }
    return true;
  }

  Comb combs[2][8];
  Allpass allpasses[2][4];
  float inputGain = 0.015f;
  float roomSize = 0.84f;
  float feedback = 0.84f;
  float damp = 0.2f;
  float damping = 0.2f;
  float wet = 1.0f;
  float wetDirect = 1.0f;
  float wetCross = 0.0f;
  float dry = 0.0f;
  float width = 1.0f;
  float freeze = 0.0f;
  float segmentSum = 0.0f;
  float inverseBlockSize = 0.0f;
  float heldGate = 0.0f;
  float gateFade = 0.0f;
  int32_t sleepCountdown = 0;
  int32_t halfSecondSamples = 0;
  int32_t blockSizeAtOpen = 0;
  bool fadedOut = true;
  bool networkCleared = true;
  bool inputActive = false;
};

}  // namespace reference
