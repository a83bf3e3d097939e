// The grain's samples four at a time with SSE2, in the baseline every library is built for.
#include <emmintrin.h>

#include <type_traits>

#include "grain_run.h"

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

// [base[i], base[i + 1]] widened to double.
inline __m128d widenedPair(const float* base, int32_t i) {
  return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(base + i))));
}

// For the two indices i[0] and i[1]: base[i[j]] in first and base[i[j] + 1] in second, widened.
inline void pairs(const float* base, const int32_t* i, __m128d& first, __m128d& second) {
  const __m128d x0 = widenedPair(base, i[0]);
  const __m128d x1 = widenedPair(base, i[1]);
  first = _mm_unpacklo_pd(x0, x1);
  second = _mm_unpackhi_pd(x0, x1);
}

// low + (high - low) * fraction in double, on two lanes, for envelope entries (never NaN).
inline __m128d interpolate(__m128d low, __m128d high, __m128d fraction) {
  return _mm_add_pd(low, _mm_mul_pd(_mm_sub_pd(high, low), fraction));
}

// The same for ring samples, with a finite fraction. Where low is NaN, so is the product, and
// the sum is the product itself, as sumFirstNaN gives it.
inline __m128d interpolateSamples(__m128d low, __m128d high, __m128d fraction) {
  const __m128d product = _mm_mul_pd(_mm_sub_pd(high, low), fraction);
  const __m128d lowIsNaN = _mm_cmpunord_pd(low, low);
  return _mm_or_pd(_mm_and_pd(lowIsNaN, product), _mm_andnot_pd(lowIsNaN, _mm_add_pd(product, low)));
}

inline __m128d lowHalf(__m128 v) { return _mm_cvtps_pd(v); }
inline __m128d highHalf(__m128 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }

// Rounded to float and widened again, as a float variable holds it.
inline __m128d asFloat(__m128d x) { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); }

// Lanes of p outside the open range (-2^31, 2^31) or not a number, as bits 0 and 1.
inline int outOfRange(__m128d p) {
  const __m128d inside =
      _mm_and_pd(_mm_cmpgt_pd(p, _mm_set1_pd(-2147483648.0)), _mm_cmplt_pd(p, _mm_set1_pd(2147483648.0)));
  return ~_mm_movemask_pd(inside) & 3;
}

