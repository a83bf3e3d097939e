// The reverb's sound: a stereo reverberator of eight parallel lowpass-feedback combs followed by
// four series all-passes per channel, fed by the mono sum of the two inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "allpass_lanes.h"
#include "comb_lanes.h"
#include "common/cpu_features.h"
#include "reverb_lanes.h"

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
  // may be the same array, as may an input and an output. A count of 0 or less renders nothing
  // but still resets segmentSum. Every level gives the same samples and the same state; a level
  // the processor lacks must not be asked for.
  void render(const float* leftIn, const float* rightIn, float* leftOut, float* rightOut, int count,
              simd::Level level = simd::Level::Sse2) {
    segmentSum = 0.0f;
    if (count <= 0) return;
    if (level == simd::Level::Avx2)
      renderAvx2(leftIn, rightIn, leftOut, rightOut, count);
    else
      renderSse2(leftIn, rightIn, leftOut, rightOut, count);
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

  // The samples go through in chunks, so that the comb sums and the comb inputs between the
  // stages fit in a few kilobytes on the stack.
  static constexpr int kChunk = 224;
  static_assert(kAllpassLengths[3] > 8 && kCombLengths[0] > 4, "the lanes need lines longer than a vector");

  void renderSse2(const float* leftIn, const float* rightIn, float* leftOut, float* rightOut, int count) {
    renderLanes<4>(leftIn, rightIn, leftOut, rightOut, count);
  }
  __attribute__((target("avx2"))) void renderAvx2(const float* leftIn, const float* rightIn, float* leftOut,
                                                  float* rightOut, int count) {
    renderLanes<8>(leftIn, rightIn, leftOut, rightOut, count);
  }

  // Per chunk: the comb input x of every sample, the sixteen combs, the all-passes one after the
  // other, the output mix, and then segmentSum in the order x, left, right of each sample. An
  // output sample is written only after the last read of the input samples at its position,
  // which is what lets an output be the same array as an input.
  template <int W>
  REVERB_LANES_INLINE void renderLanes(const float* leftIn, const float* rightIn, float* leftOut,
                                       float* rightOut, int count) {
    using reverb_lanes::Float;
    reverb_lanes::CombLanes<W> combs;
    combs.load(combLeft, combRight);
    Float<W> gain, direct, cross, dryGain;
    reverb_lanes::broadcast<W>(gain, inputGain);
    reverb_lanes::broadcast<W>(direct, wetDirect);
    reverb_lanes::broadcast<W>(cross, wetCross);
    reverb_lanes::broadcast<W>(dryGain, dry);
    float x[kChunk + W], left[kChunk + W], right[kChunk + W];
    float sum = 0.0f;
    for (int done = 0; done < count;) {
      const int n = count - done < kChunk ? count - done : kChunk;
      const float* inL = leftIn + done;
      const float* inR = rightIn + done;

      // An input that is not a finite number enters the combs as silence: once inside a loop it
      // would take over the delay memory, and while frozen it would cut into the held sound.
      for (int i = 0; i < n; i += W) {
        Float<W> l, r;
        loadInputs<W>(l, r, inL + i, inR + i, n - i);
        Float<W> v = (l + r) * gain;
        reverb_lanes::zeroNonFinite<W>(v);
        reverb_lanes::store<W>(x + i, v);
      }

      combs.render(x, left, right, n);
      for (int k = 0; k < kAllpasses; ++k) {
        reverb_lanes::renderAllpass<W>(allpassLeft[k], left, n);
        reverb_lanes::renderAllpass<W>(allpassRight[k], right, n);
      }

      for (int i = 0; i < n; i += W) {
        Float<W> l, r, wetL, wetR;
        loadInputs<W>(l, r, inL + i, inR + i, n - i);
        reverb_lanes::load<W>(wetL, left + i);
        reverb_lanes::load<W>(wetR, right + i);
        Float<W> outL, outR;
        mixOutputs<W>(outL, outR, wetL, wetR, l, r, direct, cross, dryGain);
        reverb_lanes::store<W>(left + i, outL);
        reverb_lanes::store<W>(right + i, outR);
        if (n - i >= W) {
          reverb_lanes::store<W>(leftOut + done + i, outL);
          reverb_lanes::store<W>(rightOut + done + i, outR);
        } else {
          for (int j = i; j < n; ++j) {
            leftOut[done + j] = left[j];
            rightOut[done + j] = right[j];
          }
        }
      }
      for (int i = 0; i < n; ++i) {
        sum += x[i];
        sum += left[i];
        sum += right[i];
      }
      done += n;
    }
    combs.save(combLeft, combRight);
    segmentSum = sum;
  }

  // The output mix, a wet term wetLeft * wetDirect + wetRight * wetCross plus a dry term left * dry,
  // and its mirror for the right channel. The wet signals are never NaNs (they are sums of
  // flushed reads, an infinity at worst), but the products with the gains and the dry products
  // can be; where two NaNs meet the result is the NaN of the operand the module has always taken
  // first: on the left the cross product before the direct one and the wet term before the dry
  // one, on the right the direct product first and the dry term before the wet one; in a dry
  // product the input sample before the gain.
  template <int W>
  static REVERB_LANES_INLINE void mixOutputs(reverb_lanes::Float<W>& outL, reverb_lanes::Float<W>& outR,
                                             const reverb_lanes::Float<W>& wetL,
                                             const reverb_lanes::Float<W>& wetR,
                                             const reverb_lanes::Float<W>& l, const reverb_lanes::Float<W>& r,
                                             const reverb_lanes::Float<W>& direct,
                                             const reverb_lanes::Float<W>& cross,
                                             const reverb_lanes::Float<W>& dryGain) {
    using reverb_lanes::Float;
    using reverb_lanes::keepFirstNaN;
    const Float<W> crossL = wetR * cross;
    Float<W> wetTermL = crossL + wetL * direct;
    keepFirstNaN<W>(wetTermL, crossL);
    Float<W> dryTermL = l * dryGain;
    keepFirstNaN<W>(dryTermL, l);
    outL = wetTermL + dryTermL;
    keepFirstNaN<W>(outL, wetTermL);

    const Float<W> directR = wetR * direct;
    Float<W> wetTermR = directR + wetL * cross;
    keepFirstNaN<W>(wetTermR, directR);
    Float<W> dryTermR = r * dryGain;
    keepFirstNaN<W>(dryTermR, r);
    outR = dryTermR + wetTermR;
    keepFirstNaN<W>(outR, dryTermR);
  }

  // The next W input samples of each channel, of which only the first available are read.
  template <int W>
  static REVERB_LANES_INLINE void loadInputs(reverb_lanes::Float<W>& l, reverb_lanes::Float<W>& r,
                                             const float* inL, const float* inR, int available) {
    if (available >= W) {
      reverb_lanes::load<W>(l, inL);
      reverb_lanes::load<W>(r, inR);
    } else {
      reverb_lanes::loadFirst<W>(l, inL, available);
      reverb_lanes::loadFirst<W>(r, inR, available);
    }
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
