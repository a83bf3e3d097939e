// The filter's three second-order sections run over a stretch of samples with fixed
// coefficients: LP 2 on the input, LP 4 on LP 2, BP on HP 2 (the input less LP 2).
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/cpu_features.h"
#include "common/float_bits.h"
#include "control_repeats.h"
#include "denormal_offset.h"
#include "filter_state.h"
#include "section_range.h"
#include "stretch.h"

namespace filter_sections {

// The section coefficients, widened to double as the arithmetic uses them.
struct Coefficients {
  double a0, b1, b2;
};

// The section histories during a call, in double. Every history is a float value, so widening
// it is exact and narrowing it back loses nothing.
//   y1:       [y1, -]       LP 2's last value
//   recent:   [z1, w1]      LP 4's and BP's last values
//   previous: [y2, x2 - y2] the previous sample's [y1, x1 - y1], the inputs the LP 4 and BP
//                           sections take from two samples back
//   older:    [z2, w2]      LP 4's and BP's values before the last
struct Histories {
  __m128d y1, recent;
  __m128d past[2];  // previous, older

  static Histories from(const FilterState& s) {
    const double y2 = s.y2;
    return {_mm_set_sd(s.y1),
            _mm_setr_pd(s.z1, s.w1),
            {_mm_setr_pd(y2, static_cast<double>(s.x2) - y2), _mm_setr_pd(s.z2, s.w2)}};
  }

  void store(FilterState& s) const {
    s.y1 = static_cast<float>(_mm_cvtsd_f64(y1));
    s.z1 = static_cast<float>(_mm_cvtsd_f64(recent));
    s.w1 = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(recent, recent)));
    s.y2 = static_cast<float>(_mm_cvtsd_f64(past[0]));
    s.z2 = static_cast<float>(_mm_cvtsd_f64(past[1]));
    s.w2 = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(past[1], past[1])));
  }
};

// The recursion stopped after sample i of the stretch, one of whose LP 4, BP and LP 2 is near the
// top of the float range or not finite: the output pass is told to look for outputs that are
// not finite, and each section whose value is not finite restarts from silence. LP 4's restart
// zeroes its last two values ([z1, w1] and [z2, w2] lane 0), BP's lane 1. LP 2's is the whole
// filter's, as LP 4 and BP restart with it: every history is zeroed, and sample i's input and the
// one before it read as silence for the samples after, whose feed-forward sums take them so, as
// prepareInput computes them. Rare, so kept out of the recursion's loop.
template <int kCapacity>
__attribute__((noinline)) void nearOverflow(Histories& h, Stretch<kCapacity>& stretch, int i) {
  stretch.mayOverflow = true;
  const __m128 values =
      _mm_setr_ps(stretch.highs[2 * i], stretch.highs[2 * i + 1], stretch.lows[2 * i], 0.0f);
  const int restarting = section_range::notFinite(values);
  if (restarting == 0) return;
  stretch.restarted = true;
  const __m128d zero = _mm_setzero_pd();
  if ((restarting & section_range::kLp2Lane) != 0) {
    h.y1 = h.recent = h.past[0] = h.past[1] = zero;
    float* x = stretch.input();
    x[i] = x[i - 1] = 0.0f;
    for (int j = i + 1; j < i + 3 && j < stretch.count; ++j)
      stretch.sum[j] = static_cast<double>(x[j]) + 2.0 * x[j - 1] + x[j - 2];
    return;
  }
  if ((restarting & section_range::kLp4Lane) != 0)
    h.recent = _mm_move_sd(h.recent, zero), h.past[1] = _mm_move_sd(h.past[1], zero);
  if ((restarting & section_range::kBpLane) != 0)
    h.recent = _mm_move_sd(zero, h.recent), h.past[1] = _mm_move_sd(zero, h.past[1]);
}

// Nothing beside the sections.
struct NoSideStep {
  void operator()(int) {}
};

