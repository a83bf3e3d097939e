// The control following for many samples at once with SSE2, in the baseline every library is
// built for.
#include <emmintrin.h>

#include <cmath>

#include "control_following.h"
#include "control_following_lanes.h"

namespace control_following {

int firstDifferent(const float* x, int count, float last) {
  const __m128 l = _mm_set1_ps(last);
  int j = 0;
  for (; j + 4 <= count; j += 4) {
    const unsigned bits = static_cast<unsigned>(_mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(x + j), l)));
    if (bits != 0) return j + __builtin_ctz(bits);
  }
  for (; j < count; ++j)
    if (!(x[j] == last)) return j;
  return count;
}

// The nearest float is the one unless it lies below the threshold; then the next float up is,
// since none lies between the two. Above the largest float that is infinity.
float leastFloatAtOrAbove(double threshold) {
  const float nearest = static_cast<float>(threshold);
  return static_cast<double>(nearest) < threshold ? std::nextafter(nearest, INFINITY) : nearest;
}

bool finiteBounds(const double* x, int count, double& low, double& high) {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m128d infinity = _mm_set1_pd(INFINITY);
  __m128d lo = _mm_set1_pd(x[0]);
  __m128d hi = lo;
  __m128d finite = _mm_cmplt_pd(_mm_and_pd(lo, magnitude), infinity);
  for (int j = 1; j < count; j += 2) {
    const __m128d v = j + 1 < count ? _mm_loadu_pd(x + j) : _mm_set1_pd(x[j]);
    lo = _mm_min_pd(lo, v);
    hi = _mm_max_pd(hi, v);
    finite = _mm_and_pd(finite, _mm_cmplt_pd(_mm_and_pd(v, magnitude), infinity));
  }
  low = _mm_cvtsd_f64(_mm_min_sd(lo, _mm_unpackhi_pd(lo, lo)));
  high = _mm_cvtsd_f64(_mm_max_sd(hi, _mm_unpackhi_pd(hi, hi)));
  return _mm_movemask_pd(finite) == 3;
}

void pitchRatiosSse2(const float* x, int count, const double* table, double* ratio) {
  grain_lanes::pitchRatios<4>(x, count, table, ratio);
}

void clockIncrementsSse2(double numerator, const float* x, int count, float limit, float* increment) {
  grain_lanes::clockIncrements<4>(numerator, x, count, limit, increment);
}

}  // namespace control_following
