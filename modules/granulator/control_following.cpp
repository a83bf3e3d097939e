#include "control_following.h"

#include <emmintrin.h>

#include <cmath>

namespace control_following {

namespace {

// !(a == b) on four lanes, as bits 0 to 3: true for not a number.
inline unsigned differ(__m128 a, __m128 b) { return static_cast<unsigned>(_mm_movemask_ps(_mm_cmpneq_ps(a, b))); }

// trunc(x) on two lanes: for |x| < 2^31 through the integer conversion, with the sign of x put
// back so that -0.5 gives -0 as trunc does; anything larger (a whole number already, or
// infinite) and not a number are their own truncation.
inline __m128d truncated(__m128d x) {
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d small = _mm_cmplt_pd(_mm_andnot_pd(sign, x), _mm_set1_pd(2147483648.0));
  const __m128d viaInteger = _mm_or_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(x)), _mm_and_pd(x, sign));
  return _mm_or_pd(_mm_and_pd(small, viaInteger), _mm_andnot_pd(small, x));
}

// Two pitch ratios from two pitches widened to double.
inline __m128d ratios(__m128d pitch, const double* table) {
  const __m128d x = _mm_mul_pd(pitch, _mm_set1_pd(640.0));
  const __m128d whole = truncated(x);
  const __m128d f = _mm_sub_pd(x, whole);
  // whole > 0 ? (whole < 640 ? whole : 640) : 0; maxpd gives its second operand, 0, for not a
  // number and for -0; whole is a whole number, so the conversion is exact.
  const __m128d held = _mm_min_pd(_mm_max_pd(whole, _mm_setzero_pd()), _mm_set1_pd(640.0));
  const __m128i n = _mm_cvttpd_epi32(held);
  const __m128d e0 = _mm_loadu_pd(table + _mm_cvtsi128_si32(n));
  const __m128d e1 = _mm_loadu_pd(table + _mm_cvtsi128_si32(_mm_shuffle_epi32(n, 1)));
  const __m128d low = _mm_unpacklo_pd(e0, e1);
  const __m128d high = _mm_unpackhi_pd(e0, e1);
  return _mm_add_pd(low, _mm_mul_pd(_mm_sub_pd(high, low), f));
}

}  // namespace

unsigned changes(const float* x, int count, float previous) {
  if (count == 8) {
    const __m128 before = _mm_move_ss(_mm_shuffle_ps(_mm_loadu_ps(x), _mm_loadu_ps(x), _MM_SHUFFLE(2, 1, 0, 0)),
                                      _mm_set_ss(previous));
    return differ(_mm_loadu_ps(x), before) | differ(_mm_loadu_ps(x + 4), _mm_loadu_ps(x + 3)) << 4;
  }
  unsigned bits = 0;
  for (int j = 0; j < count; ++j) {
    if (!(x[j] == previous)) bits |= 1u << j;
    previous = x[j];
  }
  return bits;
}

int firstDifferent(const float* x, int count, float last) {
  const __m128 l = _mm_set1_ps(last);
  int j = 0;
  for (; j + 4 <= count; j += 4) {
    const unsigned bits = differ(_mm_loadu_ps(x + j), l);
    if (bits != 0) return j + __builtin_ctz(bits);
  }
  for (; j < count; ++j)
    if (!(x[j] == last)) return j;
  return count;
}

void pitchRatios(const float* x, int count, const double* table, double* ratio) {
  int j = 0;
  for (; j + 2 <= count; j += 2)
    _mm_storeu_pd(ratio + j, ratios(_mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(x + j)))),
                                    table));
  if (j < count) _mm_store_sd(ratio + j, ratios(_mm_cvtps_pd(_mm_set_ss(x[j])), table));
}

void clockIncrements(double numerator, const float* x, int count, float limit, float* increment) {
  const __m128d n = _mm_set1_pd(numerator);
  const __m128d held = _mm_set1_pd(limit);
  alignas(16) float padded[8] = {};
  for (int j = 0; j < count; ++j) padded[j] = x[j];
  for (int j = 0; j < 8; j += 2) {
    const __m128d q = _mm_div_pd(n, _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(padded + j)))));
    const __m128d above = _mm_cmpgt_pd(q, held);  // not a number passes
    const __m128 f = _mm_cvtpd_ps(_mm_or_pd(_mm_and_pd(above, held), _mm_andnot_pd(above, q)));
    _mm_store_sd(reinterpret_cast<double*>(padded + j), _mm_castps_pd(f));
  }
  for (int j = 0; j < count; ++j) increment[j] = padded[j];
}

// The nearest float is the one unless it lies below the threshold; then the next float up is,
// since none lies between the two. Above the largest float that is infinity.
float leastFloatAtOrAbove(double threshold) {
  const float nearest = static_cast<float>(threshold);
  return static_cast<double>(nearest) < threshold ? std::nextafter(nearest, INFINITY) : nearest;
}

void bounds(const double* x, int count, double& low, double& high) {
  __m128d lo = _mm_set1_pd(x[0]);
  __m128d hi = lo;
  int j = 0;
  for (; j + 2 <= count; j += 2) {
    const __m128d v = _mm_loadu_pd(x + j);
    lo = _mm_min_pd(lo, v);
    hi = _mm_max_pd(hi, v);
  }
  if (j < count) {
    lo = _mm_min_sd(lo, _mm_load_sd(x + j));
    hi = _mm_max_sd(hi, _mm_load_sd(x + j));
  }
  low = _mm_cvtsd_f64(_mm_min_sd(lo, _mm_unpackhi_pd(lo, lo)));
  high = _mm_cvtsd_f64(_mm_max_sd(hi, _mm_unpackhi_pd(hi, hi)));
}

}  // namespace control_following
