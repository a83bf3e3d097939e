// The Cutoff and Res smoothing of one render call and the samples at which it updates the
// section coefficients.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/cpu_features.h"
#include "common/float_bits.h"
#include "control_repeats.h"
#include "filter_coefficients.h"
#include "filter_state.h"
#include "stretch_gains.h"

// Contract: made at the start of a call on the filter's state and its frequency key, which it
// alone changes for the call's control values (smoothed controls, counts, gains, frequency and
// coefficients); finish writes the smoothed values, counts and gains back. scan steps the
// controls sample by sample exactly as the straightforward routine does, makes each update that
// falls due (the frequency at once) and stops at a sample from which the section coefficients
// change; updateCoefficients then changes them, so that the sections between two such samples
// see fixed coefficients.
//
// Two shortcuts, both giving the very values the full computation gives:
// - A step is a pure function of the smoothed value and the control. When a control's step
//   leaves its smoothed value as it was, the next sample with the same control bits repeats it
//   exactly, so it only adds to the count (the smoothing stalls just short of a held control, so
//   this is the usual case); a run of samples repeating both controls is passed over whole.
// - The frequency and the coefficients are pure functions of the smoothed values and of scale
//   (fixed for the call). An update keeps the frequency held when the smoothed cutoff has not
//   changed since it was computed in this call or when the key says it is that cutoff's; and it
//   keeps the coefficients held when their inputs have not changed since they were last found
//   current, or when computing them gives the very bits held.
class ControlScan {
 public:
  ControlScan(FilterState& state, FrequencyKey& key, int scale)
      : s_(state), key_(key), scale_(scale), smoothing_(state.smoothing) {
    p_.cutoff = state.smoothedCutoff;
    p_.res = state.smoothedRes;
    p_.cutoffChanges = state.cutoffChanges;
    p_.resChanges = state.resChanges;
    p_.gain2 = state.gainComp2;
    p_.gain4 = state.gainComp4;
    p_.frequencyCurrent = key.matches(state.smoothedCutoff, scale);
  }

  // Starts a stretch whose gain compensation goes to gains.
  template <int kCapacity>
  void beginStretch(StretchGains<kCapacity>& gains) const {
    gains.hold(p_.gain2, p_.gain4);
  }

