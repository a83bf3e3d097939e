// The resonant multimode filter's sound: one resonant two-pole low-pass section whose
// coefficients also drive a second low-pass section on its output and a third on its high-pass
// complement, so that one pass gives two- and four-pole low-pass, band-pass, and two- and
// four-pole high-pass. Cutoff and resonance are smoothed per sample; the coefficients follow
// every 64 smoothing steps.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/cpu_features.h"
#include "filter_coefficients.h"
#include "filter_controls.h"
#include "filter_sections.h"
#include "filter_state.h"
#include "stretch.h"
#include "stretch_gains.h"
#include "stretch_input.h"
#include "stretch_outputs.h"

// Contract: prepare before the first render; it sets the sample rate for good and resets every
// state. render then carries histories, smoothed controls and coefficients from call to call.
// All state is single precision; each stored result is rounded once from double arithmetic.
// Every output sample and every state value is bit for bit what the straightforward per-sample
// routine gives (under the processor's default round-to-nearest mode).
class ResonantFilter {
 public:
  static constexpr int kChangesPerUpdate = filter_coefficients::kChangesPerUpdate;
  using State = FilterState;

  // Resets the filter for the sample rate (44100 when the rate is not a positive number). The
  // section starts tuned to the lowest smoothed cutoff under the scale, so that it is stable
  // from the first sample even before the cutoff control first moves.
  void prepare(float sampleRate, int scale) {
    constexpr float kStartControl = 0.01f;
    State& s = state_;
    s = State{};
    const double rate = sampleRate > 0.0f && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    s.inverseSampleRate = static_cast<float>(1.0 / rate);
    s.smoothing = static_cast<float>(static_cast<double>(s.inverseSampleRate) * 75.0);
    s.cutoffChanges = kChangesPerUpdate;  // the first sample updates the coefficients
    s.resChanges = kChangesPerUpdate;
    s.smoothedRes = kStartControl;
    s.smoothedCutoff = kStartControl;
    s.a0 = 1.0f;
    s.gainComp4 = 1.0f;
    s.gainComp2 = 1.0f;
    filter_coefficients::computeFrequency(s, s.smoothedCutoff, scale);
    frequencyKey_.computed(s.smoothedCutoff, scale);
  }

  // Renders count samples. Controls are the per-sample Cutoff and Res signals; scale takes
  // effect at the next frequency computation. An input sample that is not finite is taken as
  // silence, so that it cannot stay in the recursive histories for good. Muting zeroes the
  // outputs while the sections keep running. level chooses the instructions: AVX2 only where
  // simd::detectLevel reports it; every level gives the same samples.
  //
  // A finite input can still drive the sections past the float range (a huge sample, or controls
  // modulated so fast that the varying sections run away), and an infinity or NaN would then
  // stay in a section's recursion for good. So a section whose value is not finite restarts from
  // silence: its two previous values are zero for the next sample. LP 2's restart is the whole
  // filter's: LP 4 and BP take LP 2 and HP 2 and so overflow on the same sample, and the input's
  // history restarts too. A restart of LP 4 or BP alone leaves LP 2 and the other one running.
  // A call in which a section restarted ends with the whole filter restarting from silence, so
  // that sections still running away without having overflowed start again too.
  // Every output value that is not finite, on that sample or from an output's own overflow, is
  // written as 0; every finite one as computed. So no output is ever infinite or NaN.
  //
  // The call goes in stretches of up to kStretch samples: the input is prepared for the whole
  // stretch, then the controls are stepped up to the next change of the coefficients and the
  // sections run up to it with fixed coefficients, and so on; a moving cutoff is smoothed beside
  // the sections while no update can fall due; then the five outputs are written. At AVX2 each
  // of these passes takes its AVX2 form.
  void render(const float* input, const float* cutoff, const float* resonance, const FilterOutputs& out,
              int count, int scale, bool gainCompensation, bool muted,
              simd::Level level = simd::Level::Sse2) {
    if (level == simd::Level::Avx2)
      renderAt<simd::Level::Avx2>(input, cutoff, resonance, out, count, scale, gainCompensation, muted);
    else
      renderAt<simd::Level::Sse2>(input, cutoff, resonance, out, count, scale, gainCompensation, muted);
  }

