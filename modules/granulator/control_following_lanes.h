// The pitch ratios and clock increments of many samples, W float lanes at a time (see
// grain_lanes.h), written once for both widths and always inlined into the SSE2 and AVX2 entry
// points of control_following.h.
#pragma once

#include "control_following.h"
#include "grain_lanes.h"

namespace grain_lanes {

// W / 2 lanes at a time. Within (-2^31, 2^31) the integer conversion truncates as trunc does,
// but for the sign of a zero result, which changes neither the index nor, the entry being above
// 0, the ratio (the fraction is +-0 only for a pitch of +-0). Lanes outside that range or not a
// number go through pitchRatio.
template <int W>
GRAIN_LANES_INLINE void pitchRatios(const float* x, int count, const double* table, double* ratio) {
  constexpr int kLanes = W / 2;
  typedef int64_t Bits __attribute__((vector_size(4 * W)));
  const Wholes top = {640, 640, 640, 640};
  const Wholes zero = {};
  int j = 0;
  for (; j + kLanes <= count; j += kLanes) {
    Half<W> v;
    loadWidened<W>(v, x + j);
    v *= 640.0;
    const Half<W> magnitude = (Half<W>)((Bits)v & 0x7FFFFFFFFFFFFFFFll);
    int outside = laneBits<W>(~(magnitude < 2147483648.0));
    Wholes whole;
    truncate<W>(whole, v);
    Half<W> f;
    toDouble<W>(f, whole);
    f = v - f;
    const Wholes above = whole > zero ? whole : zero;
    const Indices<4> n(above > top ? top : above);
    Half<W> low, high;
    pairs<W>(low, high, table, n.at);
    store<W>(ratio + j, low + (high - low) * f);
    for (; outside != 0; outside &= outside - 1) {
      const int i = j + __builtin_ctz(static_cast<unsigned>(outside));
      ratio[i] = control_following::pitchRatio(x[i], table);
    }
  }
  for (; j < count; ++j) ratio[j] = control_following::pitchRatio(x[j], table);
}

// W lanes at a time: numerator / rate in double, held at limit (not a number passes), rounded to
// float.
template <int W>
GRAIN_LANES_INLINE void clockIncrements(double numerator, const float* x, int count, float limit,
                                        float* increment) {
  Half<W> n, held;
  splat(n, numerator);
  splat(held, static_cast<double>(limit));
  int j = 0;
  for (; j + W <= count; j += W) {
    Float<W> r;
    load<W>(r, x + j);
    Half<W> q[2];
    widen<W>(q, r);
    for (Half<W>& h : q) {
      h = n / h;
      h = h > held ? held : h;
    }
    Float<W> f;
    narrow<W>(f, q[0], q[1]);
    store<W>(increment + j, f);
  }
  for (; j < count; ++j) increment[j] = control_following::clockIncrement(numerator, x[j], limit);
}

}  // namespace grain_lanes
