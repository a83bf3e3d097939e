// The grain's samples eight at a time with AVX2. Only the functions marked for AVX2 use it; the
// engine calls them only where simd::detectLevel() found it.
#include <immintrin.h>

#include <type_traits>

#include "grain_run.h"

#define GRAIN_AVX2 __attribute__((target("avx2")))

namespace {

// Writes the lanes of v to memory and reads them back as integers for addressing: cheaper than
// moving each lane out of the register, and the empty statement keeps the compiler from doing
// exactly that instead.
struct Lanes {
  alignas(32) int32_t at[8];
  GRAIN_AVX2 explicit Lanes(__m256i v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), v);
    __asm__("" : "+m"(at));
  }
};

// [base[i], base[i + 1]] widened to double.
GRAIN_AVX2 inline __m128d widenedPair(const float* base, int32_t i) {
  return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(base + i))));
}

// For the four indices i[0] to i[3]: base[i[j]] in first and base[i[j] + 1] in second, widened.
GRAIN_AVX2 inline void pairs(const float* base, const int32_t* i, __m256d& first, __m256d& second) {
  const __m256d x02 = _mm256_set_m128d(widenedPair(base, i[2]), widenedPair(base, i[0]));
  const __m256d x13 = _mm256_set_m128d(widenedPair(base, i[3]), widenedPair(base, i[1]));
  first = _mm256_unpacklo_pd(x02, x13);
  second = _mm256_unpackhi_pd(x02, x13);
}

// low + (high - low) * fraction in double, on four lanes, for envelope entries (never NaN).
GRAIN_AVX2 inline __m256d interpolate(__m256d low, __m256d high, __m256d fraction) {
  return _mm256_add_pd(low, _mm256_mul_pd(_mm256_sub_pd(high, low), fraction));
}

// The same for ring samples, with a finite fraction. Where low is NaN, so is the product, and
// the sum is the product itself, as sumFirstNaN gives it.
GRAIN_AVX2 inline __m256d interpolateSamples(__m256d low, __m256d high, __m256d fraction) {
  const __m256d product = _mm256_mul_pd(_mm256_sub_pd(high, low), fraction);
  return _mm256_blendv_pd(_mm256_add_pd(product, low), product, _mm256_cmp_pd(low, low, _CMP_UNORD_Q));
}

// Rounded to float and widened again, as a float variable holds it.
GRAIN_AVX2 inline __m256d asFloat(__m256d x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }

// Lanes of p outside the open range (-2^31, 2^31) or not a number, as bits 0 to 3.
GRAIN_AVX2 inline int outOfRange(__m256d p) {
  const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(p, _mm256_set1_pd(-2147483648.0), _CMP_GT_OQ),
                                       _mm256_cmp_pd(p, _mm256_set1_pd(2147483648.0), _CMP_LT_OQ));
  return ~_mm256_movemask_pd(inside) & 15;
}

