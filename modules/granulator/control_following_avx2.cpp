// The control following for many samples at once with AVX2. Only the functions marked for AVX2
// use it; the engine calls them only where simd::detectLevel() found it.
#include <immintrin.h>

#include "control_following.h"

#define FOLLOWING_AVX2 __attribute__((target("avx2")))

namespace control_following {

namespace {

// Writes the lanes of v to memory and reads them back as integers for addressing: cheaper than
// moving each lane out of the register, and the empty statement keeps the compiler from doing
// exactly that instead.
struct Lanes {
  alignas(16) int32_t at[4];
  FOLLOWING_AVX2 explicit Lanes(__m128i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(at), v);
    __asm__("" : "+m"(at));
  }
};

}  // namespace

// Four lanes at a time; see pitchRatiosSse2 for the truncation.
FOLLOWING_AVX2 void pitchRatiosAvx2(const float* x, int count, const double* table, double* ratio) {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  int j = 0;
  for (; j + 4 <= count; j += 4) {
    const __m256d v = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(x + j)), _mm256_set1_pd(640.0));
    int outside = _mm256_movemask_pd(
        _mm256_cmp_pd(_mm256_and_pd(v, magnitude), _mm256_set1_pd(2147483648.0), _CMP_NLT_UQ));
    const __m128i whole = _mm256_cvttpd_epi32(v);
    const __m256d f = _mm256_sub_pd(v, _mm256_cvtepi32_pd(whole));
    const Lanes n(_mm_min_epi32(_mm_max_epi32(whole, _mm_setzero_si128()), _mm_set1_epi32(640)));
    const __m256d e02 = _mm256_set_m128d(_mm_loadu_pd(table + n.at[2]), _mm_loadu_pd(table + n.at[0]));
    const __m256d e13 = _mm256_set_m128d(_mm_loadu_pd(table + n.at[3]), _mm_loadu_pd(table + n.at[1]));
    const __m256d low = _mm256_unpacklo_pd(e02, e13);
    const __m256d high = _mm256_unpackhi_pd(e02, e13);
    _mm256_storeu_pd(ratio + j, _mm256_add_pd(low, _mm256_mul_pd(_mm256_sub_pd(high, low), f)));
    for (; outside != 0; outside &= outside - 1) {
      const int i = j + __builtin_ctz(static_cast<unsigned>(outside));
      ratio[i] = pitchRatio(x[i], table);
    }
  }
  for (; j < count; ++j) ratio[j] = pitchRatio(x[j], table);
}

FOLLOWING_AVX2 void clockIncrementsAvx2(double numerator, const float* x, int count, float limit,
                                        float* increment) {
  const __m256d n = _mm256_set1_pd(numerator);
  const __m256d held = _mm256_set1_pd(limit);
  int j = 0;
  for (; j + 8 <= count; j += 8) {
    const __m256d q0 = _mm256_div_pd(n, _mm256_cvtps_pd(_mm_loadu_ps(x + j)));
    const __m256d q1 = _mm256_div_pd(n, _mm256_cvtps_pd(_mm_loadu_ps(x + j + 4)));
    // Not a number passes.
    const __m128 f0 = _mm256_cvtpd_ps(_mm256_blendv_pd(q0, held, _mm256_cmp_pd(q0, held, _CMP_GT_OQ)));
    const __m128 f1 = _mm256_cvtpd_ps(_mm256_blendv_pd(q1, held, _mm256_cmp_pd(q1, held, _CMP_GT_OQ)));
    _mm256_storeu_ps(increment + j, _mm256_set_m128(f1, f0));
  }
  for (; j < count; ++j) increment[j] = clockIncrement(numerator, x[j], limit);
}

}  // namespace control_following