  // Steps the controls of samples [from, to) of the stretch and records their gain compensation
  // in gains (unless it is null). Returns the first of them from which the coefficients change
  // (coefficientsChange then says so), having stepped it but not yet changed them; or the first
  // update that changes nothing while the cutoff moves, stepped; or to.
  template <simd::Level kLevel, int kCapacity>
  int scan(const float* cutoff, const float* resonance, int from, int to, StretchGains<kCapacity>* gains) {
    // Worked on as a local, so that the compiler keeps it in registers across the gain stores.
    Progress p = p_;
    int i = from;
    int repeatsUntil = from;  // the samples before it repeat the last steps' control bits
    for (; i < to; ++i) {
      if (p.cutoffRepeatable && p.resRepeatable &&
          (i < repeatsUntil || (bitsOf(cutoff[i]) == p.cutoffBits && bitsOf(resonance[i]) == p.resBits))) {
        if (repeatsUntil <= i)
          repeatsUntil =
              control_repeats::firstChangeAt<kLevel>(cutoff, p.cutoffBits, resonance, p.resBits, i + 1, to);
        const int first = i;
        int next = repeatsUntil;
        if (p.cutoffStep + p.resStep != 0) {
          int untilUpdate = std::min(p.cutoffStep != 0 ? kUpdate - p.cutoffChanges : kUpdate,
                                     p.resStep != 0 ? kUpdate - p.resChanges : kUpdate);
          // With the frequency and the coefficients current, an update inside the run does
          // nothing but start both counts again, 64 samples before the next.
          if (p.frequencyCurrent && p.coefficientsCurrent) {
            while (next - i > untilUpdate) {
              i += untilUpdate;
              p.cutoffChanges = p.resChanges = 0;
              untilUpdate = kUpdate;
            }
          }
          next = std::min(next, i + untilUpdate);
        }
        p.cutoffChanges += p.cutoffStep * (next - i);
        p.resChanges += p.resStep * (next - i);
        if (gains != nullptr && gains->stride != 0) {
          std::fill(gains->gain2 + first, gains->gain2 + next, p.gain2);
          std::fill(gains->gain4 + first, gains->gain4 + next, p.gain4);
        }
        i = next - 1;
      } else {
        repeatsUntil = i + 1;  // the steps may change the bits repeated
        const float cut = cutoff[i], res = resonance[i];
        if (!p.cutoffRepeatable || bitsOf(cut) != p.cutoffBits) stepCutoff(p, cut, smoothing_);
        if (!p.resRepeatable || bitsOf(res) != p.resBits) stepResonance(p, res, smoothing_);
        p.cutoffChanges += p.cutoffStep;
        p.resChanges += p.resStep;
        if (gains != nullptr) {
          if (gains->stride == 0 &&
              (bitsOf(p.gain2) != bitsOf(gains->gain2[0]) || bitsOf(p.gain4) != bitsOf(gains->gain4[0])))
            gains->vary(i);
          if (gains->stride != 0) gains->gain2[i] = p.gain2, gains->gain4[i] = p.gain4;
        }
      }
      if (p.cutoffChanges >= kUpdate || p.resChanges >= kUpdate) {
        // The update: the frequency when this sample's cutoff step brought its count to 64, then
        // the coefficients; both counts start again.
        if (p.cutoffStep != 0 && p.cutoffChanges >= kUpdate && !p.frequencyCurrent) {
          if (!key_.matches(p.cutoff, scale_)) {
            const uint32_t cotBits = bitsOf(s_.cotOmega);
            filter_coefficients::computeFrequency(s_, p.cutoff, scale_);
            key_.computed(p.cutoff, scale_);
            if (bitsOf(s_.cotOmega) != cotBits) p.coefficientsCurrent = false;
          }
          p.frequencyCurrent = true;
        }
        p.cutoffChanges = p.resChanges = 0;
        if (!p.coefficientsCurrent) {
          next_ = filter_coefficients::sectionCoefficients(s_.cotOmega, p.res);
          p.coefficientsCurrent = next_ == filter_coefficients::heldCoefficients(s_);
          if (!p.coefficientsCurrent) break;
        }
        if (!p.cutoffRepeatable) break;  // the cutoff moves: the caller may let it glide on
      }
    }
    store(p);
    return std::min(i, to);
  }

  // A moving cutoff's smoothing over samples none of whose steps can make an update due: each
  // step as the straightforward routine makes it, and its change counted.
  struct CutoffGlide {
    const float* cutoff;
    double smoothing;
    float smoothed;
    int changes;

    void operator()(int i) {
      const float cut = cutoff[i];
      if (cut != smoothed && std::isfinite(cut)) {
        smoothed = filter_coefficients::smoothed(smoothed, cut, smoothing);
        ++changes;
      }
      // In a register at every step: left to itself, the compiler keeps the smoothed cutoff in
      // memory beside the sections, which puts a store and a load into its chain at every sample.
      __asm__("" : "+x"(smoothed));
    }
  };

  // Where a glide from sample from can end: from itself when the cutoff holds there or the
  // resonance moves; else the first sample whose Res bits differ from the last step's, the
  // first at which a count could reach 64, or to.
  template <simd::Level kLevel>
  int glideEnd(const float* cutoff, const float* resonance, int from, int to) const {
    const Progress& p = p_;
    if (from >= to || !p.resRepeatable || (p.cutoffRepeatable && bitsOf(cutoff[from]) == p.cutoffBits))
      return from;
    int end = std::min(to, from + kUpdate - 1 - p.cutoffChanges);
    if (p.resStep != 0) end = std::min(end, from + kUpdate - 1 - p.resChanges);
    return control_repeats::firstChangeAt<kLevel>(resonance, p.resBits, resonance, p.resBits, from, end);
  }

  CutoffGlide startGlide(const float* cutoff) const {
    return {cutoff, smoothing_, p_.cutoff, p_.cutoffChanges};
  }

