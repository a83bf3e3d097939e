// A stretch's input, prepared for the filter's sections ahead of their recursion.
#pragma once

#include <emmintrin.h>

#include <cmath>

namespace filter_sections {

// The input of a stretch of samples, prepared ahead of the recursion: the input samples with
// any that is not finite taken as silence, and LP 2's feed-forward sum (x + 2 x1) + x2 in
// double, four samples at a time. x[-2] and x[-1] must hold the two samples before the first.
inline void prepareInput(const float* input, int count, float* x, double* sum) {
  const __m128i magnitude = _mm_set1_epi32(0x7fffffff), infinity = _mm_set1_epi32(0x7f800000);
  __m128d before = _mm_setr_pd(x[-2], x[-1]);
  const int whole = count & ~3;
  for (int i = 0; i < whole; i += 4) {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i));
    const __m128i finite = _mm_cmplt_epi32(_mm_and_si128(bits, magnitude), infinity);
    const __m128 v = _mm_castsi128_ps(_mm_and_si128(bits, finite));
    _mm_storeu_ps(x + i, v);
    const __m128d low = _mm_cvtps_pd(v), high = _mm_cvtps_pd(_mm_movehl_ps(v, v));
    const __m128d lowX1 = _mm_shuffle_pd(before, low, 1), highX1 = _mm_shuffle_pd(low, high, 1);
    _mm_storeu_pd(sum + i, _mm_add_pd(_mm_add_pd(low, _mm_add_pd(lowX1, lowX1)), before));
    _mm_storeu_pd(sum + i + 2, _mm_add_pd(_mm_add_pd(high, _mm_add_pd(highX1, highX1)), low));
    before = high;
  }
  for (int i = whole; i < count; ++i) {
    const float v = std::isfinite(input[i]) ? input[i] : 0.0f;
    x[i] = v;
    sum[i] = static_cast<double>(v) + 2.0 * x[i - 1] + x[i - 2];
  }
}

}  // namespace filter_sections
