// A stretch's five outputs, written from the values the filter's sections made.
#pragma once

#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <initializer_list>

#include "filter_state.h"
#include "stretch.h"
#include "stretch_gains.h"

namespace filter_sections {

// Sets samples [0, count) of each output to zero, four at a time. The zero is hidden from the
// compiler, which would otherwise call memset five times for these few samples.
inline void writeSilence(const FilterOutputs& out, int count) {
  __m128 zero = _mm_setzero_ps();
  __asm__("" : "+x"(zero));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    _mm_storeu_ps(out.lp2 + i, zero);
    _mm_storeu_ps(out.lp4 + i, zero);
    _mm_storeu_ps(out.bp + i, zero);
    _mm_storeu_ps(out.hp2 + i, zero);
    _mm_storeu_ps(out.hp4 + i, zero);
  }
  for (; i < count; ++i)
    for (float* o : {out.lp2, out.lp4, out.bp, out.hp2, out.hp4}) _mm_store_ss(o + i, zero);
}

// The same, eight samples at a time in AVX2 vectors; the last few go to the SSE2 path.
__attribute__((target("avx2"))) inline void writeSilenceAvx2(const FilterOutputs& out, int count) {
  __m256 zero = _mm256_setzero_ps();
  __asm__("" : "+x"(zero));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm256_storeu_ps(out.lp2 + i, zero);
    _mm256_storeu_ps(out.lp4 + i, zero);
    _mm256_storeu_ps(out.bp + i, zero);
    _mm256_storeu_ps(out.hp2 + i, zero);
    _mm256_storeu_ps(out.hp4 + i, zero);
  }
  // The upper halves of the vector registers are left clean for the SSE code that runs next.
  _mm256_zeroupper();
  writeSilence({out.lp2 + i, out.lp4 + i, out.bp + i, out.hp2 + i, out.hp4 + i}, count - i);
}

// Writes 0 over every value of samples [0, count) of the five outputs that is not finite, four at
// a time; finite values keep their bits. A value is finite when its magnitude is below infinity;
// the ordered comparison fails for NaNs.
inline void zeroNonFinite(const FilterOutputs& out, int count) {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 infinity = _mm_castsi128_ps(_mm_set1_epi32(0x7f800000));
  for (float* o : {out.lp2, out.lp4, out.bp, out.hp2, out.hp4}) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
      const __m128 v = _mm_loadu_ps(o + i);
      _mm_storeu_ps(o + i, _mm_and_ps(v, _mm_cmplt_ps(_mm_and_ps(v, magnitude), infinity)));
    }
    for (; i < count; ++i)
      if (!std::isfinite(o[i])) o[i] = 0.0f;
  }
}

// How a stretch's outputs take their gain compensation: not at all, the same for every sample,
// or each sample its own.
enum class GainKind { kNone, kHeld, kPerSample };

template <int kCapacity>
GainKind gainKind(const StretchGains<kCapacity>* gains) {
  if (gains == nullptr) return GainKind::kNone;
  return gains->stride == 0 ? GainKind::kHeld : GainKind::kPerSample;
}