template <bool kPlain, bool kFromZero, class Advance>
double renderLanes(const GrainRun& run, const RingSnapshot& ring, Advance advance) {
  constexpr bool kGiven = std::is_same<Advance, GivenPositions>::value;
  const __m128d phaseOffset = _mm_set1_pd(run.phaseOffset);
  const __m128d envelopeStep = _mm_set1_pd(run.envelopeStep);
  const __m128 floatStep = _mm_set1_ps(static_cast<float>(run.envelopeStep));
  const __m128i tableMask = _mm_set1_epi32(EnvelopeTables::kPositions - 1);
  const __m128i ringMask = _mm_set1_epi32(ring.mask);
  double* const positions = run.positions;
  double position = run.start;
  int k = run.begin;
  for (; k + 4 <= run.end; k += 4) {
    // Read positions: given, or stepped one after the other, the vector work below overlapping
    // the next four's steps.
    __m128d p01, p23;
    if constexpr (kGiven) {
      p01 = _mm_loadu_pd(positions + k);
      p23 = _mm_loadu_pd(positions + k + 2);
    } else {
      double x[4];
      for (int j = 0; j < 4; ++j) {
        x[j] = position;
        positions[k + j] = position;
        position = advance(position, k + j);
      }
      p01 = _mm_setr_pd(x[0], x[1]);
      p23 = _mm_setr_pd(x[2], x[3]);
    }

    // Envelope position, rounded to float; below zero and NaN read position 0.
    const __m128 phase = _mm_loadu_ps(run.phases + k);
    __m128 e;
    if constexpr (kFromZero) {
      e = _mm_mul_ps(phase, floatStep);
    } else {
      const __m128d e01 = _mm_mul_pd(_mm_sub_pd(lowHalf(phase), phaseOffset), envelopeStep);
      const __m128d e23 = _mm_mul_pd(_mm_sub_pd(highHalf(phase), phaseOffset), envelopeStep);
      e = _mm_movelh_ps(_mm_cvtpd_ps(e01), _mm_cvtpd_ps(e23));
    }
    const __m128 a = _mm_and_ps(_mm_cmple_ps(_mm_setzero_ps(), e), e);
    int special = _mm_movemask_ps(_mm_cmpnlt_ps(a, _mm_set1_ps(2147483648.0f)));
    const __m128i whole = _mm_cvttps_epi32(a);
    __m128d g01 = _mm_set1_pd(1.0);
    __m128d g23 = g01;
    if (run.envelope != nullptr) {
      const __m128 fraction = _mm_sub_ps(a, _mm_cvtepi32_ps(whole));
      const Lanes index(_mm_and_si128(whole, tableMask));
      __m128d low, high;
      pairs(run.envelope, index.at, low, high);
      g01 = asFloat(interpolate(low, high, lowHalf(fraction)));
      pairs(run.envelope, index.at + 2, low, high);
      g23 = asFloat(interpolate(low, high, highHalf(fraction)));
    }

    // Read position: truncated and masked into the ring, and its fraction.
    const __m128i w01 = _mm_cvttpd_epi32(p01);
    const __m128i w23 = _mm_cvttpd_epi32(p23);
    const __m128d q01 = _mm_sub_pd(p01, _mm_cvtepi32_pd(w01));
    const __m128d q23 = _mm_sub_pd(p23, _mm_cvtepi32_pd(w23));
    __m128i i0 = _mm_and_si128(_mm_unpacklo_epi64(w01, w23), ringMask);
    if (!kPlain) {
      special |= outOfRange(p01) | outOfRange(p23) << 2;
      // The last slot's neighbour is slot 0: such lanes load the pair below and are redone, as
      // are lanes reading a slot recorded after their sample.
      const __m128i atLastSlot = _mm_cmpeq_epi32(i0, ringMask);
      const __m128i lane = _mm_setr_epi32(k, k + 1, k + 2, k + 3);
      const __m128i length = _mm_set1_epi32(ring.length);
      const __m128i d0 = _mm_and_si128(_mm_sub_epi32(i0, _mm_set1_epi32(ring.firstSlot)), ringMask);
      const __m128i d1 = _mm_and_si128(_mm_add_epi32(d0, _mm_set1_epi32(1)), ringMask);
      const __m128i recordedLater =
          _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(d0, lane), _mm_cmpgt_epi32(length, d0)),
                       _mm_and_si128(_mm_cmpgt_epi32(d1, lane), _mm_cmpgt_epi32(length, d1)));
      special |= _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(atLastSlot, recordedLater)));
      i0 = _mm_add_epi32(i0, atLastSlot);
    }
    const Lanes slot(i0);
    __m128d left, right;
    pairs(ring.ring, slot.at, left, right);
    const __m128 y01 = _mm_cvtpd_ps(_mm_mul_pd(interpolateSamples(left, right, q01), g01));
    pairs(ring.ring, slot.at + 2, left, right);
    const __m128 y23 = _mm_cvtpd_ps(_mm_mul_pd(interpolateSamples(left, right, q23), g23));
    _mm_storeu_ps(run.output + k, _mm_movelh_ps(y01, y23));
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
double renderAdvancing(const GrainRun& run, const RingSnapshot& ring) {
  if (run.ratios == nullptr) return renderLanes<kPlain, kFromZero>(run, ring, GivenPositions{});
  if (run.offset != 0.0)
    return renderLanes<kPlain, kFromZero>(run, ring, VariableOffsetAdvance{run.ratios, run.offset});
  return renderLanes<kPlain, kFromZero>(run, ring, VariableAdvance{run.ratios});
}

template <bool kPlain>
double renderFrom(const GrainRun& run, const RingSnapshot& ring) {
  return envelopeFromZero(run) ? renderAdvancing<kPlain, true>(run, ring)
                               : renderAdvancing<kPlain, false>(run, ring);
}

}  // namespace

double renderRunSse2(const GrainRun& run, const RingSnapshot& ring) {
  if (!run.finite) return renderOneByOne(run, ring);
  return run.plain ? renderFrom<true>(run, ring) : renderFrom<false>(run, ring);
}
