// Sine, cosine and tangent to about 2^-100, relative, for |x| ≤ 2^21, as double-double values:
// the reference the vector kernels are measured against where the C runtime has no long double
// functions accurate enough near multiples of π/2. Plain double arithmetic with SSE2 and no
// library calls, so it computes the same on every build.
#pragma once

#include <cmath>

namespace trig_reference {

// The value hi + lo, |lo| ≤ ulp(hi)/2.
struct Exact {
  double hi, lo;
};

inline Exact fastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

inline Exact twoSum(double a, double b) {
  const double s = a + b;
  const double bRounded = s - a;
  return {s, (a - (s - bRounded)) + (b - bRounded)};
}

// Veltkamp's split into two halves of 26 bits, and Dekker's exact product from them.
inline Exact split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double high = c - (c - a);
  return {high, a - high};
}

inline Exact twoProduct(double a, double b) {
  const double p = a * b;
  const Exact x = split(a), y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

inline Exact add(Exact a, Exact b) {
  Exact s = twoSum(a.hi, b.hi);
  const Exact t = twoSum(a.lo, b.lo);
  s = fastTwoSum(s.hi, s.lo + t.hi);
  return fastTwoSum(s.hi, s.lo + t.lo);
}

inline Exact negate(Exact a) { return {-a.hi, -a.lo}; }

inline Exact multiply(Exact a, Exact b) {
  const Exact p = twoProduct(a.hi, b.hi);
  return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline Exact divide(Exact a, Exact b) {
  const double q1 = a.hi / b.hi;
  const Exact r1 = add(a, negate(multiply({q1, 0.0}, b)));
  const double q2 = r1.hi / b.hi;
  const Exact r2 = add(r1, negate(multiply({q2, 0.0}, b)));
  return add(fastTwoSum(q1, q2), {r2.hi / b.hi, 0.0});
}

// π/2 in five doubles of 53 bits each; they miss π/2 by 2^-275.
constexpr double kPiOver2[5] = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54, -0x1.f1976b7ed8fbcp-110,
                                0x1.4cf98e804177dp-164, 0x1.31d89cd9128a5p-218};

// x = n·π/2 + r. Each n·piece is an exact product; x minus the leading half of the first is
// exact (the two are within a factor 2 of each other, or n = 0) and within 2^-31 of r, and the
// rest is summed in double-double with errors below 2^-104 of the running sums: 2^-135 at most
// where r is tiny, while no double in the range comes closer than 2^-60.5 to a multiple of π/2.
struct Reduced {
  Exact r;
  int quadrant;
};

inline Reduced reduce(double x) {
  const double n = std::nearbyint(x * 0x1.45f306dc9c883p-1);
  const Exact first = twoProduct(n, kPiOver2[0]);
  Exact r = {x - first.hi, 0.0};
  r = add(r, {-first.lo, 0.0});
  for (int i = 1; i < 5; ++i) r = add(r, negate(twoProduct(n, kPiOver2[i])));
  return {r, static_cast<int>(static_cast<long long>(n) & 3)};
}

// Taylor series of sin and cos for |r| ≤ 0.8, summed until the terms fall below 2^-110 of
// the first.
struct SinCos {
  Exact sin, cos;
};

inline Exact divideByInteger(Exact a, double b) {
  const double q1 = a.hi / b;
  const Exact p = twoProduct(q1, b);
  const double q2 = (((a.hi - p.hi) - p.lo) + a.lo) / b;
  return fastTwoSum(q1, q2);
}

inline SinCos sinCosOfReduced(Exact r) {
  const Exact z = multiply(r, r);
  Exact sinTerm = r, cosTerm = {1.0, 0.0};
  Exact sin = sinTerm, cos = cosTerm;
  for (int k = 1; k <= 16; ++k) {
    cosTerm = negate(divideByInteger(multiply(cosTerm, z), (2.0 * k - 1.0) * (2.0 * k)));
    sinTerm = negate(divideByInteger(multiply(sinTerm, z), (2.0 * k) * (2.0 * k + 1.0)));
    cos = add(cos, cosTerm);
    sin = add(sin, sinTerm);
  }
  return {sin, cos};
}

enum class Function { kSin, kCos, kTan };

inline Exact evaluate(Function f, double x) {
  const Reduced reduced = reduce(x);
  const SinCos sc = sinCosOfReduced(reduced.r);
  const bool odd = (reduced.quadrant & 1) != 0;
  if (f == Function::kTan) return odd ? negate(divide(sc.cos, sc.sin)) : divide(sc.sin, sc.cos);
  const int quadrant = (reduced.quadrant + (f == Function::kCos ? 1 : 0)) & 3;
  const Exact value = (quadrant & 1) != 0 ? sc.cos : sc.sin;
  return quadrant >= 2 ? negate(value) : value;
}

}  // namespace trig_reference
