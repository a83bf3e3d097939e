// One grain's samples within a stretch of a block, as the engine's clock pass leaves them for the
// sample renderers: the clock phase and read position of every sample, the grain's envelope,
// and the ring as each of those samples must see it.
#pragma once

#include <cstdint>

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

// Stretch samples begin to end - 1 of one grain; the arrays are indexed by stretch sample.
struct GrainRun {
  const float* phases;      // the grain clock's phase
  const double* positions;  // the read position
  float* output;
  int begin;
  int end;
  double phaseOffset;     // the clock phase at which the grain's envelope starts
  double envelopeStep;    // envelope table positions per unit of clock phase
  const float* envelope;  // the grain's table (EnvelopeTables::table), or null for none
  // Every read position lies within (-2^31, 2^31), and every sample reads slots i and i + 1 of
  // the ring with i below its last slot, none of them recorded after the sample in the stretch
  // (see plainRun).
  bool plain;
};

// Whether samples begin to end - 1 of a stretch, with read positions all finite between low and
// high, read only as GrainRun::plain says.
inline bool plainRun(const RingSnapshot& ring, int begin, double low, double high) {
  if (!(low > -2147483648.0 && high < 2147483648.0)) return false;
  const int32_t first = truncateToInt(low);  // truncation is monotonic: every whole part lies
  const int32_t last = truncateToInt(high);  // between these two
  const int64_t span = static_cast<int64_t>(last) - first + 1;  // whole parts; slots one more
  const int32_t start = first & ring.mask;
  if (start + span > ring.mask) return false;  // some i would be the last slot, or they wrap
  // Slots recorded after sample begin: firstSlot + begin + 1 to firstSlot + length - 1.
  const int32_t later = ring.length - begin - 1;
  if (later <= 0) return true;
  const int32_t laterStart = (ring.firstSlot + begin + 1) & ring.mask;
  const int32_t read = static_cast<int32_t>(span) + 1;
  return ((laterStart - start) & ring.mask) >= read && ((start - laterStart) & ring.mask) >= later;
}

// The grain's output at stretch sample k: the envelope position rounded to float, then the
// voice's enveloped read.
inline float runSample(const GrainRun& run, const RingSnapshot& ring, int k) {
  const float e = static_cast<float>((static_cast<double>(run.phases[k]) - run.phaseOffset) * run.envelopeStep);
  return Grain::sampleAt(run.positions[k], e, run.envelope, ring.mask,
                         [&ring, k](int32_t slot) { return ring.at(slot, k); });
}

// Writes run.output[begin] to run.output[end - 1], each exactly as runSample gives it: the same
// operations in the same precision, several samples at once. Samples the vector lanes cannot
// take as they are (envelope positions beyond 2^31 and, in runs that are not plain, read
// positions beyond 32 bits or not finite, a read that wraps from the ring's last slot to its
// first, a read of a slot recorded later in the stretch) and the last few of a run go through
// runSample itself.
using RunRenderer = void (*)(const GrainRun& run, const RingSnapshot& ring);
void renderRunSse2(const GrainRun& run, const RingSnapshot& ring);
void renderRunAvx2(const GrainRun& run, const RingSnapshot& ring);  // only where AVX2 runs
