// Cheap approximations of sin, cos and tan, within 2^-48 of the exact value, relative, for the
// block functions: to round 0.5·f(x) to float, the accurate value is needed only where the
// coarse one leaves the float undecided, which halfBracket() shows. Same lane rules as
// trig_lanes.h: any width, identical results.
#pragma once

#include "trig_lanes.h"

namespace trig_lanes {

// sin s ≈ s·(1 + s²·W(s²)) on |s| ≤ 1.5708 (π/2 + 2^-31 and some): a minimax fit for relative
// error, missing by 2^-52.5.
constexpr double kWideSinW0 = -0x1.55555555554a8p-3;
constexpr double kWideSinW1 = 0x1.111111110a558p-7;
constexpr double kWideSinW2 = -0x1.a01a019a64b4ap-13;
constexpr double kWideSinW3 = 0x1.71de3806707dep-19;
constexpr double kWideSinW4 = -0x1.ae635599c7348p-26;
constexpr double kWideSinW5 = 0x1.60e6bc8a9d0b4p-33;
constexpr double kWideSinW6 = -0x1.9f14d630f8b92p-41;
// tan r ≈ r·N(r²)/D(r²) on |r| ≤ 0.7854: D is the denominator of degree 3 of the Padé
// approximant of tan r / r in r², rounded to doubles, and N (of degree 4, leading term 1) a
// minimax fit against it for relative error; the quotient misses by 2^-55.8.
constexpr double kTanN1 = -0x1.0c30c30c30c49p-3;
constexpr double kTanN2 = 0x1.981981981e3a4p-9;
constexpr double kTanN3 = -0x1.74745e9d3036ep-17;
constexpr double kTanN4 = -0x1.2eb14fe29511cp-26;
constexpr double kTanD1 = -0x1.db6db6db6db6ep-2;
constexpr double kTanD2 = 0x1.9219219219219p-6;
constexpr double kTanD3 = -0x1.0bb3a3f46dd28p-12;
constexpr double kOneOverPi = 0x1.45f306dc9c883p-2;

// A coarse value and the lanes where it keeps within 2^-48.
template <class V>
struct Coarse {
  V value;
  Bits<V> holds;
};

// Which arguments a caller passes: any double, or only floats of [-1, 2π] (2π as a float,
// 6.2831855, a little above 2π), such as the phases of an oscillator.
enum class Arguments { kAny, kPhases };

// The short reduction of trig_lanes.h to s = x - k·π/2, without its tail: within
// |k|·2^-86.3 + 2^-52·|s|. Holds where |x| ≤ kFastLimit and |s| ≥ |x|·2^-36; as |k| is at most
// 0.64·|x| + 1, that keeps it within 2^-49.3·|s| (for |x| < 1, |k| ≤ 1 and |s| > 0.57). With
// the fits and the roundings of the evaluation below, the sine and cosine are within 2^-48.8
// and the tangent (which can magnify an error of the reduction by π/2) within 2^-48.2.
// For floats of [-1, 2π] it always holds, and the test is left out: k = 0 leaves s = x; k = -1
// (below -π/4 only) leaves |s| > 0.57; and for k from 1 to 5 no float of the range lies closer
// to k·π/2 than 2^-26.3 (the float nearest 3π/2), far above |x|·2^-36 ≤ 2^-33.3.
template <Arguments arguments, class V>
TRIG_LANES_INLINE Coarse<V> coarseReduction(const V& x, const V& k) {
  const V s = (x - k * kPiOver2First) - k * kPiOver2FirstTail;
  if constexpr (arguments == Arguments::kPhases) {
    return {s, Bits<V>{} - 1};
  } else {
    const V magnitude = (V)((Bits<V>)x & ~kSignBit);
    const V reducedMagnitude = (V)((Bits<V>)s & ~kSignBit);
    return {s, (magnitude <= kFastLimit) & (reducedMagnitude >= magnitude * 0x1p-36)};
  }
}

// sin x = (-1)^m·sin s for x = m·π + s, and cos x = -(-1)^m·sin s for x = (m + 1/2)·π + s, as
// cos x = sin(x + π/2); m is an integer. The products keep the sign of a zero.
template <bool cosine, Arguments arguments, class V>
TRIG_LANES_INLINE Coarse<V> coarseSine(const V& x) {
  const V halfTurns = cosine ? x * kOneOverPi - 0.5 : x * kOneOverPi;
  const V shifted = halfTurns + kRoundingShift;
  const V m = shifted - kRoundingShift;
  const Coarse<V> s = coarseReduction<arguments>(x, cosine ? 2.0 * m + 1.0 : 2.0 * m);
  const V z = s.value * s.value;
  const V z2 = z * z;
  const V w = ((kWideSinW0 + z * kWideSinW1) + z2 * (kWideSinW2 + z * kWideSinW3)) +
              (z2 * z2) * ((kWideSinW4 + z * kWideSinW5) + z2 * kWideSinW6);
  const V sine = s.value * (1.0 + z * w);
  const Bits<V> negate = ((Bits<V>)shifted << 63) ^ (cosine ? kSignBit : 0);
  return {(V)((Bits<V>)sine ^ negate), s.holds};
}

// ifOdd where the integer's lowest bit is set, ifEven elsewhere: a blend where the lanes can be
// compared as 64-bit integers (AVX2), masks where they cannot (SSE2, where the compiler would
// take the lanes apart).
template <class V>
TRIG_LANES_INLINE void selectWhereOdd(const Bits<V>& integer, const V& ifOdd, const V& ifEven, V& result) {
  if constexpr (sizeof(V) == 32) {
    result = (integer & 1) != 0 ? ifOdd : ifEven;
  } else {
    const Bits<V> odd = -(integer & 1);
    result = (V)(((Bits<V>)ifOdd & odd) | ((Bits<V>)ifEven & ~odd));
  }
}

// tan x = tan r for even k and -1/tan r for odd k, x = k·π/2 + r: one quotient either way.
template <Arguments arguments, class V>
TRIG_LANES_INLINE Coarse<V> coarseTan(const V& x) {
  const V shifted = x * kTwoOverPi + kRoundingShift;
  const Coarse<V> r = coarseReduction<arguments>(x, shifted - kRoundingShift);
  const V z = r.value * r.value;
  const V z2 = z * z;
  const V n = (1.0 + z * kTanN1) + z2 * ((kTanN2 + z * kTanN3) + z2 * kTanN4);
  const V d = (1.0 + z * kTanD1) + z2 * (kTanD2 + z * kTanD3);
  const V rn = r.value * n;
  V num, den;
  selectWhereOdd((Bits<V>)shifted, d, rn, num);
  selectWhereOdd((Bits<V>)shifted, -rn, d, den);
  return {num / den, r.holds};
}

template <Function f, Arguments arguments = Arguments::kAny, class V>
TRIG_LANES_INLINE Coarse<V> coarse(const V& x) {
  if constexpr (f == Function::kTan) {
    return coarseTan<arguments>(x);
  } else {
    return coarseSine<f == Function::kCos, arguments>(x);
  }
}

// Half the coarse value, widened by 2^-44 each way: far more than the coarse and the accurate
// values can differ, so 0.5 × the accurate value lies between below and above. Rounding to float
// is monotonic, so where both round to the same float, that is its float. NaN in both where the
// coarse value does not hold (which for phases it always does).
constexpr double kBracketWidth = 0x1p-44;

template <class V>
struct Bracket {
  V below, above;
};

template <Function f, Arguments arguments = Arguments::kAny, class V>
TRIG_LANES_INLINE Bracket<V> halfBracket(const V& x) {
  const Coarse<V> c = coarse<f, arguments>(x);
  const V value = arguments == Arguments::kPhases ? c.value : (V)((Bits<V>)c.value | ~c.holds);
  return {value * (0.5 - 0.5 * kBracketWidth), value * (0.5 + 0.5 * kBracketWidth)};
}

}  // namespace trig_lanes
