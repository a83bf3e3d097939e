// A stretch's input, prepared for the filter's sections ahead of their recursion.
#pragma once

#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <limits>

#include "section_range.h"

namespace filter_sections {

// The input of a stretch of samples, prepared ahead of the recursion: the input samples with
// any that is not finite taken as silence, and LP 2's feed-forward sum (x + 2 x1) + x2 in
// double, four samples at a time. x[-2] and x[-1] must hold the two samples before the first.
// Returns whether a sample taken as it is reaches section_range::kOutputsFiniteBelow, near
// enough to the top of the float range that an output could overflow.
inline bool prepareInput(const float* input, int count, float* x, double* sum) {
  const __m128i magnitude = _mm_set1_epi32(0x7fffffff), infinity = _mm_set1_epi32(0x7f800000);
  const __m128i topOfRange = _mm_set1_epi32(static_cast<int>(section_range::kHighBits));
  __m128i finiteAndHigh = _mm_setzero_si128();
  __m128d before = _mm_setr_pd(x[-2], x[-1]);
  const int whole = count & ~3;
  for (int i = 0; i < whole; i += 4) {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i));
    const __m128i magnitudes = _mm_and_si128(bits, magnitude);
    const __m128i finite = _mm_cmplt_epi32(magnitudes, infinity);
    finiteAndHigh =
        _mm_or_si128(finiteAndHigh, _mm_andnot_si128(_mm_cmplt_epi32(magnitudes, topOfRange), finite));
    const __m128 v = _mm_castsi128_ps(_mm_and_si128(bits, finite));
    _mm_storeu_ps(x + i, v);
    const __m128d low = _mm_cvtps_pd(v), high = _mm_cvtps_pd(_mm_movehl_ps(v, v));
    const __m128d lowX1 = _mm_shuffle_pd(before, low, 1), highX1 = _mm_shuffle_pd(low, high, 1);
    _mm_storeu_pd(sum + i, _mm_add_pd(_mm_add_pd(low, _mm_add_pd(lowX1, lowX1)), before));
    _mm_storeu_pd(sum + i + 2, _mm_add_pd(_mm_add_pd(high, _mm_add_pd(highX1, highX1)), low));
    before = high;
  }
  bool reached = _mm_movemask_epi8(finiteAndHigh) != 0;
  for (int i = whole; i < count; ++i) {
    const float v = std::isfinite(input[i]) ? input[i] : 0.0f;
    reached = reached || std::fabs(v) >= section_range::kOutputsFiniteBelow;
    x[i] = v;
    sum[i] = static_cast<double>(v) + 2.0 * x[i - 1] + x[i - 2];
  }
  return reached;
}

// The same, eight samples at a time in AVX2 vectors: each lane does the very operations the SSE2
// path does on its sample. The last few samples go to the SSE2 path.
__attribute__((target("avx2"))) inline bool prepareInputAvx2(const float* input, int count, float* x,
                                                             double* sum) {
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 infinity = _mm256_set1_ps(std::numeric_limits<float>::infinity());
  const __m256 topOfRange = _mm256_set1_ps(section_range::kOutputsFiniteBelow);
  __m256 finiteAndHigh = _mm256_setzero_ps();
  __m256d before = _mm256_setr_pd(0.0, 0.0, x[-2], x[-1]);  // the upper two are read
  const int whole = count & ~7;
  for (int i = 0; i < whole; i += 8) {
    // A sample is finite when its magnitude is below infinity; an ordered comparison fails for
    // NaNs. Such a sample passes bit for bit, any other becomes +0.0.
    const __m256 sample = _mm256_loadu_ps(input + i);
    const __m256 magnitudes = _mm256_and_ps(sample, magnitude);
    const __m256 finite = _mm256_cmp_ps(magnitudes, infinity, _CMP_LT_OQ);
    finiteAndHigh =
        _mm256_or_ps(finiteAndHigh, _mm256_and_ps(_mm256_cmp_ps(magnitudes, topOfRange, _CMP_GE_OQ), finite));
    const __m256 v = _mm256_and_ps(sample, finite);
    _mm256_storeu_ps(x + i, v);
    const __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
    const __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
    // Each sample's x2 and x1, the samples two and one before it.
    const __m256d lowX2 = _mm256_permute2f128_pd(before, low, 0x21);
    const __m256d highX2 = _mm256_permute2f128_pd(low, high, 0x21);
    const __m256d lowX1 = _mm256_shuffle_pd(lowX2, low, 5), highX1 = _mm256_shuffle_pd(highX2, high, 5);
    _mm256_storeu_pd(sum + i, _mm256_add_pd(_mm256_add_pd(low, _mm256_add_pd(lowX1, lowX1)), lowX2));
    _mm256_storeu_pd(sum + i + 4, _mm256_add_pd(_mm256_add_pd(high, _mm256_add_pd(highX1, highX1)), highX2));
    before = high;
  }
  const bool reached = _mm256_movemask_ps(finiteAndHigh) != 0;
  // The upper halves of the vector registers are left clean for the SSE code that runs next.
  _mm256_zeroupper();
  return prepareInput(input + whole, count - whole, x + whole, sum + whole) || reached;
}

}  // namespace filter_sections