  // Takes over a glide over samples [from, from + count): the smoothed cutoff and its count, the
  // resonance's repeated steps and its gains, which held.
  template <int kCapacity>
  void endGlide(const CutoffGlide& glide, int from, int count, StretchGains<kCapacity>* gains) {
    Progress& p = p_;
    // The frequency is a pure function of the smoothed cutoff: current still if that came back.
    if (bitsOf(glide.smoothed) != bitsOf(p.cutoff)) p.frequencyCurrent = false;
    p.cutoff = glide.smoothed;
    p.cutoffChanges = glide.changes;
    p.cutoffRepeatable = false;  // the next sample steps the cutoff in full
    p.resChanges += p.resStep * count;
    if (gains != nullptr && gains->stride != 0) {
      std::fill(gains->gain2 + from, gains->gain2 + from + count, p.gain2);
      std::fill(gains->gain4 + from, gains->gain4 + from + count, p.gain4);
    }
  }

  // Whether the coefficients change at the sample scan stopped at (else the sections go on).
  bool coefficientsChange() const { return !p_.coefficientsCurrent; }

  // Changes the coefficients from the sample scan stopped at.
  void updateCoefficients() {
    filter_coefficients::setCoefficients(s_, next_);
    p_.coefficientsCurrent = true;
  }

  void finish() {
    s_.smoothedCutoff = p_.cutoff;
    s_.smoothedRes = p_.res;
    s_.cutoffChanges = static_cast<int16_t>(p_.cutoffChanges);
    s_.resChanges = static_cast<int16_t>(p_.resChanges);
    s_.gainComp2 = p_.gain2;
    s_.gainComp4 = p_.gain4;
  }

 private:
  static constexpr int kUpdate = filter_coefficients::kChangesPerUpdate;

  // The smoothing as it stands, and each control's last step: its control bits, whether a
  // repeat of it changes nothing, and whether it counted as a change.
  struct Progress {
    float cutoff, res;  // the smoothed controls
    int cutoffChanges, resChanges;
    float gain2, gain4;
    uint32_t cutoffBits = 0, resBits = 0;
    bool cutoffRepeatable = false, resRepeatable = false;
    int cutoffStep = 0, resStep = 0;
    // Whether the frequency and the coefficients held are those of the values now held.
    bool frequencyCurrent = false, coefficientsCurrent = false;
  };

  // Field by field: a copy of the whole through memory would load it back in wider pieces than
  // it was stored in, which the processor cannot forward.
  void store(const Progress& p) {
    p_.cutoff = p.cutoff, p_.res = p.res;
    p_.cutoffChanges = p.cutoffChanges, p_.resChanges = p.resChanges;
    p_.gain2 = p.gain2, p_.gain4 = p.gain4;
    p_.cutoffBits = p.cutoffBits, p_.resBits = p.resBits;
    p_.cutoffRepeatable = p.cutoffRepeatable, p_.resRepeatable = p.resRepeatable;
    p_.cutoffStep = p.cutoffStep, p_.resStep = p.resStep;
    p_.frequencyCurrent = p.frequencyCurrent, p_.coefficientsCurrent = p.coefficientsCurrent;
  }

  // One sample's smoothing step of each control, as the straightforward routine does it; the
  // caller counts the change.
  static void stepCutoff(Progress& p, float cut, double smoothing) {
    p.cutoffBits = bitsOf(cut);
    p.cutoffRepeatable = true;
    p.cutoffStep = 0;
    if (cut != p.cutoff && std::isfinite(cut)) {
      const float next = filter_coefficients::smoothed(p.cutoff, cut, smoothing);
      if (bitsOf(next) != bitsOf(p.cutoff)) p.cutoffRepeatable = p.frequencyCurrent = false;
      p.cutoff = next;
      p.cutoffStep = 1;
    }
  }

  static void stepResonance(Progress& p, float res, double smoothing) {
    p.resBits = bitsOf(res);
    p.resRepeatable = true;
    p.resStep = 0;
    if (res != p.res && !std::isnan(res)) {
      const float next = filter_coefficients::smoothedResonance(p.res, res, smoothing);
      if (bitsOf(next) != bitsOf(p.res)) p.resRepeatable = p.coefficientsCurrent = false;
      p.res = next;
      p.resStep = 1;
      filter_coefficients::gains(next, p.gain2, p.gain4);
    }
  }

  FilterState& s_;
  FrequencyKey& key_;
  const int scale_;
  const double smoothing_;
  Progress p_;
  filter_coefficients::SectionCoefficients next_ = {};  // those updateCoefficients sets
};