// Runs the recursion over samples [from, to) of the stretch: its input and sums as prepareInput
// made them. Writes each sample's section values to the stretch. side(i) runs at each sample i
// before the sections' step: work of its own that the recursion leaves time for.
//
// Each sample is the straightforward routine's arithmetic, operation for operation:
//   lp2 = ((a0 * sum) + b1 y1) + b2 y2
//   lp4 = ((a0 * ((lp2 + 2 y1) + y2)) + b1 z1) + b2 z2
//   bp  = ((a0 * ((hp2 + 2 (x1 - y1)) + (x2 - y2))) + b2 w2) + b1 w1
// each rounded to float, with LP 4 and BP side by side in the two lanes of a vector. So that
// both lanes add their terms in their own order, each lane adds -0.0 where the other adds a
// term: v + -0.0 is v for every v, zeros and NaNs included. 2 v is computed as v + v (exact).
// hp2 = x - lp2 in float stands for the double difference rounded to float: double has more
// than twice float's precision plus two bits, so rounding the difference first to double
// cannot change the float result. The coefficients come second in each product, where the
// instructions take an operand from memory: the products are the same either way round, as
// the coefficients are always finite numbers (so no two NaNs meet).
//
// The loop stops after a sample whose LP 2, LP 4 or BP reaches the range where an output can
// overflow (section_range.h), or is not finite, and returns its index (else to), so that
// nearOverflow can see to it before the samples after it run. Its values stay in the stretch as
// they are.
template <int kCapacity, class SideStep>
__attribute__((always_inline)) inline int runSamples(Histories& h, const Coefficients& c,
                                                     Stretch<kCapacity>& stretch, int from, int to,
                                                     SideStep& side) {
  const float* x = stretch.input();
  const double* sum = stretch.sum;
  const __m128d a0 = _mm_set1_pd(c.a0), b1 = _mm_set1_pd(c.b1), b2 = _mm_set1_pd(c.b2);
  const __m128d negativeZero = _mm_set1_pd(-0.0);
  __m128d y1 = h.y1, recent = h.recent;
  __m128d* past = h.past;
  for (int i = from; i < to; ++i) {
    side(i);
    // previous and older are needed a sample after they are made, so they can wait in memory;
    // hiding where they are keeps the compiler from holding them in registers, which the
    // values the recursion waits for (y1, recent) need.
    __asm__("" : "+r"(past));
    const __m128d previous = past[0], older = past[1];

    __m128d acc2 = _mm_mul_sd(_mm_load_sd(sum + i), a0);
    acc2 = _mm_add_sd(acc2, _mm_mul_sd(y1, b1));
    acc2 = _mm_add_sd(acc2, _mm_mul_sd(previous, b2));
    // Each conversion takes its upper lanes from a vector loaded or made already, whose lanes
    // are zeros, so that no register has to be kept at zero for them.
    const __m128 input = _mm_load_ss(x + i);       // [x, 0, 0, 0]
    const __m128 lp2 = _mm_cvtsd_ss(input, acc2);  // [lp2, 0, 0, 0]
    const __m128 hp2 = _mm_sub_ss(input, lp2);
    const __m128 lows = _mm_unpacklo_ps(lp2, hp2);  // [lp2, hp2, 0, 0]

    const __m128 inputBefore = _mm_load_ss(x + i - 1);
    const __m128d x1 = _mm_cvtss_sd(_mm_castps_pd(inputBefore), inputBefore);  // [x1, 0]
    const __m128d inputs = _mm_unpacklo_pd(y1, _mm_sub_sd(x1, y1));            // [y1, x1 - y1]
    const __m128d sums = _mm_add_pd(_mm_add_pd(_mm_cvtps_pd(lows), _mm_add_pd(inputs, inputs)), previous);
    const __m128d olderTerms = _mm_mul_pd(older, b2);  // [b2 z2, b2 w2]
    __m128d acc = _mm_add_pd(_mm_mul_pd(sums, a0), _mm_move_sd(olderTerms, negativeZero));
    acc = _mm_add_pd(acc, _mm_mul_pd(recent, b1));
    acc = _mm_add_pd(acc, _mm_move_sd(negativeZero, olderTerms));
    const __m128 highs = _mm_cvtpd_ps(acc);  // [lp4, bp, 0, 0]
    _mm_storel_pi(reinterpret_cast<__m64*>(stretch.lows + 2 * i), lows);
    _mm_storel_pi(reinterpret_cast<__m64*>(stretch.highs + 2 * i), highs);

    past[0] = inputs;
    past[1] = recent;
    // The histories take each value plus the denormal offset, which usually leaves it as it is
    // (denormal_offset.h): then the recursion does not wait for the offset's conversions. The
    // same test sends values near the top of the float range, and those not finite, down the
    // exact route, which looks there for a value that can overflow an output or the histories.
    // The fourth lane is lp2's upper zero, which passes.
    const __m128 all = _mm_movelh_ps(highs, lp2);  // [lp4, bp, lp2, 0]
    if (section_range::ordinary(all)) {
      y1 = _mm_cvtss_sd(_mm_castps_pd(lp2), lp2);  // [y1, 0]
      recent = _mm_cvtps_pd(highs);
    } else {
      const __m128d offset = _mm_set1_pd(denormal_offset::kOffset);
      const __m128 y =
          _mm_cvtsd_ss(_mm_setzero_ps(), _mm_add_sd(_mm_cvtss_sd(_mm_setzero_pd(), lp2), offset));
      y1 = _mm_cvtss_sd(_mm_setzero_pd(), y);
      recent = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(highs), offset)));
      if (section_range::reachesHigh(all)) {
        h.y1 = y1;
        h.recent = recent;
        return i;
      }
    }
  }
  h.y1 = y1;
  h.recent = recent;
  return to;
}

// Kept out of line: allocated on its own, the loop keeps the recursion's values in registers.
// Returns as runSamples does.
template <int kCapacity>
__attribute__((noinline)) int run(Histories& h, const Coefficients& c, Stretch<kCapacity>& stretch, int from,
                                  int to) {
  NoSideStep none;
  return runSamples(h, c, stretch, from, to, none);
}

