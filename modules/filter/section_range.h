// The range of values the filter's sections pass on without a second look: not so small that
// the denormal offset changes them, not so large that an output could overflow.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "denormal_offset.h"

namespace section_range {

// While the input and LP 2, LP 4 and BP stay below this magnitude, no output can overflow.
//
// Why: such floats are at most 2^126 - 2^102. HP 2 = x - LP 2 is then exactly at most
// 2^127 - 2^103, itself a float, so its rounded value is not above it either; HP 4 = HP 2 - BP is
// exactly below 3 * 2^126, a float, so rounded at most that. The gain compensation multiplies by
// 1 - r^2 / 2 or 1.01 - r^2 with r at least 0.01, below 1.25, which leaves every product below
// 1.875 * 2^127, short of 2^128 - 2^103, from where a product would round to infinity.
constexpr float kOutputsFiniteBelow = 0x1p126f;
constexpr float kGainsBelow = 1.25f;

// Magnitude bits: a float's bits with the sign cleared. They order as the magnitudes do, with the
// infinity above every finite value and the NaNs above the infinity.
constexpr uint32_t kMagnitude = 0x7fffffffu;
constexpr uint32_t kInfinityBits = 0x7f800000u;
constexpr uint32_t kHighBits = (127u + 126u) << 23;  // of kOutputsFiniteBelow
constexpr uint32_t kLowBits = (127u - 59u) << 23;    // of denormal_offset::kUnchangedAbove

// A sample's [LP 4, BP, LP 2, 0] passes when the histories take the three values unchanged by the
// offset (magnitude above kUnchangedAbove) and each is below kOutputsFiniteBelow; NaNs fail. The
// fourth lane holds +0, which passes.
//
// Both bounds of a lane are one signed comparison: adding 2^31 - (low + 1) to the magnitude bits,
// with wrap-around, maps the magnitudes strictly between low and high onto the signed integers
// from INT32_MIN up to kLimit, those at or above high above kLimit (without wrapping: the largest
// NaN lands on -low - 2), and those at or below low wrap round to the top of the positive integers.
// The fourth lane is shifted by 2^31 alone, which takes +0 to INT32_MIN, where it passes. All
// four lanes are tested, with a limit of its own for the fourth: tested on some lanes, or against
// one limit repeated, the comparison is compiled into two instructions.
constexpr uint32_t kShift = 0x80000000u - (kLowBits + 1u);
constexpr int32_t kLimit = static_cast<int32_t>(0x80000000u + (kHighBits - kLowBits - 2u));

__attribute__((always_inline)) inline __m128i magnitudesOf(__m128 values) {
  return _mm_and_si128(_mm_castps_si128(values), _mm_set1_epi32(static_cast<int>(kMagnitude)));
}

__attribute__((always_inline)) inline bool ordinary(__m128 lp4BpLp2Zero) {
  constexpr int kShifted = static_cast<int>(kShift), kZeroShifted = static_cast<int>(0x80000000u);
  const __m128i shifted =
      _mm_add_epi32(magnitudesOf(lp4BpLp2Zero), _mm_setr_epi32(kShifted, kShifted, kShifted, kZeroShifted));
  const __m128i limits = _mm_setr_epi32(kLimit, kLimit, kLimit, INT32_MIN);
  return _mm_movemask_epi8(_mm_cmpgt_epi32(shifted, limits)) == 0;
}

// Whether any of the three lanes reaches kOutputsFiniteBelow or is a NaN.
inline bool reachesHigh(__m128 lp4BpLp2) {
  const __m128i high =
      _mm_cmpgt_epi32(magnitudesOf(lp4BpLp2), _mm_set1_epi32(static_cast<int>(kHighBits - 1u)));
  return (_mm_movemask_ps(_mm_castsi128_ps(high)) & 7) != 0;
}

// Which of the three lanes are infinite or NaNs: bit 0 for LP 4, 1 for BP, 2 for LP 2.
inline int notFinite(__m128 lp4BpLp2) {
  const __m128i bad =
      _mm_cmpgt_epi32(magnitudesOf(lp4BpLp2), _mm_set1_epi32(static_cast<int>(kInfinityBits - 1u)));
  return _mm_movemask_ps(_mm_castsi128_ps(bad)) & 7;
}

constexpr int kLp4Lane = 1, kBpLane = 2, kLp2Lane = 4;

}  // namespace section_range
