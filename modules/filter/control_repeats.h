// Where two control signals stop repeating given bits: the control scan passes over a run of
// samples that repeat the last steps' controls without stepping each one.
#pragma once

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "common/cpu_features.h"
#include "common/float_bits.h"

namespace control_repeats {

inline bool sameFour(const float* a, __m128i aBits, const float* b, __m128i bBits, int i) {
  const __m128i sameA = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), aBits);
  const __m128i sameB = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), bBits);
  return _mm_movemask_epi8(_mm_and_si128(sameA, sameB)) == 0xFFFF;
}

// The first sample in [from, end) at which a differs from aBits or b from bBits, or end; four
// samples at a time, the last four overlapping those tested already.
inline int firstChange(const float* a, uint32_t aBits, const float* b, uint32_t bBits, int from, int end) {
  int i = from;
  if (end - from >= 4) {
    const __m128i aWide = _mm_set1_epi32(static_cast<int>(aBits)),
                  bWide = _mm_set1_epi32(static_cast<int>(bBits));
    while (i + 4 <= end && sameFour(a, aWide, b, bWide, i)) i += 4;
    if (i + 4 > end && sameFour(a, aWide, b, bWide, end - 4)) return end;
  }
  while (i < end && bitsOf(a[i]) == aBits && bitsOf(b[i]) == bBits) ++i;
  return i;
}

__attribute__((target("avx2"))) inline bool sameEight(const float* a, __m256i aBits, const float* b,
                                                      __m256i bBits, int i) {
  const __m256i differA =
      _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)), aBits);
  const __m256i differB =
      _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)), bBits);
  const __m256i differ = _mm256_or_si256(differA, differB);
  return _mm256_testz_si256(differ, differ) != 0;
}

// The same, eight samples at a time in AVX2 vectors; the sample within eight is left to the
// SSE2 search.
__attribute__((target("avx2"))) inline int firstChangeAvx2(const float* a, uint32_t aBits, const float* b,
                                                           uint32_t bBits, int from, int end) {
  int i = from;
  if (end - from >= 8) {
    const __m256i aWide = _mm256_set1_epi32(static_cast<int>(aBits));
    const __m256i bWide = _mm256_set1_epi32(static_cast<int>(bBits));
    while (i + 16 <= end && sameEight(a, aWide, b, bWide, i) && sameEight(a, aWide, b, bWide, i + 8)) i += 16;
    while (i + 8 <= end && sameEight(a, aWide, b, bWide, i)) i += 8;
    if (i + 8 > end && sameEight(a, aWide, b, bWide, end - 8)) i = end;
    // The upper halves of the vector registers are left clean for the SSE code that runs next.
    _mm256_zeroupper();
  }
  return firstChange(a, aBits, b, bBits, i, end);
}

template <simd::Level kLevel>
inline int firstChangeAt(const float* a, uint32_t aBits, const float* b, uint32_t bBits, int from, int end) {
  if constexpr (kLevel == simd::Level::Avx2)
    return firstChangeAvx2(a, aBits, b, bBits, from, end);
  else
    return firstChange(a, aBits, b, bBits, from, end);
}

}  // namespace control_repeats
