// The arithmetic of the vector sine, cosine and tangent, written once for double lanes of any
// width (GCC vector types such as __m128d and __m256d) and always inlined into the SSE2 and AVX2
// entry points of vector_trig.h. Each lane goes through the same IEEE operations in the same
// order whatever the width, so both widths give identical results.
//
// Contract: for |x| ≤ kFastLimit, sin, cos and tan of a reduction's result are within 0.6 ulp
// (sine, cosine) and 0.7 ulp (tangent) of the exact values. Which reduction a lane needs is
// the caller's choice: shortReductionHolds() says where the short one is exact enough.
//
// The templates take vectors by reference and return structs or write through a reference: a
// 256-bit vector returned by value from a function compiled without AVX changes the ABI, and GCC
// warns about that even for functions that are always inlined.
#pragma once

namespace trig_lanes {

#define TRIG_LANES_INLINE __attribute__((always_inline)) inline

enum class Function { kSin, kCos, kTan };

// Integer lanes of the same width as the double vector V; lane comparisons yield these.
template <class V>
using Bits = decltype(V{} < V{});

constexpr long long kSignBit = static_cast<long long>(1ULL << 63);
// Masks keeping a double's sign, exponent and leading 16 or 26 significant bits.
constexpr long long kLeading16Bits = ~((1LL << 37) - 1);
constexpr long long kLeading26Bits = ~((1LL << 27) - 1);

// An unevaluated sum hi + lo, |lo| well below |hi|.
template <class V>
struct DoubleDouble {
  V hi, lo;
};

// hi + lo = a + b exactly, for |a| ≥ |b| (Dekker's fast two-sum).
template <class V>
TRIG_LANES_INLINE DoubleDouble<V> exactSumOfOrdered(const V& a, const V& b) {
  const V hi = a + b;
  return {hi, b - (hi - a)};
}

// hi + lo = a - b exactly, whatever their magnitudes (Knuth's two-sum).
template <class V>
TRIG_LANES_INLINE DoubleDouble<V> exactDifference(const V& a, const V& b) {
  const V hi = a - b;
  const V bRounded = a - hi;
  return {hi, (a - (hi + bRounded)) + (bRounded - b)};
}

// Lanes whose |x| is at most this are reduced here: just below 2^20·π/2, so that |n| ≤ 2^20.
constexpr double kFastLimit = 1647099.0;

// π/2 as a sum of pieces. The first has 31 significant bits, so n·first is exact for |n| ≤ 2^20
// (20 bits). The long reduction adds the second and third (32 and 28 bits, exact products too)
// and the fourth (the next 53 bits); the four miss π/2 by 2^-159.9. The short one adds only
// firstTail, the 53 bits after the first, which miss π/2 by 2^-87.9.
constexpr double kPiOver2First = 0x1.921fb544p+0;
constexpr double kPiOver2Second = 0x1.0b4611a6p-34;
constexpr double kPiOver2Third = 0x1.3198a2ep-69;
constexpr double kPiOver2Fourth = 0x1.b839a252049c1p-104;
constexpr double kPiOver2FirstTail = 0x1.0b4611a626331p-34;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// Adding 1.5·2^52 to a value below 2^51 rounds it to an integer held in the low mantissa bits.
constexpr double kRoundingShift = 0x1.8p52;

// x = n·π/2 + (hi + lo) with |hi + lo| ≤ π/4 + 2^-30; n's two low bits are quadrant's.
template <class V>
struct Reduced {
  V hi, lo;
  Bits<V> quadrant;
};

// n = x·2/π rounded to an integer, and x - n·first, which is exact for |x| ≤ kFastLimit:
// n·first is exact; below |x| = 1/2, n = 0; above, both terms are multiples of ulp(x)
// (ulp(x) ≤ 2^-32 in the range and the first piece ends at 2^-30) and their difference is below
// 1 ≤ 2^53·ulp(x).
template <class V>
struct FirstStep {
  V n, remainder;
  Bits<V> quadrant;
};

template <class V>
TRIG_LANES_INLINE FirstStep<V> firstStep(const V& x) {
  const V shifted = x * kTwoOverPi + kRoundingShift;
  const V n = shifted - kRoundingShift;
  return {n, x - n * kPiOver2First, (Bits<V>)shifted};
}

// The short Cody-Waite reduction: r = (x - n·first) - n·firstTail as a fast two-sum, exact
// wherever shortReductionHolds (which keeps n·firstTail below r). Its error is that of
// n·firstTail and of firstTail itself, below |n|·2^-86.3 ≤ |x|·2^-85.9.
template <class V>
TRIG_LANES_INLINE Reduced<V> reduceShort(const V& x) {
  const FirstStep<V> first = firstStep(x);
  const V tail = first.n * kPiOver2FirstTail;
  const V hi = first.remainder - tail;
  return {hi, (first.remainder - hi) - tail, first.quadrant};
}

// All ones where the short reduction is within 2^-59.9 of r, relative: where |r| ≥ |x|·2^-26.
// That holds for all but about |x|·2^-26 of the arguments: for phases in [0, 2π], all but
// one in 10^7. Zero for |x| above kFastLimit, infinities and NaN.
template <class V>
TRIG_LANES_INLINE void shortReductionHolds(const V& x, const Reduced<V>& r, Bits<V>& holds) {
  const V magnitude = (V)((Bits<V>)x & ~kSignBit);
  const V reducedMagnitude = (V)((Bits<V>)r.hi & ~kSignBit);
  holds = (magnitude <= kFastLimit) & (reducedMagnitude >= magnitude * 0x1p-26);
}

// The long Cody-Waite reduction, for any |x| ≤ kFastLimit: after the exact first step, n·second
// and n·third (exact products) are taken off by exact two-sums, and what is left (their errors
// and n·fourth) is added with two roundings. With the rounding of n·fourth and the pieces'
// shortfall from π/2, the result is within 2^-104·|r| + 2^-135 of r = x - n·π/2. No double in
// the range lies closer than 2^-60.5 to a multiple of π/2 (the one nearest 29·π/2 comes
// closest), so that is within 2^-74 of r, relative, however much cancels.
template <class V>
TRIG_LANES_INLINE Reduced<V> reduceLong(const V& x) {
  const FirstStep<V> first = firstStep(x);
  const DoubleDouble<V> second = exactDifference(first.remainder, first.n * kPiOver2Second);
  const DoubleDouble<V> third = exactDifference(second.hi, first.n * kPiOver2Third);
  const V rest = (second.lo + third.lo) - first.n * kPiOver2Fourth;
  const DoubleDouble<V> sum = exactSumOfOrdered(third.hi, rest);
  return {sum.hi, sum.lo, first.quadrant};
}

// Minimax fits for relative error on |r| ≤ 0.7854 (π/4 + 2^-30 and some), with double
// coefficients: sin r ≈ r + kSinLead·r³ + r³·P(r²), missing by 2^-68.3, and
// cos r ≈ 1 - r²/2 + r⁴·Q(r²), missing by 2^-64. kSinLead (-21/128) has 5 significant bits, so
// that its product with a 48-bit cube is exact; P's constant term holds the rest of -1/6.
constexpr double kSinLead = -0x1.5p-3;
constexpr double kSinP0 = -0x1.5555555555555p-9;
constexpr double kSinP1 = 0x1.111111111110dp-7;
constexpr double kSinP2 = -0x1.a01a01a018ff3p-13;
constexpr double kSinP3 = 0x1.71de3a539767cp-19;
constexpr double kSinP4 = -0x1.ae645306d3503p-26;
constexpr double kSinP5 = 0x1.6120d2f268887p-33;
constexpr double kSinP6 = -0x1.aac29482ab74cp-41;
constexpr double kCosQ0 = 0x1.555555555554bp-5;
constexpr double kCosQ1 = -0x1.6c16c16c15018p-10;
constexpr double kCosQ2 = 0x1.a01a019c8f942p-16;
constexpr double kCosQ3 = -0x1.27e4f7f1ee40dp-22;
constexpr double kCosQ4 = 0x1.1ee9dc126f59fp-29;
constexpr double kCosQ5 = -0x1.8fa6a86831e76p-37;

template <class V>
struct SinCos {
  DoubleDouble<V> sin, cos;
};

// sin r and cos r for r = h + l, |r| ≤ π/4 + 2^-30, |l| ≤ ulp(h), as unevaluated sums within
// 2^-59 (sine) and 2^-56 (cosine) of the exact values, relative; rounded, within 0.6 ulp. Each
// sum's leading term is exact: h is split into a head of 16 significant bits and a tail, so that
// head² and head³ are exact, and only terms far smaller than the result (at most 0.002 of sin r,
// 0.02 of cos r) carry roundings. The polynomials are in Estrin's form, for a short dependency
// chain.
template <class V>
TRIG_LANES_INLINE SinCos<V> sinCos(const V& h, const V& l) {
  const V head = (V)((Bits<V>)h & kLeading16Bits);
  const V tail = h - head;
  const V headSquared = head * head;
  const V headSum = h + head;
  const V squareTail = tail * headSum;  // h² - head²
  const V z = h * h;
  const V z2 = z * z;
  const V z4 = z2 * z2;

  // sin h = (h + kSinLead·head³) + kSinLead·(h³ - head³) + h³·P(z), the first sum exactly.
  const V lead = headSquared * head * kSinLead;
  const DoubleDouble<V> sinLead = exactSumOfOrdered(h, lead);  // |lead| < |h|/8
  const V cubeTail = tail * (z + head * headSum);              // h³ - head³
  const V p =
      ((kSinP0 + z * kSinP1) + z2 * (kSinP2 + z * kSinP3)) + z4 * ((kSinP4 + z * kSinP5) + z2 * kSinP6);
  const V sinRest = kSinLead * cubeTail + (h * z) * p;

  // cos h = (1 - head²/2) - (h² - head²)/2 + z²·Q(z), the first difference exactly.
  const V halfHeadSquared = 0.5 * headSquared;
  const V cosHi = 1.0 - halfHeadSquared;
  const V cosRounding = (1.0 - cosHi) - halfHeadSquared;  // exact, by Sterbenz's lemma twice
  const V q = ((kCosQ0 + z * kCosQ1) + z2 * (kCosQ2 + z * kCosQ3)) + z4 * (kCosQ4 + z * kCosQ5);
  const V cosRest = z2 * q - 0.5 * squareTail;

  // The reduction's tail l moves the values by l·cos h and -l·sin h; the leading terms of
  // cos h and sin h are within 2% of them, which is precise enough for so small a term.
  return {{sinLead.hi, (sinLead.lo + sinRest) + l * cosHi},
          {cosHi, (cosRounding + cosRest) - l * sinLead.hi}};
}

// All ones in the lanes of odd quadrants. (Negating is cheaper than comparing 64-bit lanes,
// which SSE2 cannot do.)
template <class V>
TRIG_LANES_INLINE DoubleDouble<V> selectByOddQuadrant(const Bits<V>& quadrant, const DoubleDouble<V>& ifOdd,
                                                      const DoubleDouble<V>& ifEven) {
  const Bits<V> odd = -(quadrant & 1);
  return {(V)(((Bits<V>)ifOdd.hi & odd) | ((Bits<V>)ifEven.hi & ~odd)),
          (V)(((Bits<V>)ifOdd.lo & odd) | ((Bits<V>)ifEven.lo & ~odd))};
}

// Rounds sin r, cos r, -sin r or -cos r for quadrant 0, 1, 2 or 3: sin(n·π/2 + r).
template <class V>
TRIG_LANES_INLINE void sineOfQuadrant(const SinCos<V>& sc, const Bits<V>& quadrant, V& result) {
  const DoubleDouble<V> value = selectByOddQuadrant(quadrant, sc.cos, sc.sin);
  result = (V)((Bits<V>)(value.hi + value.lo) ^ ((quadrant << 62) & kSignBit));
}

// sin and tan of ±0 are that zero; the sums above lose its sign.
template <class V>
TRIG_LANES_INLINE void keepSignOfZero(const V& x, V& result) {
  result = x == 0.0 ? x : result;
}

template <class V>
TRIG_LANES_INLINE void sin(const V& x, const Reduced<V>& r, V& result) {
  sineOfQuadrant(sinCos(r.hi, r.lo), r.quadrant, result);
  keepSignOfZero(x, result);
}

// cos(n·π/2 + r) = sin((n + 1)·π/2 + r).
template <class V>
TRIG_LANES_INLINE void cos(const V&, const Reduced<V>& r, V& result) {
  sineOfQuadrant(sinCos(r.hi, r.lo), r.quadrant + 1, result);
}

// tan(n·π/2 + r) is sin r / cos r for even n and -cos r / sin r for odd n. The quotient of the
// two sums is rounded once: a first quotient of their rounded values is corrected by the
// remainder num - quotient·den, whose product is formed from the products of 26-bit halves
// (exact but for the smallest, 2^-103 of the product). Near odd multiples of π/2 the result is
// huge, and as accurate, as sin r keeps its relative accuracy however small r is.
template <class V>
TRIG_LANES_INLINE void tan(const V& x, const Reduced<V>& r, V& result) {
  const SinCos<V> sc = sinCos(r.hi, r.lo);
  const DoubleDouble<V> minusSin = {-sc.sin.hi, -sc.sin.lo};
  const DoubleDouble<V> numSum = selectByOddQuadrant(r.quadrant, sc.cos, sc.sin);
  const DoubleDouble<V> denSum = selectByOddQuadrant(r.quadrant, minusSin, sc.cos);
  const DoubleDouble<V> num = exactSumOfOrdered(numSum.hi, numSum.lo);
  const DoubleDouble<V> den = exactSumOfOrdered(denSum.hi, denSum.lo);
  const V inverse = 1.0 / den.hi;
  const V quotient = num.hi * inverse;
  const V quotientHead = (V)((Bits<V>)quotient & kLeading26Bits);
  const V quotientTail = quotient - quotientHead;
  const V denHead = (V)((Bits<V>)den.hi & kLeading26Bits);
  const V denTail = den.hi - denHead;
  const V remainder =
      ((((num.hi - quotientHead * denHead) - quotientHead * denTail) - quotientTail * denHead) -
       quotientTail * denTail) +
      (num.lo - quotient * den.lo);
  result = quotient + remainder * inverse;
  keepSignOfZero(x, result);
}

}  // namespace trig_lanes