  const State& state() const { return state_; }

 private:
  template <simd::Level kLevel>
  void renderAt(const float* input, const float* cutoff, const float* resonance, const FilterOutputs& out,
                int count, int scale, bool gainCompensation, bool muted) {
    constexpr bool kAvx2 = kLevel == simd::Level::Avx2;
    State& s = state_;
    ControlScan controls(s, frequencyKey_, scale);
    filter_sections::Histories histories = filter_sections::Histories::from(s);
    Stretch<kStretch> stretch;
    float* const x = stretch.x;
    StretchGains<kStretch> stretchGains;
    StretchGains<kStretch>* const gains = gainCompensation && !muted ? &stretchGains : nullptr;
    x[0] = s.x2;
    x[1] = s.x1;
    stretch.restarted = false;
    for (int start = 0; start < count; start += kStretch) {
      const int n = std::min(kStretch, count - start);
      stretch.count = n;
      // A muted stretch writes zeros, so the range of its input does not matter.
      stretch.mayOverflow =
          filter_sections::prepareInputAt<kLevel>(input + start, n, stretch.input(), stretch.sum, !muted);
      if (gains != nullptr) controls.beginStretch(*gains);
      int done = 0, stepped = 0;
      while (done < n) {
        const filter_sections::Coefficients c{s.a0, s.b1, s.b2};
        // A moving cutoff beside a held resonance: its smoothing runs beside the sections up to
        // the first sample at which an update could fall due.
        const int glideTo = controls.glideEnd<kLevel>(cutoff + start, resonance + start, stepped, n);
        if (glideTo - stepped >= kShortestGlide) {
          filter_sections::runAt<kLevel>(histories, c, stretch, done, stepped);  // stepped already
          ControlScan::CutoffGlide glide = controls.startGlide(cutoff + start);
          filter_sections::runBesideAt<kLevel>(histories, c, stretch, stepped, glideTo, glide);
          controls.endGlide(glide, stepped, glideTo - stepped, gains);
          done = stepped = glideTo;
          continue;
        }
        const int update = controls.scan<kLevel>(cutoff + start, resonance + start, stepped, n, gains);
        stepped = std::min(update + 1, n);
        if (update < n && !controls.coefficientsChange()) continue;  // the sections go on as they are
        filter_sections::runHolding<kLevel>(histories, c, stretch, done, update);
        if (update < n) controls.updateCoefficients();
        done = update;
      }
      const FilterOutputs stretchOut{out.lp2 + start, out.lp4 + start, out.bp + start, out.hp2 + start,
                                     out.hp4 + start};
      if (muted) {
        if constexpr (kAvx2)
          filter_sections::writeSilenceAvx2(stretchOut, n);
        else
          filter_sections::writeSilence(stretchOut, n);
      } else if constexpr (kAvx2)
        filter_sections::writeOutputsAvx2(stretch, gains, stretchOut, n);
      else
        filter_sections::writeOutputs(stretch, gains, stretchOut, 0, n);
      if (stretch.mayOverflow && !muted) filter_sections::zeroNonFinite(stretchOut, n);
      x[0] = x[n];
      x[1] = x[n + 1];
    }
    controls.finish();
    histories.store(s);
    s.x2 = x[0];
    s.x1 = x[1];
    if (stretch.restarted) s.x1 = s.x2 = s.y1 = s.y2 = s.z1 = s.z2 = s.w1 = s.w2 = 0.0f;
  }

  // Samples per stretch: the stretch's scratch (prepared input, section values, gains) takes
  // about 4.6 KB of stack, and stays in the first-level cache between its passes.
  static constexpr int kStretch = 128;
  // Fewer samples than this are not worth a glide's start and end.
  static constexpr int kShortestGlide = 8;

  State state_ = {};
  FrequencyKey frequencyKey_;
};
