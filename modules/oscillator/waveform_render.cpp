#include "waveform_render.h"

#include <immintrin.h>

#include "phase_steps.h"
#include "vector_trig.h"

namespace waveform_render {
namespace {

using trig_lanes::Arguments;
using vector_trig::Function;

// The shaping rules. Each applies its two strict tests in order, the second to what the first
// left; the levels written are fixed, the limit only places the jumps. A comparison with NaN is
// false, so NaN passes through. Written once for four lanes (SSE2) and eight (AVX2); the
// vectors go by reference, as 256-bit vectors cannot be passed by value to code built without
// AVX.
enum class Rule { kNone, kClipToHalf, kFoldToZero, kSawFold };

typedef float Floats4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));

template <class F>
using Lanes = decltype(F{} > F{});  // the integer lanes of a comparison

template <class F>
struct Limits {
  F above;  // limit
  F below;  // -limit
};

// v - 1.5 v in double, rounded to float. For a finite v both products are exact and the
// difference is exactly -0.5 v, so its float is the float product -0.5 * v, rounded once
// from the same value; an infinite v gives infinity less infinity, the default NaN. Half the
// tangent of a phase of [-1, 2π] is finite: no float of that range lies within 2^-27 of an odd
// multiple of π/2 (coarse_trig_lanes.h), so the tangent stays below 2^27.
template <Arguments arguments, class F>
__attribute__((always_inline)) inline void sawFolded(const F& v, F& folded) {
  if constexpr (arguments == Arguments::kPhases) {
    folded = v * -0.5f;
  } else {
    const F magnitude = (F)((Lanes<F>)v & 0x7FFFFFFF);
    const F defaultNaN = (F)(Lanes<F>{} + static_cast<int>(0xFFC00000u));
    folded = magnitude == F{} + __builtin_inff() ? defaultNaN : v * -0.5f;
  }
}

template <Rule rule, Arguments arguments, class F>
__attribute__((always_inline)) inline void shape(const F& v, const Limits<F>& limit, F& shaped) {
  if constexpr (rule == Rule::kClipToHalf) {
    const F out = v > limit.above ? F{} + 0.5f : v;
    shaped = out < limit.below ? F{} - 0.5f : out;
  } else if constexpr (rule == Rule::kFoldToZero) {
    const F out = v > limit.above ? -v : v;
    shaped = (F)((Lanes<F>)out & ~(out < limit.below));
  } else if constexpr (rule == Rule::kSawFold) {
    F folded;
    sawFolded<arguments>(v, folded);
    const F out = v > limit.above ? folded : v;
    shaped = out < limit.below ? F{} + 0.5f : out;
  } else {
    shaped = v;
  }
}

// The phases of a call go through a buffer on the stack in passes of up to kPass, eight at a
// time: each step of the loop computes eight phases kAhead phases ahead of the eight whose
// functions it evaluates and shapes, so that the serial chain of float adds runs beside the
// vector arithmetic instead of before it. The last vector of a pass is padded with zero phases
// and stores only the samples of the call. The rare floats the coarse values leave undecided are
// collected over the pass and put right after it, from the phases still in the buffer.
constexpr int kPass = 256;  // a multiple of 8
constexpr int kAhead = 16;  // a multiple of 8

// Pads the phases after the first count to a whole number of vectors of eight.
__attribute__((always_inline)) inline void padPhases(float* phase, int count) {
  for (int i = count; i % 8 != 0; ++i) phase[i] = 0.0f;
}

__attribute__((always_inline)) inline void storeFirst(float* out, const float* value, int count) {
  for (int i = 0; i < count; ++i) out[i] = value[i];
}

// Recomputes, with the accurate kernels, every group of four phases of a pass with a float the
// coarse values leave undecided. The coarse values and the kernels give the same results on
// every level, so SSE2 serves the AVX2 passes too.
template <Function f, Rule rule>
__attribute__((noinline)) void decideAccurately(const float* phase, float limitValue, float* out, int count) {
  const Limits<Floats4> limit{Floats4{} + limitValue, Floats4{} - limitValue};
  for (int n = 0; n < count; n += 4) {
    __m128 undecided = _mm_setzero_ps();
    const __m128 group = _mm_loadu_ps(phase + n);
    vector_trig::coarseHalfOfFourSse2<f>(group, undecided);
    if (_mm_movemask_ps(undecided) == 0) continue;
    Floats4 value;
    shape<rule, Arguments::kAny>((Floats4)vector_trig::halfOfFourAccurately(f, group), limit, value);
    storeFirst(out + n, (const float*)&value, count - n < 4 ? count - n : 4);
  }
}

// Eight samples from the phases of the buffer; the level's loop below is shared.
template <Function f, Rule rule, Arguments arguments>
struct EightSse2 {
  Limits<Floats4> limit;
  __m128 undecided;