// Writes samples [from, count) of the five outputs from the section values: hp4 = hp2 - bp,
// then, when gains are given, each output times its sample's gain. The float operations stand
// for the double ones rounded to float: a double holds the exact product of two floats, and
// double has more than twice float's precision plus two bits, so rounding a difference of two
// floats first to double cannot change the float result. Four samples at a time, each vector
// gathering one value of four samples from their pairs.
template <GainKind kGains, int kCapacity>
void writeOutputsWith(const Stretch<kCapacity>& values, const StretchGains<kCapacity>* gains,
                      const FilterOutputs& out, int from, int count) {
  __m128 g2 = _mm_setzero_ps(), g4 = _mm_setzero_ps();
  if constexpr (kGains == GainKind::kHeld)
    g2 = _mm_set1_ps(gains->gain2[0]), g4 = _mm_set1_ps(gains->gain4[0]);
  int i = from;
  for (; i + 4 <= count; i += 4) {
    const __m128 lowsA = _mm_loadu_ps(values.lows + 2 * i), lowsB = _mm_loadu_ps(values.lows + 2 * i + 4);
    const __m128 highsA = _mm_loadu_ps(values.highs + 2 * i), highsB = _mm_loadu_ps(values.highs + 2 * i + 4);
    __m128 lp2 = _mm_shuffle_ps(lowsA, lowsB, _MM_SHUFFLE(2, 0, 2, 0));
    __m128 hp2 = _mm_shuffle_ps(lowsA, lowsB, _MM_SHUFFLE(3, 1, 3, 1));
    __m128 lp4 = _mm_shuffle_ps(highsA, highsB, _MM_SHUFFLE(2, 0, 2, 0));
    __m128 bp = _mm_shuffle_ps(highsA, highsB, _MM_SHUFFLE(3, 1, 3, 1));
    __m128 hp4 = _mm_sub_ps(hp2, bp);
    if constexpr (kGains != GainKind::kNone) {
      if constexpr (kGains == GainKind::kPerSample)
        g2 = _mm_loadu_ps(gains->gain2 + i), g4 = _mm_loadu_ps(gains->gain4 + i);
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
    float lp2 = values.lows[2 * i], hp2 = values.lows[2 * i + 1];
    float lp4 = values.highs[2 * i], bp = values.highs[2 * i + 1];
    float hp4 = hp2 - bp;
    if constexpr (kGains != GainKind::kNone) {
      const float sampleG2 = gains->gain2[i * gains->stride], sampleG4 = gains->gain4[i * gains->stride];
      lp2 *= sampleG2, hp2 *= sampleG2;
      lp4 *= sampleG4, bp *= sampleG4, hp4 *= sampleG4;
    }
    out.lp2[i] = lp2;
    out.lp4[i] = lp4;
    out.bp[i] = bp;
    out.hp2[i] = hp2;
    out.hp4[i] = hp4;
  }
}

template <int kCapacity>
void writeOutputs(const Stretch<kCapacity>& values, const StretchGains<kCapacity>* gains,
                  const FilterOutputs& out, int from, int count) {
  switch (gainKind(gains)) {
    case GainKind::kNone: writeOutputsWith<GainKind::kNone>(values, gains, out, from, count); break;
    case GainKind::kHeld: writeOutputsWith<GainKind::kHeld>(values, gains, out, from, count); break;
    case GainKind::kPerSample: writeOutputsWith<GainKind::kPerSample>(values, gains, out, from, count); break;
  }
}

// The same, eight samples at a time in AVX2 vectors: each lane does the very operation the SSE2
// path does on it. The last few samples go to the SSE2 path.
template <GainKind kGains, int kCapacity>
__attribute__((target("avx2"))) void writeOutputsAvx2With(const Stretch<kCapacity>& values,
                                                          const StretchGains<kCapacity>* gains,
                                                          const FilterOutputs& out, int count) {
  __m256 g2 = _mm256_setzero_ps(), g4 = _mm256_setzero_ps();
  if constexpr (kGains == GainKind::kHeld)
    g2 = _mm256_set1_ps(gains->gain2[0]), g4 = _mm256_set1_ps(gains->gain4[0]);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    // Pairs of samples i, i + 1 and i + 4, i + 5 in one vector, i + 2, i + 3 and i + 6, i + 7 in
    // the other, so that a shuffle within each half gathers one value of eight samples in order.
    const float* lows = values.lows + 2 * i;
    const float* highs = values.highs + 2 * i;
    const __m256 lowsA =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lows)), _mm_loadu_ps(lows + 8), 1);
    const __m256 lowsB =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lows + 4)), _mm_loadu_ps(lows + 12), 1);
    const __m256 highsA =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(highs)), _mm_loadu_ps(highs + 8), 1);
    const __m256 highsB =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(highs + 4)), _mm_loadu_ps(highs + 12), 1);
    __m256 lp2 = _mm256_shuffle_ps(lowsA, lowsB, _MM_SHUFFLE(2, 0, 2, 0));
    __m256 hp2 = _mm256_shuffle_ps(lowsA, lowsB, _MM_SHUFFLE(3, 1, 3, 1));
    __m256 lp4 = _mm256_shuffle_ps(highsA, highsB, _MM_SHUFFLE(2, 0, 2, 0));
    __m256 bp = _mm256_shuffle_ps(highsA, highsB, _MM_SHUFFLE(3, 1, 3, 1));
    __m256 hp4 = _mm256_sub_ps(hp2, bp);
    if constexpr (kGains != GainKind::kNone) {
      if constexpr (kGains == GainKind::kPerSample)
        g2 = _mm256_loadu_ps(gains->gain2 + i), g4 = _mm256_loadu_ps(gains->gain4 + i);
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
  writeOutputsWith<kGains>(values, gains, out, i, count);
}

template <int kCapacity>
void writeOutputsAvx2(const Stretch<kCapacity>& values, const StretchGains<kCapacity>* gains,
                      const FilterOutputs& out, int count) {
  switch (gainKind(gains)) {
    case GainKind::kNone: writeOutputsAvx2With<GainKind::kNone>(values, gains, out, count); break;
    case GainKind::kHeld: writeOutputsAvx2With<GainKind::kHeld>(values, gains, out, count); break;
    case GainKind::kPerSample: writeOutputsAvx2With<GainKind::kPerSample>(values, gains, out, count); break;
  }
}

}  // namespace filter_sections
