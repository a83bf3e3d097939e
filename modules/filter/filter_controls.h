// The Cutoff and Res smoothing of one render call and the samples at which it updates the
// section coefficients.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "filter_coefficients.h"
#include "filter_state.h"

// Contract: made at the start of a call on the filter's state, which it alone changes for the
// call's control values (smoothed controls, counts, gains, frequency and coefficients); finish
// writes the smoothed values and counts back. scan steps the controls sample by sample exactly
// as the straightforward routine does and stops at each sample that makes a coefficient update
// due, which update then makes, so that the sections between two updates see fixed coefficients.
//
// Two shortcuts, both giving the very values the full computation gives:
// - A step is a pure function of the smoothed value and the control. When a step leaves both
//   smoothed values as they were, the next sample with the same control bits repeats it exactly,
//   so a run of such samples only adds to the counts (the smoothing stalls just short of a held
//   control, so this is the usual case).
// - The frequency and the coefficients are pure functions of the smoothed values and of scale
//   (fixed for the call). An update whose inputs have not changed since the last computation in
//   this call keeps the values already held.
class ControlScan {
 public:
  ControlScan(FilterState& state, int scale)
      : s_(state),
        scale_(scale),
        smoothing_(state.smoothing),
        cutoff_(state.smoothedCutoff),
        res_(state.smoothedRes),
        cutoffChanges_(state.cutoffChanges),
        resChanges_(state.resChanges) {
  }

  // Steps the controls of samples [from, to) and writes each sample's gain compensation to
  // gain2[sample] and gain4[sample] (unless they are null). Returns the first of them whose step
  // makes an update due, having stepped it but not yet updated, or to.
  int scan(const float* cutoff, const float* resonance, int from, int to, float* gain2, float* gain4) {
    int i = from;
    while (i < to) {
      if (cutoffRepeatable_ && resRepeatable_ && bitsOf(cutoff[i]) == cutoffBits_ && bitsOf(resonance[i]) == resBits_) {
        int end = to;
        if (cutoffStep_ + resStep_ != 0) {
          const int untilUpdate = std::min(cutoffStep_ != 0 ? kUpdate - cutoffChanges_ : kUpdate,
                                           resStep_ != 0 ? kUpdate - resChanges_ : kUpdate);
          end = std::min(end, i + untilUpdate);
        }
        const int next = firstChange(cutoff, resonance, i + 1, end);
        cutoffChanges_ += cutoffStep_ * (next - i);
        resChanges_ += resStep_ * (next - i);
        if (gain2 != nullptr) {
          std::fill(gain2 + i, gain2 + next, s_.gainComp2);
          std::fill(gain4 + i, gain4 + next, s_.gainComp4);
        }
        i = next - 1;
      } else {
        const float cut = cutoff[i], res = resonance[i];
        if (!cutoffRepeatable_ || bitsOf(cut) != cutoffBits_) stepCutoff(cut);
        if (!resRepeatable_ || bitsOf(res) != resBits_) stepResonance(res);
        cutoffChanges_ += cutoffStep_;
        resChanges_ += resStep_;
        if (gain2 != nullptr) gain2[i] = s_.gainComp2, gain4[i] = s_.gainComp4;
      }
      if (cutoffChanges_ >= kUpdate || resChanges_ >= kUpdate) return i;
      ++i;
    }
    return to;
  }

  // Makes the update due at the sample scan stopped at: the frequency when that sample's cutoff
  // step brought its count to 64, then the coefficients; both counts start again.
  void update() {
    if (cutoffStep_ != 0 && cutoffChanges_ >= kUpdate && !frequencyCurrent_) {
      const uint32_t cotBits = bitsOf(s_.cotOmega);
      filter_coefficients::computeFrequency(s_, cutoff_, scale_);
      frequencyCurrent_ = true;
      if (bitsOf(s_.cotOmega) != cotBits) coefficientsCurrent_ = false;
    }
    cutoffChanges_ = resChanges_ = 0;
    if (!coefficientsCurrent_) {
      filter_coefficients::updateCoefficients(s_, res_);
      coefficientsCurrent_ = true;
    }
  }

  void finish() {
    s_.smoothedCutoff = cutoff_;
    s_.smoothedRes = res_;
    s_.cutoffChanges = static_cast<int16_t>(cutoffChanges_);
    s_.resChanges = static_cast<int16_t>(resChanges_);
  }

 private:
  static constexpr int kUpdate = filter_coefficients::kChangesPerUpdate;

  static uint32_t bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
  }

  // The first sample in [from, end) whose Cutoff or Res bits differ from the last step's, or end.
  int firstChange(const float* cutoff, const float* resonance, int from, int end) const {
    const __m128i cutBits = _mm_set1_epi32(static_cast<int>(cutoffBits_));
    const __m128i resBits = _mm_set1_epi32(static_cast<int>(resBits_));
    int i = from;
    for (; i + 4 <= end; i += 4) {
      const __m128i sameCut = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cutoff + i)), cutBits);
      const __m128i sameRes =
          _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(resonance + i)), resBits);
      if (_mm_movemask_epi8(_mm_and_si128(sameCut, sameRes)) != 0xFFFF) break;
    }
    while (i < end && bitsOf(cutoff[i]) == cutoffBits_ && bitsOf(resonance[i]) == resBits_) ++i;
    return i;
  }

  // One sample's smoothing step of each control, as the straightforward routine does it; the
  // caller counts the change.
  void stepCutoff(float cut) {
    cutoffBits_ = bitsOf(cut);
    cutoffRepeatable_ = true;
    cutoffStep_ = 0;
    if (cut != cutoff_ && std::isfinite(cut)) {
      const float next = filter_coefficients::smoothed(cutoff_, cut, smoothing_);
      if (bitsOf(next) != bitsOf(cutoff_)) cutoffRepeatable_ = frequencyCurrent_ = false;
      cutoff_ = next;
      cutoffStep_ = 1;
    }
  }

  void stepResonance(float res) {
    resBits_ = bitsOf(res);
    resRepeatable_ = true;
    resStep_ = 0;
    if (res != res_ && !std::isnan(res)) {
      const float next = filter_coefficients::smoothedResonance(res_, res, smoothing_);
      if (bitsOf(next) != bitsOf(res_)) resRepeatable_ = coefficientsCurrent_ = false;
      res_ = next;
      resStep_ = 1;
      filter_coefficients::setGains(s_, next);
    }
  }

  FilterState& s_;
  const int scale_;
  const double smoothing_;
  float cutoff_, res_;  // the smoothed controls
  int cutoffChanges_, resChanges_;
  // Each control's last step: its control bits, whether a repeat of it changes nothing, and
  // whether it counted as a change.
  uint32_t cutoffBits_ = 0, resBits_ = 0;
  bool cutoffRepeatable_ = false, resRepeatable_ = false;
  int cutoffStep_ = 0, resStep_ = 0;
  // Whether the frequency and the coefficients held were computed in this call from the values
  // now held.
  bool frequencyCurrent_ = false, coefficientsCurrent_ = false;
};