template <bool kPlain, bool kFromZero, class Advance>
GRAIN_AVX2 double renderLanes(const GrainRun& run, const RingSnapshot& ring, Advance advance) {
  constexpr bool kGiven = std::is_same<Advance, GivenPositions>::value;
  const __m256d phaseOffset = _mm256_set1_pd(run.phaseOffset);
  const __m256d envelopeStep = _mm256_set1_pd(run.envelopeStep);
  const __m256 floatStep = _mm256_set1_ps(static_cast<float>(run.envelopeStep));
  const __m256i tableMask = _mm256_set1_epi32(EnvelopeTables::kPositions - 1);
  const __m256i ringMask = _mm256_set1_epi32(ring.mask);
  double* const positions = run.positions;
  double position = run.start;
  int k = run.begin;
  for (; k + 8 <= run.end; k += 8) {
    // Read positions: given, or stepped one after the other, the vector work below overlapping
    // the next eight's steps.
    __m256d p0, p1;
    if constexpr (kGiven) {
      p0 = _mm256_loadu_pd(positions + k);
      p1 = _mm256_loadu_pd(positions + k + 4);
    } else {
      double x[8];
      for (int j = 0; j < 8; ++j) {
        x[j] = position;
        positions[k + j] = position;
        position = advance(position, k + j);
      }
      p0 = _mm256_setr_pd(x[0], x[1], x[2], x[3]);
      p1 = _mm256_setr_pd(x[4], x[5], x[6], x[7]);
    }

    // Envelope position, rounded to float; below zero and NaN read position 0.
    __m256 e;
    if constexpr (kFromZero) {
      e = _mm256_mul_ps(_mm256_loadu_ps(run.phases + k), floatStep);
    } else {
      const __m256d e0 = _mm256_mul_pd(
          _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(run.phases + k)), phaseOffset), envelopeStep);
      const __m256d e1 = _mm256_mul_pd(
          _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(run.phases + k + 4)), phaseOffset), envelopeStep);
      e = _mm256_set_m128(_mm256_cvtpd_ps(e1), _mm256_cvtpd_ps(e0));
    }
    const __m256 a = _mm256_and_ps(_mm256_cmp_ps(_mm256_setzero_ps(), e, _CMP_LE_OQ), e);
    int special = _mm256_movemask_ps(_mm256_cmp_ps(a, _mm256_set1_ps(2147483648.0f), _CMP_NLT_UQ));
    const __m256i whole = _mm256_cvttps_epi32(a);
    __m256d g0 = _mm256_set1_pd(1.0);
    __m256d g1 = g0;
    if (run.envelope != nullptr) {
      const __m256 fraction = _mm256_sub_ps(a, _mm256_cvtepi32_ps(whole));
      const Lanes index(_mm256_and_si256(whole, tableMask));
      __m256d low, high;
      pairs(run.envelope, index.at, low, high);
      g0 = asFloat(interpolate(low, high, _mm256_cvtps_pd(_mm256_castps256_ps128(fraction))));
      pairs(run.envelope, index.at + 4, low, high);
      g1 = asFloat(interpolate(low, high, _mm256_cvtps_pd(_mm256_extractf128_ps(fraction, 1))));
    }

    // Read position: truncated and masked into the ring, and its fraction.
    const __m128i w0 = _mm256_cvttpd_epi32(p0);
    const __m128i w1 = _mm256_cvttpd_epi32(p1);
    const __m256d q0 = _mm256_sub_pd(p0, _mm256_cvtepi32_pd(w0));
    const __m256d q1 = _mm256_sub_pd(p1, _mm256_cvtepi32_pd(w1));
    __m256i i0 = _mm256_and_si256(_mm256_set_m128i(w1, w0), ringMask);
    if (!kPlain) {
      special |= outOfRange(p0) | outOfRange(p1) << 4;
      // The last slot's neighbour is slot 0: such lanes load the pair below and are redone, as
      // are lanes reading a slot recorded after their sample.
      const __m256i atLastSlot = _mm256_cmpeq_epi32(i0, ringMask);
      const __m256i lane = _mm256_add_epi32(_mm256_set1_epi32(k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
      const __m256i length = _mm256_set1_epi32(ring.length);
      const __m256i d0 = _mm256_and_si256(_mm256_sub_epi32(i0, _mm256_set1_epi32(ring.firstSlot)), ringMask);
      const __m256i d1 = _mm256_and_si256(_mm256_add_epi32(d0, _mm256_set1_epi32(1)), ringMask);
      const __m256i recordedLater =
          _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(d0, lane), _mm256_cmpgt_epi32(length, d0)),
                          _mm256_and_si256(_mm256_cmpgt_epi32(d1, lane), _mm256_cmpgt_epi32(length, d1)));
      special |= _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(atLastSlot, recordedLater)));
      i0 = _mm256_add_epi32(i0, atLastSlot);
    }
    const Lanes slot(i0);
    __m256d left, right;
    pairs(ring.ring, slot.at, left, right);
    const __m128 y0 = _mm256_cvtpd_ps(_mm256_mul_pd(interpolateSamples(left, right, q0), g0));
    pairs(ring.ring, slot.at + 4, left, right);
    const __m128 y1 = _mm256_cvtpd_ps(_mm256_mul_pd(interpolateSamples(left, right, q1), g1));
    _mm256_storeu_ps(run.output + k, _mm256_set_m128(y1, y0));
    for (; special != 0; special &= special - 1) {
      const int j = k + __builtin_ctz(static_cast<unsigned>(special));
      run.output[j] = runSample(run, ring, j);
    }
  }
  for (; k < run.end; ++k) {
    if constexpr (!kGiven) {
      positions[k] = position;
      position = advance(position, k);
    }
    run.output[k] = runSample(run, ring, k);
  }
  if constexpr (!kGiven) positions[run.end] = position;
  return positions[run.end];
}

template <bool kPlain, bool kFromZero>
GRAIN_AVX2 double renderAdvancing(const GrainRun& run, const RingSnapshot& ring) {
  if (run.ratios == nullptr) return renderLanes<kPlain, kFromZero>(run, ring, GivenPositions{});
  if (run.offset != 0.0)
    return renderLanes<kPlain, kFromZero>(run, ring, VariableOffsetAdvance{run.ratios, run.offset});
  return renderLanes<kPlain, kFromZero>(run, ring, VariableAdvance{run.ratios});
}

template <bool kPlain>
GRAIN_AVX2 double renderFrom(const GrainRun& run, const RingSnapshot& ring) {
  return envelopeFromZero(run) ? renderAdvancing<kPlain, true>(run, ring)
                               : renderAdvancing<kPlain, false>(run, ring);
}

}  // namespace

GRAIN_AVX2 double renderRunAvx2(const GrainRun& run, const RingSnapshot& ring) {
  if (!run.finite) return renderOneByOne(run, ring);
  return run.plain ? renderFrom<true>(run, ring) : renderFrom<false>(run, ring);
}
