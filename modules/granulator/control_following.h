// The grain engine's pitch and rate following, one sample at a time and for many samples at
// once: which samples change a control, the pitch ratio and the clock increment each sample
// would set; the clock's start threshold as a float; and the range of a run of read positions.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

namespace control_following {

// The pitch ratio a pitch sample (1.0 = 10 volts) gives from the table of 642 ratios, 64 per
// volt: interpolated in double between the two entries around it, held at the table's ends.
inline double pitchRatio(float pitch, const double* table) {
  const double x = static_cast<double>(pitch) * 640.0;  // volts * 64
  const double whole = std::trunc(x);
  const double f = x - whole;  // kept from before the index is held inside the table
  const int n = whole > 0.0 ? (whole < 640.0 ? static_cast<int>(whole) : 640) : 0;
  return table[n] + (table[n + 1] - table[n]) * f;
}

// The clock increment a grain rate sample gives: numerator / rate in double, held at limit,
// rounded to float. Not a number passes.
inline float clockIncrement(double numerator, float rate, float limit) {
  const double q = numerator / rate;
  return static_cast<float>(q > limit ? limit : q);
}

// Bit j (j < count <= 16) set where x[j] counts as a change: not equal to the sample before it,
// previous standing for x[-1]. Not a number always counts as a change. Because a sample that is
// no change equals the value last followed, and equality is transitive, comparing each sample
// with the one before finds exactly the samples that differ from the value last followed.
inline unsigned changes(const float* x, int count, float previous) {
  if (count == 16) {
    const __m128 head = _mm_loadu_ps(x);
    const __m128 before =
        _mm_move_ss(_mm_shuffle_ps(head, head, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(previous));
    unsigned bits = static_cast<unsigned>(_mm_movemask_ps(_mm_cmpneq_ps(head, before)));
    for (int j = 4; j < 16; j += 4)
      bits |=
          static_cast<unsigned>(_mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(x + j), _mm_loadu_ps(x + j - 1))))
          << j;
    return bits;
  }
  unsigned bits = 0;
  for (int j = 0; j < count; ++j) {
    if (!(x[j] == previous)) bits |= 1u << j;
    previous = x[j];
  }
  return bits;
}

// The first of count samples that is not equal to last (count when there is none).
int firstDifferent(const float* x, int count, float last);

// The least float t with double(t) >= threshold (not a number for not a number), so that for
// every float x, double(x) >= threshold exactly when x >= t.
float leastFloatAtOrAbove(double threshold);

// The lowest and the highest of count >= 1 values; false when any is infinite or not a number.
bool finiteBounds(const double* x, int count, double& low, double& high);

// ratio[j] = pitchRatio(x[j], table) for j < count.
using PitchRatios = void (*)(const float* x, int count, const double* table, double* ratio);
void pitchRatiosSse2(const float* x, int count, const double* table, double* ratio);
void pitchRatiosAvx2(const float* x, int count, const double* table, double* ratio);  // where AVX2 runs

// increment[j] = clockIncrement(numerator, x[j], limit) for j < count.
using ClockIncrements = void (*)(double numerator, const float* x, int count, float limit, float* increment);
void clockIncrementsSse2(double numerator, const float* x, int count, float limit, float* increment);
void clockIncrementsAvx2(double numerator, const float* x, int count, float limit, float* increment);

}  // namespace control_following
