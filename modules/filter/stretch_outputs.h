// A stretch's five outputs, written from the values the filter's sections made.
#pragma once

#include <emmintrin.h>
#include <immintrin.h>

#include <initializer_list>

#include "filter_state.h"
#include "stretch_gains.h"

namespace filter_sections {

// Sets samples [0, count) of each output to zero, four at a time. The zero is hidden from the
// compiler, which would otherwise call memset five times for these few samples.
inline void writeSilence(const FilterOutputs& out, int count) {
  __m128 zero = _mm_setzero_ps();
  __asm__("" : "+x"(zero));
  const int whole = count & ~3;
  for (float* o : {out.lp2, out.lp4, out.bp, out.hp2, out.hp4}) {
    for (int i = 0; i < whole; i += 4) _mm_storeu_ps(o + i, zero);
    for (int i = whole; i < count; ++i) _mm_store_ss(o + i, zero);
  }
}

// Writes samples [from, count) of the five outputs from the section values: hp4 = hp2 - bp,
// then, when gains are given, each output times its sample's gain. The float operations stand
// for the double ones rounded to float: a double holds the exact product of two floats, and
// double has more than twice float's precision plus two bits, so rounding a difference of two
// floats first to double cannot change the float result.
template <int kCapacity>
void writeOutputs(const __m128* values, const StretchGains<kCapacity>* gains, const FilterOutputs& out,
                  int from, int count) {
  int i = from;
  for (; i + 4 <= count; i += 4) {
    // Rows of four samples: lp2, lp4, hp2, bp.
    __m128 lp2 = values[i], lp4 = values[i + 1], hp2 = values[i + 2], bp = values[i + 3];
    _MM_TRANSPOSE4_PS(lp2, lp4, hp2, bp);
    __m128 hp4 = _mm_sub_ps(hp2, bp);
    if (gains != nullptr) {
      const __m128 g2 = _mm_loadu_ps(gains->gain2 + i * gains->stride);
      const __m128 g4 = _mm_loadu_ps(gains->gain4 + i * gains->stride);
      lp2 = _mm_mul_ps(lp2, g2);
      hp2 = _mm_mul_ps(hp2, g2);
      lp4 = _mm_mul_ps(lp4, g4);
      bp = _mm_mul_ps(bp, g4);
      hp4 = _mm_mul_ps(hp4, g4);
    }
    _mm_storeu_ps(out.lp2 + i, lp2);
    _mm_storeu_ps(out.lp4 + i, lp4);
    _mm_storeu_ps(out.bp + i, bp);
    _mm_storeu_ps(out.hp2 + i, hp2);
    _mm_storeu_ps(out.hp4 + i, hp4);
  }
  for (; i < count; ++i) {
    alignas(16) float v[4];
    _mm_store_ps(v, values[i]);
    float lp2 = v[0], lp4 = v[1], hp2 = v[2], bp = v[3];
    float hp4 = hp2 - bp;
    if (gains != nullptr) {
      const float g2 = gains->gain2[i * gains->stride], g4 = gains->gain4[i * gains->stride];
      lp2 *= g2, hp2 *= g2;
      lp4 *= g4, bp *= g4, hp4 *= g4;
    }
    out.lp2[i] = lp2;
    out.lp4[i] = lp4;
    out.bp[i] = bp;
    out.hp2[i] = hp2;
    out.hp4[i] = hp4;
  }
}

// The same, eight samples at a time in AVX2 vectors: each lane does the very operation the SSE2
// path does on it. The last few samples go to the SSE2 path.
template <int kCapacity>
__attribute__((target("avx2"))) void writeOutputsAvx2(const __m128* values,
                                                      const StretchGains<kCapacity>* gains,
                                                      const FilterOutputs& out, int count) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    // Samples i .. i + 3 in the low halves, i + 4 .. i + 7 in the high; each half transposed
    // into rows lp2, lp4, hp2, bp as the SSE2 path does.
    const __m256 r0 = _mm256_insertf128_ps(_mm256_castps128_ps256(values[i]), values[i + 4], 1);
    const __m256 r1 = _mm256_insertf128_ps(_mm256_castps128_ps256(values[i + 1]), values[i + 5], 1);
    const __m256 r2 = _mm256_insertf128_ps(_mm256_castps128_ps256(values[i + 2]), values[i + 6], 1);
    const __m256 r3 = _mm256_insertf128_ps(_mm256_castps128_ps256(values[i + 3]), values[i + 7], 1);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    __m256 lp2 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    __m256 lp4 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    __m256 hp2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    __m256 bp = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    __m256 hp4 = _mm256_sub_ps(hp2, bp);
    if (gains != nullptr) {
      const __m256 g2 = _mm256_loadu_ps(gains->gain2 + i * gains->stride);
      const __m256 g4 = _mm256_loadu_ps(gains->gain4 + i * gains->stride);
      lp2 = _mm256_mul_ps(lp2, g2);
      hp2 = _mm256_mul_ps(hp2, g2);
      lp4 = _mm256_mul_ps(lp4, g4);
      bp = _mm256_mul_ps(bp, g4);
      hp4 = _mm256_mul_ps(hp4, g4);
    }
    _mm256_storeu_ps(out.lp2 + i, lp2);
    _mm256_storeu_ps(out.lp4 + i, lp4);
    _mm256_storeu_ps(out.bp + i, bp);
    _mm256_storeu_ps(out.hp2 + i, hp2);
    _mm256_storeu_ps(out.hp4 + i, hp4);
  }
  // The upper halves of the vector registers are left clean, as the SSE code that runs next
  // (here and in the host) needs them for full speed; the compiler does not see to it on every
  // target.
  _mm256_zeroupper();
  writeOutputs(values, gains, out, i, count);
}

}  // namespace filter_sections
