// A stretch's input, prepared for the filter's sections ahead of their recursion.
#pragma once

#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <limits>

#include "common/cpu_features.h"
#include "section_range.h"

namespace filter_sections {

// The input of a stretch of samples, prepared ahead of the recursion: the input samples with
// any that is not finite taken as silence, and LP 2's feed-forward sum (x + 2 x1) + x2 in
// double, four samples at a time. x[-2] and x[-1] must hold the two samples before the first.
// With kFindsRange, returns whether a sample taken as it is reaches
// section_range::kOutputsFiniteBelow, near enough to the top of the float range that an output
// could overflow (from the largest and the smallest sample); without, false.
template <bool kFindsRange>
inline bool prepareInput(const float* input, int count, float* x, double* sum) {
  const __m128i magnitude = _mm_set1_epi32(0x7fffffff), infinity = _mm_set1_epi32(0x7f800000);
  __m128 largest = _mm_setzero_ps(), smallest = _mm_setzero_ps();
  __m128d before = _mm_setr_pd(x[-2], x[-1]);
  const int whole = count & ~3;
  for (int i = 0; i < whole; i += 4) {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i));
    const __m128i finite = _mm_cmplt_epi32(_mm_and_si128(bits, magnitude), infinity);
    const __m128 v = _mm_castsi128_ps(_mm_and_si128(bits, finite));
    _mm_storeu_ps(x + i, v);
    if constexpr (kFindsRange) largest = _mm_max_ps(largest, v), smallest = _mm_min_ps(smallest, v);
    const __m128d low = _mm_cvtps_pd(v), high = _mm_cvtps_pd(_mm_movehl_ps(v, v));
    const __m128d lowX1 = _mm_shuffle_pd(before, low, 1), highX1 = _mm_shuffle_pd(low, high, 1);
    _mm_storeu_pd(sum + i, _mm_add_pd(_mm_add_pd(low, _mm_add_pd(lowX1, lowX1)), before));
    _mm_storeu_pd(sum + i + 2, _mm_add_pd(_mm_add_pd(high, _mm_add_pd(highX1, highX1)), low));
    before = high;
  }
  constexpr float kBound = section_range::kOutputsFiniteBelow;
  bool reached = kFindsRange && _mm_movemask_ps(_mm_or_ps(_mm_cmpge_ps(largest, _mm_set1_ps(kBound)),
                                                          _mm_cmple_ps(smallest, _mm_set1_ps(-kBound)))) != 0;
  for (int i = whole; i < count; ++i) {
    const float v = std::isfinite(input[i]) ? input[i] : 0.0f;
    if constexpr (kFindsRange) reached = reached || std::fabs(v) >= kBound;
    x[i] = v;
    sum[i] = static_cast<double>(v) + 2.0 * x[i - 1] + x[i - 2];
  }
  return reached;
}

// The same, eight samples at a time in AVX2 vectors: each lane does the very operations the SSE2
// path does on its sample. The last few samples go to the SSE2 path.
template <bool kFindsRange>
__attribute__((target("avx2"))) inline bool prepareInputAvx2(const float* input, int count, float* x,
                                                             double* sum) {
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 infinity = _mm256_set1_ps(std::numeric_limits<float>::infinity());
  __m256 largest = _mm256_setzero_ps(), smallest = _mm256_setzero_ps();
  __m256d before = _mm256_setr_pd(0.0, 0.0, x[-2], x[-1]);  // the upper two are read
  const int whole = count & ~7;
  for (int i = 0; i < whole; i += 8) {
    // A sample is finite when its magnitude is below infinity; an ordered comparison fails for
    // NaNs. Such a sample passes bit for bit, any other becomes +0.0.
    const __m256 sample = _mm256_loadu_ps(input + i);
    const __m256 finite = _mm256_cmp_ps(_mm256_and_ps(sample, magnitude), infinity, _CMP_LT_OQ);
    const __m256 v = _mm256_and_ps(sample, finite);
    _mm256_storeu_ps(x + i, v);
    if constexpr (kFindsRange) largest = _mm256_max_ps(largest, v), smallest = _mm256_min_ps(smallest, v);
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
  constexpr float kBound = section_range::kOutputsFiniteBelow;
  const bool reached = kFindsRange && _mm256_movemask_ps(_mm256_or_ps(
                                          _mm256_cmp_ps(largest, _mm256_set1_ps(kBound), _CMP_GE_OQ),
                                          _mm256_cmp_ps(smallest, _mm256_set1_ps(-kBound), _CMP_LE_OQ))) != 0;
  // The upper halves of the vector registers are left clean for the SSE code that runs next.
  _mm256_zeroupper();
  return prepareInput<kFindsRange>(input + whole, count - whole, x + whole, sum + whole) || reached;
}

// prepareInput or prepareInputAvx2, by level; the range is found only when findsRange asks.
template <simd::Level kLevel>
inline bool prepareInputAt(const float* input, int count, float* x, double* sum, bool findsRange) {
  if constexpr (kLevel == simd::Level::Avx2)
    return findsRange ? prepareInputAvx2<true>(input, count, x, sum)
                      : prepareInputAvx2<false>(input, count, x, sum);
  else
    return findsRange ? prepareInput<true>(input, count, x, sum) : prepareInput<false>(input, count, x, sum);
}

}  // namespace filter_sections
