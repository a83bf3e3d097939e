// Double-precision sine, cosine and tangent of 2 (SSE2) or 4 (AVX2) lanes at once, and the
// oscillator's float(0.5 * f(double(phase))) for groups of four phases and for blocks.
//
// Contract: the double results are within one ulp of the exact values. Lanes with
// |x| ≤ kFastLimit (about 1.6 million) take the vector arithmetic of trig_lanes.h (within
// 0.6 ulp for sine and cosine, 0.7 ulp for tangent); all other lanes (larger arguments,
// infinities, NaN) take the C runtime's std::sin, std::cos or std::tan, so their results are the
// runtime's own. The float results are exactly float(0.5 * the double result). The AVX2 forms
// need a processor with AVX2 (see simd::detectLevel()) and give the SSE2 forms' results, bit for
// bit.
#pragma once

#include <immintrin.h>

#include "coarse_trig_lanes.h"
#include "common/cpu_features.h"
#include "trig_lanes.h"

namespace vector_trig {

using trig_lanes::Function;
using trig_lanes::kFastLimit;

template <Function f, class V>
__attribute__((always_inline)) inline void evaluateReduced(const V& x, const trig_lanes::Reduced<V>& r,
                                                           V& result) {
  if constexpr (f == Function::kSin) trig_lanes::sin(x, r, result);
  if constexpr (f == Function::kCos) trig_lanes::cos(x, r, result);
  if constexpr (f == Function::kTan) trig_lanes::tan(x, r, result);
}

// The rare path for a vector with a lane that the short reduction does not serve: those lanes
// through the long reduction, and those outside the fast range through the C runtime.
__m128d evaluateWithLongReduction(Function f, __m128d x);
__attribute__((target("avx2"))) __m256d evaluateWithLongReduction(Function f, __m256d x);

template <Function f>
__attribute__((always_inline)) inline __m128d evaluate(__m128d x) {
  const auto r = trig_lanes::reduceShort(x);
  decltype(r.quadrant) holds;
  trig_lanes::shortReductionHolds(x, r, holds);
  if (_mm_movemask_pd((__m128d)holds) != 0x3) return evaluateWithLongReduction(f, x);
  __m128d result;
  evaluateReduced<f>(x, r, result);
  return result;
}

template <Function f>
__attribute__((target("avx2"), always_inline)) inline __m256d evaluate(__m256d x) {
  const auto r = trig_lanes::reduceShort(x);
  decltype(r.quadrant) holds;
  trig_lanes::shortReductionHolds(x, r, holds);
  if (_mm256_movemask_pd((__m256d)holds) != 0xF) return evaluateWithLongReduction(f, x);
  __m256d result;
  evaluateReduced<f>(x, r, result);
  return result;
}

inline __m128d sin(__m128d x) { return evaluate<Function::kSin>(x); }
inline __m128d cos(__m128d x) { return evaluate<Function::kCos>(x); }
inline __m128d tan(__m128d x) { return evaluate<Function::kTan>(x); }
__attribute__((target("avx2"))) inline __m256d sin(__m256d x) { return evaluate<Function::kSin>(x); }
__attribute__((target("avx2"))) inline __m256d cos(__m256d x) { return evaluate<Function::kCos>(x); }
__attribute__((target("avx2"))) inline __m256d tan(__m256d x) { return evaluate<Function::kTan>(x); }

// float(0.5 * f(double(phase[i]))) for four phases from the kernels above: the rare path, for a
// group with a float the coarse values below leave undecided.
__m128 halfOfFourAccurately(Function f, __m128 phase);

// The coarse float(0.5 * f(double(phase[i]))) of coarse_trig_lanes.h for four or eight phases,
// and the lanes whose float they may have missed: those become all ones in undecided (which
// collects them over calls), and their floats must come from halfOfFourAccurately(). Nearly
// always the coarse values decide the floats, at about half the cost of the accurate kernels.
// With Arguments::kPhases every phase must lie in [-1, 2π].
template <Function f, trig_lanes::Arguments arguments = trig_lanes::Arguments::kAny>
__attribute__((always_inline)) inline __m128 coarseHalfOfFourSse2(__m128 phase, __m128& undecided) {
  const auto low = trig_lanes::halfBracket<f, arguments>(_mm_cvtps_pd(phase));
  const auto high = trig_lanes::halfBracket<f, arguments>(_mm_cvtps_pd(_mm_movehl_ps(phase, phase)));
  const __m128 below = _mm_movelh_ps(_mm_cvtpd_ps(low.below), _mm_cvtpd_ps(high.below));
  const __m128 above = _mm_movelh_ps(_mm_cvtpd_ps(low.above), _mm_cvtpd_ps(high.above));
  undecided = _mm_or_ps(undecided, _mm_cmpneq_ps(below, above));
  return above;
}

template <Function f>
__attribute__((target("avx2"), always_inline)) inline __m128 coarseHalfOfFourAvx2(__m128 phase,
                                                                                  __m128& undecided) {
  const auto bracket = trig_lanes::halfBracket<f>(_mm256_cvtps_pd(phase));
  const __m128 below = _mm256_cvtpd_ps(bracket.below);
  const __m128 above = _mm256_cvtpd_ps(bracket.above);
  undecided = _mm_or_ps(undecided, _mm_cmpneq_ps(below, above));
  return above;
}

template <Function f, trig_lanes::Arguments arguments = trig_lanes::Arguments::kAny>
__attribute__((target("avx2"), always_inline)) inline __m256 coarseHalfOfEightAvx2(const __m256& phase,
                                                                                   __m256& undecided) {
  const auto low = trig_lanes::halfBracket<f, arguments>(_mm256_cvtps_pd(_mm256_castps256_ps128(phase)));
  const auto high = trig_lanes::halfBracket<f, arguments>(_mm256_cvtps_pd(_mm256_extractf128_ps(phase, 1)));
  const __m256 below = _mm256_set_m128(_mm256_cvtpd_ps(high.below), _mm256_cvtpd_ps(low.below));
  const __m256 above = _mm256_set_m128(_mm256_cvtpd_ps(high.above), _mm256_cvtpd_ps(low.above));
  undecided = _mm256_or_ps(undecided, _mm256_cmp_ps(below, above, _CMP_NEQ_UQ));
  return above;
}

// float(0.5 * f(double(phase[i]))) for four phases.
template <Function f>
__attribute__((always_inline)) inline __m128 halfOfFourSse2(__m128 phase) {
  __m128 undecided = _mm_setzero_ps();
  const __m128 value = coarseHalfOfFourSse2<f>(phase, undecided);
  return _mm_movemask_ps(undecided) != 0 ? halfOfFourAccurately(f, phase) : value;
}

template <Function f>
__attribute__((target("avx2"), always_inline)) inline __m128 halfOfFourAvx2(__m128 phase) {
  __m128 undecided = _mm_setzero_ps();
  const __m128 value = coarseHalfOfFourAvx2<f>(phase, undecided);
  return _mm_movemask_ps(undecided) != 0 ? halfOfFourAccurately(f, phase) : value;
}

// out[i] = float(0.5 * f(double(phase[i]))) for i < count, with the vectors of the given level;
// count may be 0 or any positive number, and out may be phase itself. Nothing outside
// phase[0..count) is read and nothing outside out[0..count) is written.
void halfSin(simd::Level level, const float* phase, float* out, int count);
void halfCos(simd::Level level, const float* phase, float* out, int count);
void halfTan(simd::Level level, const float* phase, float* out, int count);

}  // namespace vector_trig
