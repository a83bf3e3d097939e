// The control following for many samples at once with SSE2, in the baseline every library is
// built for.
#include <emmintrin.h>

#include <cmath>

#include "control_following.h"

namespace control_following {

namespace {

// Writes the lanes of v to memory and reads them back as integers for addressing: cheaper than
// moving each lane out of the register, and the empty statement keeps the compiler from doing
// exactly that instead.
struct Lanes {
  alignas(16) int32_t at[4];
  explicit Lanes(__m128i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(at), v);
    __asm__("" : "+m"(at));
  }
};

}  // namespace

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

// Two lanes at a time. Within (-2^31, 2^31) the integer conversion truncates as trunc does,
// but for the sign of a zero result, which changes neither the index nor, the entry being above
// 0, the ratio (the fraction is +-0 only for a pitch of +-0). Lanes outside that range or not a
// number go through pitchRatio.
void pitchRatiosSse2(const float* x, int count, const double* table, double* ratio) {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m128i top = _mm_set1_epi32(640);
  int j = 0;
  for (; j + 2 <= count; j += 2) {
    const __m128d v = _mm_mul_pd(
        _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(x + j)))), _mm_set1_pd(640.0));
    int outside = _mm_movemask_pd(_mm_cmpnlt_pd(_mm_and_pd(v, magnitude), _mm_set1_pd(2147483648.0)));
    const __m128i whole = _mm_cvttpd_epi32(v);
    const __m128d f = _mm_sub_pd(v, _mm_cvtepi32_pd(whole));
    const __m128i above = _mm_and_si128(whole, _mm_cmpgt_epi32(whole, _mm_setzero_si128()));
    const __m128i beyond = _mm_cmpgt_epi32(above, top);
    const Lanes n(_mm_or_si128(_mm_and_si128(beyond, top), _mm_andnot_si128(beyond, above)));
    const __m128d e0 = _mm_loadu_pd(table + n.at[0]);
    const __m128d e1 = _mm_loadu_pd(table + n.at[1]);
    const __m128d low = _mm_unpacklo_pd(e0, e1);
    const __m128d high = _mm_unpackhi_pd(e0, e1);
    _mm_storeu_pd(ratio + j, _mm_add_pd(low, _mm_mul_pd(_mm_sub_pd(high, low), f)));
    for (; outside != 0; outside &= outside - 1) {
      const int i = j + __builtin_ctz(static_cast<unsigned>(outside));
      ratio[i] = pitchRatio(x[i], table);
    }
  }
  if (j < count) ratio[j] = pitchRatio(x[j], table);
}

void clockIncrementsSse2(double numerator, const float* x, int count, float limit, float* increment) {
  const __m128d n = _mm_set1_pd(numerator);
  const __m128d held = _mm_set1_pd(limit);
  int j = 0;
  for (; j + 4 <= count; j += 4) {
    const __m128 r = _mm_loadu_ps(x + j);
    const __m128d q01 = _mm_div_pd(n, _mm_cvtps_pd(r));
    const __m128d q23 = _mm_div_pd(n, _mm_cvtps_pd(_mm_movehl_ps(r, r)));
    const __m128d above01 = _mm_cmpgt_pd(q01, held);  // not a number passes
    const __m128d above23 = _mm_cmpgt_pd(q23, held);
    const __m128 f01 = _mm_cvtpd_ps(_mm_or_pd(_mm_and_pd(above01, held), _mm_andnot_pd(above01, q01)));
    const __m128 f23 = _mm_cvtpd_ps(_mm_or_pd(_mm_and_pd(above23, held), _mm_andnot_pd(above23, q23)));
    _mm_storeu_ps(increment + j, _mm_movelh_ps(f01, f23));
  }
  for (; j < count; ++j) increment[j] = clockIncrement(numerator, x[j], limit);
}

}  // namespace control_following
