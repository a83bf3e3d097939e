// The grain engine's pitch and rate following, for many samples at once: which samples change
// a control, the pitch ratio and the clock increment each sample would set; and the range of a
// run of read positions. SSE2, the baseline.
#pragma once

#include <cstdint>

namespace control_following {

// Bit j (j < count <= 8) set where x[j] counts as a change: not equal to the sample before it,
// previous standing for x[-1]. Not a number always counts as a change. Because a sample that is
// no change equals the value last followed, and equality is transitive, comparing each sample
// with the one before finds exactly the samples that differ from the value last followed.
unsigned changes(const float* x, int count, float previous);

// The first of count samples that is not equal to last (count when there is none).
int firstDifferent(const float* x, int count, float last);

// ratio[j] for j from 0 to count - 1: the pitch ratio a pitch of x[j] gives, exactly as
// GrainEngine::ratioFor computes it from the table of kPitchTableSize entries.
void pitchRatios(const float* x, int count, const double* table, double* ratio);

// increment[j] for j < count <= 8: numerator / x[j] in double, held at most at limit, rounded
// to float, exactly as GrainEngine::incrementFor computes it.
void clockIncrements(double numerator, const float* x, int count, float limit, float* increment);

// The least float t with double(t) >= threshold (not a number for not a number), so that for
// every float x, double(x) >= threshold exactly when x >= t.
float leastFloatAtOrAbove(double threshold);

// The lowest and the highest of count >= 1 finite values.
void bounds(const double* x, int count, double& low, double& high);

}  // namespace control_following
