/*
 * Handles the vectors that the header's inline kernels pass on, and runs the loops over whole
 * blocks of floats. A double vector arrives here when one of its lanes fails the short reduction;
 * its lanes are then reduced both ways, chosen lane by lane, and patched from the C runtime where
 * needed. The block functions choose the instruction set once, then work in groups of four. A
 * group whose coarse floats are undecided returns through halfOfFourAccurately, which can in turn
 * reach evaluateWithLongReduction.
 */
#include "vector_trig.h"

#include <algorithm>
#include <cmath>

namespace vector_trig {

namespace {

// Replaces values[i] with the C runtime's f(args[i]) wherever |args[i]| exceeds kFastLimit or
// is not a number.
void useRuntimeOutsideFastRange(Function f, const double* args, double* values, int lanes) {
  for (int i = 0; i < lanes; ++i) {
    const double x = args[i];
    // Written as "within the limit, skip" because a comparison with NaN is false: NaN falls
    // through to the runtime, where a test for "greater" would miss it.
    if (std::fabs(x) <= kFastLimit) continue;
    switch (f) {
      case Function::kSin: values[i] = std::sin(x); break;
      case Function::kCos: values[i] = std::cos(x); break;
      case Function::kTan: values[i] = std::tan(x); break;
    }
  }
}

// Each lane from the reduction that serves it, the short one where it holds, so that a lane's
// result never depends on the other lanes of its vector.
template <class V>
__attribute__((always_inline)) inline void evaluateLongReduced(Function f, const V& x, V& result) {
  const trig_lanes::Reduced<V> shortReduced = trig_lanes::reduceShort(x);
  const trig_lanes::Reduced<V> longReduced = trig_lanes::reduceLong(x);
  trig_lanes::Bits<V> holds;
  trig_lanes::shortReductionHolds(x, shortReduced, holds);
  // The choice is made per lane by the mask in holds. The quadrant is the short reduction's even
  // beside a long remainder, so both reductions must count quadrants alike.
  const trig_lanes::Reduced<V> r = {holds ? shortReduced.hi : longReduced.hi,
                                    holds ? shortReduced.lo : longReduced.lo, shortReduced.quadrant};
  if (f == Function::kSin) {
    evaluateReduced<Function::kSin>(x, r, result);
  } else if (f == Function::kCos) {
    evaluateReduced<Function::kCos>(x, r, result);
  } else {
    evaluateReduced<Function::kTan>(x, r, result);
  }
}

}  // namespace

__m128d evaluateWithLongReduction(Function f, __m128d x) {
  __m128d result;
  evaluateLongReduced(f, x, result);
  // The aligned store and load need 16-byte alignment.
  alignas(16) double args[2], values[2];
  _mm_store_pd(args, x);
  _mm_store_pd(values, result);
  useRuntimeOutsideFastRange(f, args, values, 2);
  return _mm_load_pd(values);
}

__attribute__((target("avx2"))) __m256d evaluateWithLongReduction(Function f, __m256d x) {
  __m256d result;
  evaluateLongReduced(f, x, result);
  alignas(32) double args[4], values[4];
  _mm256_store_pd(args, x);
  _mm256_store_pd(values, result);
  useRuntimeOutsideFastRange(f, args, values, 4);
  return _mm256_load_pd(values);
}

__m128 halfOfFourAccurately(Function f, __m128 phase) {
  const __m128d low = _mm_cvtps_pd(phase);
  // The conversion reads only the two lowest floats, so phases 2 and 3 are first moved down.
  const __m128d high = _mm_cvtps_pd(_mm_movehl_ps(phase, phase));
  __m128d lowValue, highValue;
  if (f == Function::kSin) {
    lowValue = sin(low);
    highValue = sin(high);
  } else if (f == Function::kCos) {
    lowValue = cos(low);
    highValue = cos(high);
  } else {
    lowValue = tan(low);
    highValue = tan(high);
  }
  // Halving in double, before the conversion, leaves a single rounding to float.
  const __m128d half = _mm_set1_pd(0.5);
  return _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(half, lowValue)), _mm_cvtpd_ps(_mm_mul_pd(half, highValue)));
}

namespace {

// out[i] from phase[i] for i < 4·groups.
template <Function f>
void halfOfGroupsSse2(const float* phase, float* out, int groups) {
  // Each group is loaded before its result is stored, which lets out be phase itself.
  for (int g = 0; g < groups; ++g) _mm_storeu_ps(out + 4 * g, halfOfFourSse2<f>(_mm_loadu_ps(phase + 4 * g)));
}

template <Function f>
__attribute__((target("avx2"))) void halfOfGroupsAvx2(const float* phase, float* out, int groups) {
  for (int g = 0; g < groups; ++g) _mm_storeu_ps(out + 4 * g, halfOfFourAvx2<f>(_mm_loadu_ps(phase + 4 * g)));
}

// Whole groups of four in place; the last count % 4 values through a zero-padded copy, so that
// nothing beyond them is touched.
template <void (*halfOfGroups)(const float*, float*, int)>
void halfBlock(const float* phase, float* out, int count) {
  // With count 10, done is 8: two groups run in place, then phase[8] and phase[9] go through the
  // copy and only two results are written back.
  const int done = count - count % 4;
  halfOfGroups(phase, out, done / 4);
  if (done < count) {
    float in[4] = {}, result[4];
    std::copy(phase + done, phase + count, in);
    halfOfGroups(in, result, 1);
    std::copy(result, result + (count - done), out + done);
  }
}

template <Function f>
void halfBlockAt(simd::Level level, const float* phase, float* out, int count) {
  // The processor is not checked here; the caller must pass Avx2 only where it is supported.
  if (level == simd::Level::Avx2) {
    halfBlock<halfOfGroupsAvx2<f>>(phase, out, count);
  } else {
    halfBlock<halfOfGroupsSse2<f>>(phase, out, count);
  }
}

}  // namespace

void halfSin(simd::Level level, const float* phase, float* out, int count) {
  halfBlockAt<Function::kSin>(level, phase, out, count);
}
void halfCos(simd::Level level, const float* phase, float* out, int count) {
  halfBlockAt<Function::kCos>(level, phase, out, count);
}
void halfTan(simd::Level level, const float* phase, float* out, int count) {
  halfBlockAt<Function::kTan>(level, phase, out, count);
}

}  // namespace vector_trig
