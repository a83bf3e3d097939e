// Linear mapping of one signal range onto another.
#pragma once

#include <immintrin.h>

#include "common/cpu_features.h"

// The working values of a mapping from In Low .. In High onto Out Low .. Out High, with the
// range ends in volts and the signal in the host's unit (1.0 = 10 volts).
struct RangeMapping {
  float inOffset;   // In Low in signal units
  float outOffset;  // Out Low in signal units
  float scale;      // (Out High - Out Low) / (In High - In Low); 0 for an empty input range

  static RangeMapping fromVolts(float inLow, float inHigh, float outLow, float outHigh) {
    constexpr float kVoltsToSignal = 0.1f;
    RangeMapping m;
    const float inWidth = static_cast<float>(static_cast<double>(inHigh) - inLow);
    if (inWidth == 0.0f || inWidth != inWidth)
      m.scale = 0.0f;  // nothing to divide by: every output is Out Low
    else
      m.scale = static_cast<float>((static_cast<double>(outHigh) - outLow) / inWidth);
    m.outOffset = static_cast<float>(static_cast<double>(outLow) * kVoltsToSignal);
    m.inOffset = static_cast<float>(static_cast<double>(inLow) * kVoltsToSignal);
    return m;
  }

  // Maps count samples; each output is computed in double precision and rounded once. Both
  // levels run the same subtraction, multiplication and addition on each sample, two or four
  // samples to a vector.
  void apply(const float* in, float* out, int count, simd::Level level) const {
    int done = level == simd::Level::Avx2 ? applyAvx2(in, out, count) : applySse2(in, out, count);
    for (; done < count; ++done) out[done] = mapOne(in[done]);
  }

 private:
  float mapOne(float x) const {
    return static_cast<float>((static_cast<double>(x) - inOffset) * static_cast<double>(scale) + outOffset);
  }

  // Each returns how many leading samples it mapped: all but fewer than one vector's worth.
  int applySse2(const float* in, float* out, int count) const {
    const __m128d start = _mm_set1_pd(inOffset), factor = _mm_set1_pd(scale), end = _mm_set1_pd(outOffset);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
      const __m128 x = _mm_loadu_ps(in + i);
      const __m128d low = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(x), start), factor), end);
      const __m128d high =
          _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), start), factor), end);
      _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    }
    return i;
  }

  __attribute__((target("avx2"))) int applyAvx2(const float* in, float* out, int count) const {
    const __m256d start = _mm256_set1_pd(inOffset), factor = _mm256_set1_pd(scale),
                  end = _mm256_set1_pd(outOffset);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
      const __m256d low = _mm256_cvtps_pd(_mm_loadu_ps(in + i));
      const __m256d high = _mm256_cvtps_pd(_mm_loadu_ps(in + i + 4));
      _mm_storeu_ps(out + i,
                    _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(low, start), factor), end)));
      _mm_storeu_ps(out + i + 4,
                    _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(high, start), factor), end)));
    }
    return i;
  }
};
