// One grain's samples within a stretch of a block, as the engine's clock pass leaves them for the
// sample renderers: the clock phase of every sample, how the read position moves, the grain's
// envelope, and the ring as each of those samples must see it.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/numeric.h"
#include "grain_voice.h"

// The ring during a stretch whose inputs were all recorded before any of its samples is read.
// Sample k must see the ring as it stood after recording input k only, so a slot the stretch
// records into after k still shows what it held before the stretch.
struct RingSnapshot {
  const float* ring;
  int32_t mask;
  int32_t firstSlot;         // the slot the stretch's first input went to
  int32_t length;            // inputs recorded, at most mask + 1, so no slot is recorded twice
  const float* overwritten;  // what slots firstSlot, firstSlot + 1, ... held before the stretch

  // Slot 0 to mask as stretch sample k reads it.
  float at(int32_t slot, int k) const {
    const int32_t d = (slot - firstSlot) & mask;
    return d > k && d < length ? overwritten[d] : ring[slot];
  }
};

// How a grain's read position moves on from stretch sample k. While the position, the ratios
// and the offset are all finite, these are the steps of Grain::fixedStep and variableStep
// without the NaN ordering, as no NaN can arise (each step adds less than 2^129, so the position
// stays far from overflowing). The position is never -0 (it starts at a whole number of at least
// 0, and the ratios added are above 0; a sum is -0 only when both terms are), so adding a zero
// offset, of either sign, would leave it as it is: without an offset only the ratio's add
// remains.
struct FixedAdvance {
  double ratio;
  double operator()(double p, int) const { return p + ratio; }
};
struct FixedOffsetAdvance {
  double ratio;
  double offset;
  double operator()(double p, int) const { return (p + ratio) + offset; }
};
struct VariableAdvance {
  const double* ratios;
  double operator()(double p, int k) const { return p + ratios[k]; }
};
struct VariableOffsetAdvance {
  const double* ratios;
  double offset;
  double operator()(double p, int k) const { return (p + offset) + ratios[k]; }
};
// Grain::fixedStep itself, for grains whose ratio or offset is not finite.
struct OrderedFixedAdvance {
  double ratio;
  double offset;
  double operator()(double p, int) const { return Grain::fixedStep(p, ratio, offset); }
};

// Stretch samples begin to end - 1 of one grain; the arrays are indexed by stretch sample.
struct GrainRun {
  const float* phases;  // the grain clock's phase
  // The read position of each sample and after the last: given for fixed-pitch runs, written as
  // the run is rendered for variable-pitch ones.
  double* positions;
  float* output;
  int begin;
  int end;
  const double* ratios;    // the ratio followed at each sample (variable pitch), or null
  double start;            // variable pitch: the read position at begin
  double offset;           // variable pitch: the grain's pitch offset
  double phaseOffset;      // the clock phase at which the grain's envelope starts
  double envelopeStep;     // envelope table positions per unit of clock phase
  const float* envelope;   // the grain's table (EnvelopeTables::table), or null for none
  const double* segments;  // the same table's segments (EnvelopeTables::segments), or null
  // The read positions are all finite (variable pitch: the start, the ratios and the offset).
  bool finite;
  // Every read position lies within (-2^31, 2^31), and every sample reads slots i and i + 1 of
  // the ring with i below its last slot, none of them recorded after the sample in the stretch
  // (see plainRun).
  bool plain;
};