  explicit EightSse2(float limitValue)
      : limit{Floats4{} + limitValue, Floats4{} - limitValue}, undecided(_mm_setzero_ps()) {}
  __attribute__((always_inline)) void render(const float* phase, float* out) {
    Floats4 low, high;
    shape<rule, arguments>(
        (Floats4)vector_trig::coarseHalfOfFourSse2<f, arguments>(_mm_load_ps(phase), undecided), limit, low);
    shape<rule, arguments>(
        (Floats4)vector_trig::coarseHalfOfFourSse2<f, arguments>(_mm_load_ps(phase + 4), undecided), limit,
        high);
    _mm_storeu_ps(out, (__m128)low);
    _mm_storeu_ps(out + 4, (__m128)high);
  }
  bool anyUndecided() const { return _mm_movemask_ps(undecided) != 0; }
};

template <Function f, Rule rule, Arguments arguments>
struct EightAvx2 {
  Limits<Floats8> limit;
  __m256 undecided;

  __attribute__((target("avx2"))) explicit EightAvx2(float limitValue)
      : limit{Floats8{} + limitValue, Floats8{} - limitValue}, undecided(_mm256_setzero_ps()) {}
  __attribute__((target("avx2"))) void render(const float* phase, float* out) {
    Floats8 value;
    shape<rule, arguments>(
        (Floats8)vector_trig::coarseHalfOfEightAvx2<f, arguments>(_mm256_load_ps(phase), undecided), limit,
        value);
    _mm256_storeu_ps(out, (__m256)value);
  }
  __attribute__((target("avx2"))) bool anyUndecided() const { return _mm256_movemask_ps(undecided) != 0; }
};

template <Function f, Rule rule, class Eight>
float renderPasses(PhaseRuns& runs, float limitValue, float* out, int count) {
  alignas(32) float phase[kPass];
  for (int passStart = 0; passStart < count; passStart += kPass) {
    const int passCount = count - passStart < kPass ? count - passStart : kPass;
    float* passOut = out + passStart;
    const int whole = passCount & ~7;
    int made = whole < kAhead ? whole : kAhead;
    runs.next(phase, made);
    Eight eight(limitValue);
    for (int n = 0; n < whole; n += 8) {
      if (made < whole) {
        runs.nextEight(phase + made);
        made += 8;
      }
      eight.render(phase + n, passOut + n);
    }
    if (whole < passCount) {
      runs.next(phase + whole, passCount - whole);
      padPhases(phase, passCount);
      alignas(32) float value[8];
      eight.render(phase + whole, value);
      storeFirst(passOut + whole, value, passCount - whole);
    }
    if (__builtin_expect(eight.anyUndecided(), 0))
      decideAccurately<f, rule>(phase, limitValue, passOut, passCount);
  }
  return runs.phase();
}

// A call whose phases all lie in [-1, 2π] (at increments up to 2 radians, 14 kHz at 44.1 kHz,
// see PhaseRuns) skips the coarse values' range test.
template <Function f, Rule rule, template <Function, Rule, Arguments> class Eight>
float renderCall(Phase start, float limit, float* out, int count) {
  PhaseRuns runs(start);
  if (runs.phasesInOnePeriod())
    return renderPasses<f, rule, Eight<f, rule, Arguments::kPhases>>(runs, limit, out, count);
  return renderPasses<f, rule, Eight<f, rule, Arguments::kAny>>(runs, limit, out, count);
}

// Each level's loop is flattened into one routine: the vector code of the level inlined in full.
template <Function f, Rule rule>
__attribute__((flatten)) float renderSse2(Phase p, float limit, float* out, int count) {
  return renderCall<f, rule, EightSse2>(p, limit, out, count);
}

template <Function f, Rule rule>
__attribute__((target("avx2"), flatten)) float renderAvx2(Phase p, float limit, float* out, int count) {
  return renderCall<f, rule, EightAvx2>(p, limit, out, count);
}

template <Function f, Rule rule>
float renderAt(simd::Level level, Phase p, float limit, float* out, int count) {
  return level == simd::Level::Avx2 ? renderAvx2<f, rule>(p, limit, out, count)
                                    : renderSse2<f, rule>(p, limit, out, count);
}

}  // namespace

float render(simd::Level level, int waveform, Phase phase, float limit, float* out, int count) {
  switch (waveform) {
    case kCos: return renderAt<Function::kCos, Rule::kNone>(level, phase, limit, out, count);
    case kTan: return renderAt<Function::kTan, Rule::kClipToHalf>(level, phase, limit, out, count);
    case kHypertan: return renderAt<Function::kTan, Rule::kFoldToZero>(level, phase, limit, out, count);
    case kSqrSaw: return renderAt<Function::kTan, Rule::kSawFold>(level, phase, limit, out, count);
    case kSquare: return renderAt<Function::kSin, Rule::kClipToHalf>(level, phase, limit, out, count);
    default: return renderAt<Function::kSin, Rule::kNone>(level, phase, limit, out, count);
  }
}

}  // namespace waveform_render
