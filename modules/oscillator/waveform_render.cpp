#include "waveform_render.h"

#include <emmintrin.h>

#include "phase_steps.h"
#include "vector_trig.h"

namespace waveform_render {
namespace {

using vector_trig::Function;

// The last count % 4 samples of a call, through a padded group so that nothing beyond them is
// read or written.
__attribute__((always_inline)) inline __m128 loadLanes(const float* in, int lanes) {
  float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < lanes; ++i) v[i] = in[i];
  return _mm_loadu_ps(v);
}

__attribute__((always_inline)) inline void storeLanes(float* out, __m128 value, int lanes) {
  float v[4];
  _mm_storeu_ps(v, value);
  for (int i = 0; i < lanes; ++i) out[i] = v[i];
}

// The shaping rules. Each applies its two strict tests in order, the second to what the first
// left; the levels written are fixed, the limit only places the jumps. A comparison with NaN is
// false, so NaN passes through.
enum class Rule { kNone, kClipToHalf, kFoldToZero, kSawFold };

struct Limits {
  __m128 above;  // limit
  __m128 below;  // -limit
};

__attribute__((always_inline)) inline __m128 select(__m128 mask, __m128 yes, __m128 no) {
  return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// v - 1.5 v in double, rounded to float. For a finite v both products are exact and the
// difference is exactly -0.5 v, so its float is the float product -0.5 * v, rounded once
// from the same value; an infinite v gives infinity less infinity, the default NaN.
__attribute__((always_inline)) inline __m128 sawFolded(__m128 v) {
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
  const __m128 infinite = _mm_cmpeq_ps(magnitude, _mm_set1_ps(__builtin_inff()));
  return select(infinite, _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0xFFC00000u))),
                _mm_mul_ps(v, _mm_set1_ps(-0.5f)));
}

template <Rule rule>
__attribute__((always_inline)) inline __m128 shape(__m128 v, const Limits& limit) {
  if (rule == Rule::kClipToHalf) {
    const __m128 out = select(_mm_cmpgt_ps(v, limit.above), _mm_set1_ps(0.5f), v);
    return select(_mm_cmplt_ps(out, limit.below), _mm_set1_ps(-0.5f), out);
  }
  if (rule == Rule::kFoldToZero) {
    const __m128 out = select(_mm_cmpgt_ps(v, limit.above), _mm_xor_ps(v, _mm_set1_ps(-0.0f)), v);
    return _mm_andnot_ps(_mm_cmplt_ps(out, limit.below), out);
  }
  if (rule == Rule::kSawFold) {
    const __m128 out = select(_mm_cmpgt_ps(v, limit.above), sawFolded(v), v);
    return select(_mm_cmplt_ps(out, limit.below), _mm_set1_ps(0.5f), out);
  }
  return v;
}

// The phases first, written where the samples go, then the same loop over them for each level;
// only the function of four phases differs.
template <Function f, Rule rule>
float renderSse2(Phase p, Limits limit, float* out, int count) {
  nextPhases(p, out, count);
  int n = 0;
  for (; n + 4 <= count; n += 4)
    _mm_storeu_ps(out + n, shape<rule>(vector_trig::halfOfFourSse2<f>(_mm_loadu_ps(out + n)), limit));
  if (n < count)
    storeLanes(out + n, shape<rule>(vector_trig::halfOfFourSse2<f>(loadLanes(out + n, count - n)), limit),
               count - n);
  return p.phase;
}

template <Function f, Rule rule>
__attribute__((target("avx2"))) float renderAvx2(Phase p, Limits limit, float* out, int count) {
  nextPhases(p, out, count);
  int n = 0;
  for (; n + 4 <= count; n += 4)
    _mm_storeu_ps(out + n, shape<rule>(vector_trig::halfOfFourAvx2<f>(_mm_loadu_ps(out + n)), limit));
  if (n < count)
    storeLanes(out + n, shape<rule>(vector_trig::halfOfFourAvx2<f>(loadLanes(out + n, count - n)), limit),
               count - n);
  return p.phase;
}

template <Function f, Rule rule>
float renderAt(simd::Level level, Phase p, Limits limit, float* out, int count) {
  return level == simd::Level::Avx2 ? renderAvx2<f, rule>(p, limit, out, count)
                                    : renderSse2<f, rule>(p, limit, out, count);
}

}  // namespace

float render(simd::Level level, int waveform, Phase phase, float limit, float* out, int count) {
  const Limits limits{_mm_set1_ps(limit), _mm_set1_ps(-limit)};
  switch (waveform) {
    case kCos: return renderAt<Function::kCos, Rule::kNone>(level, phase, limits, out, count);
    case kTan: return renderAt<Function::kTan, Rule::kClipToHalf>(level, phase, limits, out, count);
    case kHypertan: return renderAt<Function::kTan, Rule::kFoldToZero>(level, phase, limits, out, count);
    case kSqrSaw: return renderAt<Function::kTan, Rule::kSawFold>(level, phase, limits, out, count);
    case kSquare: return renderAt<Function::kSin, Rule::kClipToHalf>(level, phase, limits, out, count);
    default: return renderAt<Function::kSin, Rule::kNone>(level, phase, limits, out, count);
  }
}

}  // namespace waveform_render