// The same loop for processors with AVX2: the very operations, in their three-operand forms,
// which leave their operands as they are and so need fewer copies and reloads between them.
template <int kCapacity>
__attribute__((noinline, target("avx2"))) int runAvx2(Histories& h, const Coefficients& c,
                                                      Stretch<kCapacity>& stretch, int from, int to) {
  NoSideStep none;
  return runSamples(h, c, stretch, from, to, none);
}

// The sections over [from, to) with side(i) beside them at each sample: two recursions that do
// not wait for each other. Out of line for the same reason as run.
template <int kCapacity, class SideStep>
__attribute__((noinline)) int runBeside(Histories& h, const Coefficients& c, Stretch<kCapacity>& stretch,
                                        int from, int to, SideStep& side) {
  SideStep local = side;
  const int stop = runSamples(h, c, stretch, from, to, local);
  side = local;
  return stop;
}

template <int kCapacity, class SideStep>
__attribute__((noinline, target("avx2"))) int runBesideAvx2(Histories& h, const Coefficients& c,
                                                            Stretch<kCapacity>& stretch, int from, int to,
                                                            SideStep& side) {
  SideStep local = side;
  const int stop = runSamples(h, c, stretch, from, to, local);
  side = local;
  return stop;
}

// The sections over [from, to): run or runAvx2, runBeside or runBesideAvx2, by level, and
// nearOverflow at each sample they stop after.
template <simd::Level kLevel, int kCapacity>
inline void runAt(Histories& h, const Coefficients& c, Stretch<kCapacity>& stretch, int from, int to) {
  for (;;) {
    const int stop =
        kLevel == simd::Level::Avx2 ? runAvx2(h, c, stretch, from, to) : run(h, c, stretch, from, to);
    if (stop == to) return;
    nearOverflow(h, stretch, stop);
    from = stop + 1;
  }
}

template <simd::Level kLevel, int kCapacity, class SideStep>
inline void runBesideAt(Histories& h, const Coefficients& c, Stretch<kCapacity>& stretch, int from, int to,
                        SideStep& side) {
  for (;;) {
    const int stop = kLevel == simd::Level::Avx2 ? runBesideAvx2(h, c, stretch, from, to, side)
                                                 : runBeside(h, c, stretch, from, to, side);
    if (stop == to) return;
    nearOverflow(h, stretch, stop);
    from = stop + 1;
  }
}

// Whether x[from .. to) all hold the bits of x[from].
template <simd::Level kLevel>
inline bool holds(const float* x, int from, int to) {
  const uint32_t first = bitsOf(x[from]);
  return control_repeats::firstChangeAt<kLevel>(x, first, x, first, from, to) == to;
}

// Sets the pairs of samples [from, to) to those of sample `of`, two samples to a vector.
template <int kCapacity>
inline void repeatPairs(Stretch<kCapacity>& stretch, int of, int from, int to) {
  const __m128 lows = _mm_castpd_ps(_mm_load1_pd(reinterpret_cast<const double*>(stretch.lows + 2 * of)));
  const __m128 highs = _mm_castpd_ps(_mm_load1_pd(reinterpret_cast<const double*>(stretch.highs + 2 * of)));
  int i = from;
  for (; i + 2 <= to; i += 2) {
    _mm_storeu_ps(stretch.lows + 2 * i, lows);
    _mm_storeu_ps(stretch.highs + 2 * i, highs);
  }
  if (i < to) {
    _mm_storel_pi(reinterpret_cast<__m64*>(stretch.lows + 2 * i), lows);
    _mm_storel_pi(reinterpret_cast<__m64*>(stretch.highs + 2 * i), highs);
  }
}

// Like run, and where the input holds it takes a shortcut exact to the bit: silence settles the
// sections on a point the denormal offset holds them at. If the first sample leaves every
// history as it found it while the input is the same as on the two samples before, each later
// sample with the same input bits repeats it exactly (a pure function of the same values), so
// those take its values. A restart of LP 4 or BP changes only histories, so it is part of that
// pure function and a repeat repeats it. A restart of LP 2 also changes the input the next
// samples take, but it never qualifies: it leaves every history at +0, x2 - y2 included, as they
// were before only if the held input was +0, from which every value is a zero and nothing
// restarts.
template <simd::Level kLevel, int kCapacity>
inline void runHolding(Histories& h, const Coefficients& c, Stretch<kCapacity>& stretch, int from, int to) {
  if (to - from < 2 || !holds<kLevel>(stretch.input(), from - 2, to)) {
    runAt<kLevel>(h, c, stretch, from, to);
    return;
  }
  const Histories before = h;
  runAt<kLevel>(h, c, stretch, from, from + 1);
  if (std::memcmp(&before, &h, sizeof h) != 0) {
    runAt<kLevel>(h, c, stretch, from + 1, to);
    return;
  }
  repeatPairs(stretch, from, from + 1, to);
}

}  // namespace filter_sections
