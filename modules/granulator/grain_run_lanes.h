// The grain's samples W at a time (see grain_lanes.h), written once for both widths and always
// inlined into the SSE2 and AVX2 entry points, renderRunSse2 and renderRunAvx2.
#pragma once

#include <type_traits>

#include "grain_lanes.h"
#include "grain_run.h"

namespace grain_lanes {

// low + (high - low) * fraction in double, for envelope entries (never NaN), from a segment's
// low and rise, the difference high - low the tables hold.
template <int W>
GRAIN_LANES_INLINE void interpolate(Half<W>& out, const Half<W>& low, const Half<W>& rise,
                                    const Half<W>& fraction) {
  out = low + rise * fraction;
}

// The same for ring samples, with a finite fraction. Where low is NaN, so is the product, and
// the sum is the product itself, as sumFirstNaN gives it.
template <int W>
GRAIN_LANES_INLINE void interpolateSamples(Half<W>& out, const Half<W>& low, const Half<W>& high,
                                           const Half<W>& fraction) {
  const Half<W> product = (high - low) * fraction;
  out = low != low ? product : product + low;
}

// Bits h * W / 2 on of the lanes of p outside the open range (-2^31, 2^31) or not a number.
template <int W>
GRAIN_LANES_INLINE int outOfRange(const Half<W>& p, int h) {
  return laneBits<W>(~((p > -2147483648.0) & (p < 2147483648.0))) << (h * W / 2);
}

// The envelope gain of W samples whose envelope positions, rounded to float, are e, from the
// table's segments (EnvelopeTables::segments, null for none): below zero and NaN read position
// 0. Adds to special the lanes whose position is 2^31 or more.
template <int W>
GRAIN_LANES_INLINE void envelopeGains(Half<W> (&g)[2], int& special, const Float<W>& e,
                                      const double* segments) {
  const Float<W> a = (Float<W>)((Int<W>)(e >= 0.0f) & (Int<W>)e);
  const Int<W> large = a >= 2147483648.0f;  // a is never NaN
  if (anyLane<W>(large)) special |= laneBits<W>(large);
  if (segments == nullptr) {
    splat(g[0], 1.0);
    g[1] = g[0];
    return;
  }
  Int<W> whole;
  truncate<W>(whole, a);
  const Float<W> fraction = a - __builtin_convertvector(whole, Float<W>);
  const Indices<W> first((whole & (EnvelopeTables::kPositions - 1)) << 1);  // each segment is two doubles
  Half<W> f[2], low[2], rise[2];
  widen<W>(f, fraction);
  for (int h = 0; h < 2; ++h) {
    pairs<W>(low[h], rise[h], segments, first.at + h * W / 2);
    interpolate<W>(g[h], low[h], rise[h], f[h]);
    roundToFloat<W>(g[h]);
  }
}

template <int W, bool kPlain, bool kFromZero, class Advance>
GRAIN_LANES_INLINE double renderLanes(const GrainRun& run, const RingSnapshot& ring, Advance advance) {
  constexpr bool kGiven = std::is_same<Advance, GivenPositions>::value;
  Half<W> phaseOffset, envelopeStep;
  splat(phaseOffset, run.phaseOffset);
  splat(envelopeStep, run.envelopeStep);
  Float<W> floatStep;
  splat(floatStep, static_cast<float>(run.envelopeStep));
  Int<W> ringMask;
  splat(ringMask, ring.mask);
  double* const positions = run.positions;
  double position = run.start;
  int k = run.begin;
  for (; k + W <= run.end; k += W) {
    // Read positions: given, or stepped one after the other, the vector work below overlapping
    // the next W's steps.
    Half<W> p[2];
    if constexpr (kGiven) {
      load<W>(p[0], positions + k);
      load<W>(p[1], positions + k + W / 2);
    } else {
      double x[W];
      for (int j = 0; j < W; ++j) {
        x[j] = position;
        positions[k + j] = position;
        position = advance(position, k + j);
      }
      gather<W>(p[0], x);
      gather<W>(p[1], x + W / 2);
    }

    // Envelope position, rounded to float.
    Float<W> phase;
    load<W>(phase, run.phases + k);
    Float<W> e;
    if constexpr (kFromZero) {
      e = phase * floatStep;
    } else {
      Half<W> e2[2];
      widen<W>(e2, phase);
      for (Half<W>& x : e2) x = (x - phaseOffset) * envelopeStep;
      narrow<W>(e, e2[0], e2[1]);
    }
    int special = 0;
    Half<W> g[2];
    envelopeGains<W>(g, special, e, run.segments);

    // Read position: truncated and masked into the ring, and its fraction.
    Wholes w[2];
    Half<W> q[2];
    for (int h = 0; h < 2; ++h) {
      truncate<W>(w[h], p[h]);
      toDouble<W>(q[h], w[h]);
      q[h] = p[h] - q[h];
    }
    Int<W> i0;
    join<W>(i0, w[0], w[1]);
    i0 &= ringMask;
    if (!kPlain) {
      special |= outOfRange<W>(p[0], 0) | outOfRange<W>(p[1], 1);
      // The last slot's neighbour is slot 0: such lanes load the pair below and are redone, as
      // are lanes reading a slot recorded after their sample.
      const Int<W> atLastSlot = i0 == ringMask;
      Int<W> lane;
      countFrom<W>(lane, k);
      const Int<W> d0 = (i0 - ring.firstSlot) & ring.mask;
      const Int<W> d1 = (d0 + 1) & ring.mask;
      const Int<W> recordedLater = ((d0 > lane) & (d0 < ring.length)) | ((d1 > lane) & (d1 < ring.length));
      special |= laneBits<W>(atLastSlot | recordedLater);
      i0 += atLastSlot;
    }
    const Indices<W> slot(i0);
    Half<W> y[2], left[2], right[2];
    widenedPairs<W>(left, right, ring.ring, slot.at);
    for (int h = 0; h < 2; ++h) {
      interpolateSamples<W>(y[h], left[h], right[h], q[h]);
      y[h] *= g[h];
    }
    Float<W> out;
    narrow<W>(out, y[0], y[1]);
    store<W>(run.output + k, out);
    for (; special != 0; special &= special - 1) {
      const int j = k + __builtin_ctz(static_cast<unsigned>(special));
      run.output[j] = runSample(run, ring, j);
    }
  }
  for (; k < run.end; ++k) {
    if constexpr (!kGiven) {
      positions[k] = position;
      position = advance(position, k);
    }
    run.output[k] = runSample(run, ring, k);
  }
  if constexpr (!kGiven) positions[run.end] = position;
  return positions[run.end];
}

// Renders a run through Lanes::render<kPlain, kFromZero>(run, ring, advance), the entry point's
// instance of renderLanes, chosen for the run.
template <class Lanes, bool kPlain, bool kFromZero>
GRAIN_LANES_INLINE double renderAdvancing(const GrainRun& run, const RingSnapshot& ring) {
  if (run.ratios == nullptr) return Lanes::template render<kPlain, kFromZero>(run, ring, GivenPositions{});
  if (run.offset != 0.0)
    return Lanes::template render<kPlain, kFromZero>(run, ring,
                                                     VariableOffsetAdvance{run.ratios, run.offset});
  return Lanes::template render<kPlain, kFromZero>(run, ring, VariableAdvance{run.ratios});
}

template <class Lanes>
GRAIN_LANES_INLINE double renderRun(const GrainRun& run, const RingSnapshot& ring) {
  if (!run.finite) return renderOneByOne(run, ring);
  if (run.plain)
    return envelopeFromZero(run) ? renderAdvancing<Lanes, true, true>(run, ring)
                                 : renderAdvancing<Lanes, true, false>(run, ring);
  return envelopeFromZero(run) ? renderAdvancing<Lanes, false, true>(run, ring)
                               : renderAdvancing<Lanes, false, false>(run, ring);
}

}  // namespace grain_lanes