// Whether samples begin to end - 1 of a stretch, with read positions all finite between low and
// high, read only as GrainRun::plain says.
inline bool plainRun(const RingSnapshot& ring, int begin, double low, double high) {
  if (!(low > -2147483648.0 && high < 2147483648.0)) return false;
  const int32_t first = truncateToInt(low);  // truncation is monotonic: every position truncates
  const int32_t last = truncateToInt(high);  // to a whole number between these two
  const int64_t span = static_cast<int64_t>(last) - first + 1;  // whole numbers; slots one more
  const int32_t start = first & ring.mask;
  if (start + span > ring.mask) return false;  // some i would be the last slot, or they wrap
  // Slots recorded after sample begin: firstSlot + begin + 1 to firstSlot + length - 1.
  const int32_t later = ring.length - begin - 1;
  if (later <= 0) return true;
  const int32_t laterStart = (ring.firstSlot + begin + 1) & ring.mask;
  const int32_t read = static_cast<int32_t>(span) + 1;
  return ((laterStart - start) & ring.mask) >= read && ((start - laterStart) & ring.mask) >= later;
}

// Whether a run of count samples (at most a stretch) whose position starts finite at start and
// moves by steps between lowStep and highStep (finite) reads only as GrainRun::plain says. The
// steps taken add up to between 0 and count - 1 times the step bounds; each step rounds at most
// twice, by at most 2^-20 while the sums stay within about 2^31, so a margin of 64 around those
// bounds holds every position the run computes.
inline bool plainSteps(const RingSnapshot& ring, int begin, int count, double start, double lowStep,
                       double highStep) {
  const double steps = count - 1;
  const double low = start + std::fmin(0.0, steps * lowStep) - 64.0;
  const double high = start + std::fmax(0.0, steps * highStep) + 64.0;
  return std::isfinite(low) && std::isfinite(high) && plainRun(ring, begin, low, high);
}

// The grain's output at stretch sample k, whose read position is in run.positions: the envelope
// position rounded to float, then the voice's enveloped read.
inline float runSample(const GrainRun& run, const RingSnapshot& ring, int k) {
  const float e =
      static_cast<float>((static_cast<double>(run.phases[k]) - run.phaseOffset) * run.envelopeStep);
  return Grain::sampleAt(run.positions[k], e, run.envelope, ring.mask,
                         [&ring, k](int32_t slot) { return ring.at(slot, k); });
}

// Whether the grain's envelope starts at clock phase +0, so that its position is
// float(double(phase) * step): the double product of two floats is exact (24-bit significands
// give at most 48 bits), so its one rounding to float is the float product's, and float
// arithmetic gives the same envelope positions.
inline bool envelopeFromZero(const GrainRun& run) {
  return run.phaseOffset == 0.0 && !std::signbit(run.phaseOffset);
}

// The run one sample at a time, for runs that are not finite; a variable-pitch run's positions
// move as Grain::variableStep moves them. Returns the read position after the last sample.
inline double renderOneByOne(const GrainRun& run, const RingSnapshot& ring) {
  if (run.ratios != nullptr) {
    double p = run.start;
    for (int k = run.begin; k < run.end; ++k) {
      run.positions[k] = p;
      p = Grain::variableStep(p, run.offset, run.ratios[k]);
    }
    run.positions[run.end] = p;
  }
  for (int k = run.begin; k < run.end; ++k) run.output[k] = runSample(run, ring, k);
  return run.positions[run.end];
}

// The read positions as a fixed-pitch run has them, written by the clock pass.
struct GivenPositions {};

// Writes run.output[begin] to run.output[end - 1] (and for variable-pitch runs the read positions
// of those samples and after them), each exactly as runSample and the one-sample routine give
// them: the same operations in the same precision, several samples at once. Returns the read
// position after the last sample. Samples the
// vector lanes cannot take as they are (envelope positions beyond 2^31 and, in runs that are not
// plain, read positions beyond 32 bits or not finite, a read that wraps from the ring's last
// slot to its first, a read of a slot recorded later in the stretch) and the last few of a run
// go through runSample itself.
using RunRenderer = double (*)(const GrainRun& run, const RingSnapshot& ring);
double renderRunSse2(const GrainRun& run, const RingSnapshot& ring);
double renderRunAvx2(const GrainRun& run, const RingSnapshot& ring);  // only where AVX2 runs
