// Sixteen steps of a float or double sum x + increment, each rounded once from the one before,
// computed side by side where they provably all add the same amount: the grain clock's phases and
// a fixed ratio's read positions run in such sums, which one after the other would be a chain of
// sixteen adds.
#pragma once

#include <cstdint>
#include <cstring>

namespace even_steps {

template <class T>
struct Format;
template <>
struct Format<float> {
  typedef uint32_t Bits;
  static constexpr int kSignificand = 23;  // stored significand bits
  static constexpr Bits kLargestExponent = 254;
};
template <>
struct Format<double> {
  typedef uint64_t Bits;
  static constexpr int kSignificand = 52;
  static constexpr Bits kLargestExponent = 2046;
};

// While x lies in [2^e, 2^(e+1)) and increment is at least 0, where the values of type T are the
// multiples of u = 2^(e - kSignificand), x + increment rounds to x + step for one step shared by
// every such x, provided that
//  - increment lies within u/2 of step but not exactly u/2 away, so that no sum is a tie: step
//    is then increment rounded to a multiple of u, and x + increment is within u/2 of x + step
//    and never halfway between two multiples of u;
//  - x + step <= 2^(e+1): below 2^(e+1), where the values are the multiples of u, the sum rounds
//    to that nearest multiple; at or above it (only when x + step is 2^(e+1) itself), where they
//    are the multiples of 2u, it rounds to 2^(e+1) too.
// start() takes step from the first sum: (x + increment) - x, the difference of two values of
// one binade (or of x and 2^(e+1)), is exact, and so is increment - step, at most u in size and a
// multiple of increment's spacing; where that sum rounded to 2^(e+1) from above, increment - step
// may lie up to u away, and the check finds it. Then, for
// any x of the binade with x + 16 * step below 2^(e+1), every one of its next sixteen steps adds
// exactly step, and each x + j * step, a multiple of u below 2^(e+1) with j * step a multiple of
// u below 2^e, is reached by one multiply and one add without rounding. That the sum
// x + 16 * step, rounded, is below 2^(e+1) shows that it is exactly: a multiple of u at or above
// 2^(e+1) rounds to 2^(e+1) or more.
typedef float Floats4 __attribute__((vector_size(16)));
typedef double Doubles2 __attribute__((vector_size(16)));

// out[j] = x + j * step for j from 0 to 15 (exact, as coversSixteen says), and x + 16 * step.
__attribute__((always_inline)) inline float sixteen(float x, float step, float* out) {
  const Floats4 base = Floats4{} + x, steps = Floats4{} + step;
  const Floats4 counts = {0, 1, 2, 3};
  for (int v = 0; v < 4; ++v) {
    const Floats4 y = base + steps * (counts + static_cast<float>(4 * v));
    std::memcpy(out + 4 * v, &y, sizeof y);
  }
  return x + 16.0f * step;
}

__attribute__((always_inline)) inline double sixteen(double x, double step, double* out) {
  const Doubles2 base = Doubles2{} + x, steps = Doubles2{} + step;
  const Doubles2 counts = {0, 1};
  for (int v = 0; v < 8; ++v) {
    const Doubles2 y = base + steps * (counts + static_cast<double>(2 * v));
    std::memcpy(out + 2 * v, &y, sizeof y);
  }
  return x + 16.0 * step;
}

template <class T>
class EvenSteps {
 public:
  typedef typename Format<T>::Bits Bits;

  // Sets the step for x's binade and increment; false (and no step) where x is not in a binade
  // whose half spacing and next power of two are normal finite values, or increment is below 0
  // or not a number, or the first sum is a tie or leaves the binade.
  bool start(T x, T increment) {
    bottom_ = top_ = 0;  // no step until one is found
    Bits bits;
    std::memcpy(&bits, &x, sizeof bits);
    const Bits exponent = bits >> Format<T>::kSignificand;  // biased; a negative x has its sign bit here
    if (exponent < Format<T>::kSignificand + 2 || exponent >= Format<T>::kLargestExponent ||
        !(increment >= 0))
      return false;
    const T half = power(exponent - Format<T>::kSignificand - 1), top = power(exponent + 1);
    const T step = (x + increment) - x;
    const T miss = increment - step;
    if (!(x + step <= top && miss < half && -miss < half)) return false;
    increment_ = increment;
    step_ = step;
    bottom_ = power(exponent);
    top_ = top;
    return true;
  }

  // Whether start() found the step for increment and x's binade, and x's next sixteen steps all
  // add it.
  bool coversSixteen(T x, T increment) const {
    return increment == increment_ && x >= bottom_ && x + 16 * step_ < top_;
  }

  T step() const { return step_; }

  // Where x's next sixteen steps on increment all add the same step (from the step found before
  // or a new start()), writes x + j * step into out[j] for j from 0 to 15, moves x on sixteen
  // steps and returns true; otherwise leaves all as it is and returns false.
  __attribute__((always_inline)) bool takeSixteen(T& x, T increment, T* out) {
    if (!coversSixteen(x, increment) && !(start(x, increment) && coversSixteen(x, increment))) return false;
    x = sixteen(x, step_, out);
    return true;
  }

 private:
  static T power(Bits exponent) {  // 2 to the power of a biased exponent from 1 to kLargestExponent
    const Bits bits = exponent << Format<T>::kSignificand;
    T x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }

  T increment_ = 0, step_ = 0, bottom_ = 0, top_ = 0;
};

}  // namespace even_steps
