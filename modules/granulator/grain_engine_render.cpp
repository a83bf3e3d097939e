// The grain engine's rendering: a block in stretches, each stretch's inputs recorded first, then
// the clock pass, which steps the grain clock a block of samples at a time and stops at each
// event (a grain start, a clock step that must be dropped), and at the end of each run of
// samples between grain starts the grain's samples of that run.
//
// Every sample is what the one-sample-at-a-time routine gives (bench/reference): the same
// operations on the same values in the same precision and order; only work that does not depend
// on the order is done for several samples at once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "control_following.h"
#include "even_steps.h"
#include "grain_engine.h"

namespace {

// Variable-pitch grains: the sample renderer moves the read position itself.
struct NoPositions {};

// m clock steps on one increment from p[0], each from the one before.
inline void steadySteps(float* p, int m, float increment) {
  for (int j = 0; j < m; ++j) p[j + 1] = p[j] + increment;
}

// The read positions of stretch samples k to k + m - 1, each moved on from the one before (none
// for variable-pitch grains).
template <class Advance>
inline void advancePositions(double* positions, int k, int m, double& position, Advance advance) {
  if constexpr (!std::is_same<Advance, NoPositions>::value) {
    for (int j = 0; j < m; ++j) {
      positions[k + j] = position;
      position = advance(position, k + j);
    }
  }
}

}  // namespace

// What the clock pass leaves for the runs of one stretch, indexed by stretch sample.
struct GrainEngine::Stretch {
  const GrainStreams& s;
  int n;
  RingSnapshot ring;
  float* phases;         // the grain clock's phase at each sample, after a grain start there
  double* positions;     // the read position at each sample and after the last
  const double* ratios;  // the pitch ratio followed at each sample (variable-pitch grains)
};

// The clock pass's state at the sample it has reached.
struct GrainEngine::Clock {
  float phase;
  float increment;
  float threshold;    // the least float phase at which a grain starts
  bool startChecked;  // the grain start check of this sample is made
  bool rateMoved;     // some sample of the stretch changed the rate
  double position;    // fixed-pitch grains: the read position
};

void GrainEngine::render(const GrainStreams& streams, int count, const GrainSettings& settings,
                         RandomGenerator& random) {
  if (count <= 0) return;
  if (!settings.on || !ready()) {
    std::fill(streams.output, streams.output + count, 0.0f);
    return;
  }
  const int gliss = settings.variablePitch ? settings.glissAllowance : 1;
  // No slot may be recorded twice in one stretch (see RingSnapshot).
  const int stretch = std::min(kStretch, bufferMask_ + 1);
  for (int done = 0; done < count; done += stretch) {
    const GrainStreams s{streams.input + done,        streams.pitch + done,      streams.grainSize + done,
                         streams.grainRate + done,    streams.pitchVar + done,   streams.grainSizeVar + done,
                         streams.grainRateVar + done, streams.phaseShift + done, streams.latency + done,
                         streams.output + done};
    const int n = std::min(stretch, count - done);
    if (settings.variablePitch)
      renderStretch<true>(s, n, gliss, settings.envelopeType, random);
    else
      renderStretch<false>(s, n, gliss, settings.envelopeType, random);
  }
}

void GrainEngine::record(const float* input, int n, float* overwritten) {
  float* const ring = recordBuffer_;
  const int32_t first = writeIndex_;
  const int upToEnd = std::min(n, bufferMask_ + 1 - first);
  // Each slot's old value is kept as the input takes its place; one loop for both keeps the
  // copy inline, where two plain copies would each be a library call.
  for (int j = 0; j < upToEnd; ++j) {
    overwritten[j] = ring[first + j];
    ring[first + j] = input[j];
  }
  for (int j = upToEnd; j < n; ++j) {
    overwritten[j] = ring[j - upToEnd];
    ring[j - upToEnd] = input[j];
  }
  writeIndex_ = (first + n) & bufferMask_;
}

template <bool kVariable>
void GrainEngine::renderStretch(const GrainStreams& s, int n, int gliss, int envelopeType,
                                RandomGenerator& random) {
  float overwritten[kStretch];
  float phases[kStretch + 1];
  double positions[kStretch + 1];
  double ratios[kVariable ? kStretch : 1];
  const int32_t first = writeIndex_;
  record(s.input, n, overwritten);
  const Stretch stretch{s,      n,         RingSnapshot{recordBuffer_, bufferMask_, first, n, overwritten},
                        phases, positions, ratios};

  // Pitch following: the ratio stays what it was up to the first sample that differs from the
  // pitch last followed; from there each sample's ratio is its own pitch's (a sample equal to
  // the pitch last followed gives that pitch's ratio again, -0 and 0 giving the same ratio).
  const double ratioBefore = pitchRatio_;
  const int pitchMoves = control_following::firstDifferent(s.pitch, n, lastPitch_);
  if (kVariable) {
    std::fill(ratios, ratios + pitchMoves, ratioBefore);
    simd_->pitchRatios(s.pitch + pitchMoves, n - pitchMoves, pitchTable_, ratios + pitchMoves);
  }
  auto ratioAt = [&](int k) {
    if (kVariable) return ratios[k];
    return k < pitchMoves ? ratioBefore : ratioFor(s.pitch[k]);
  };

  const Grain& voice = *grain_;
  Clock clock{clockPhase_,
              clockIncrement_,
              control_following::leastFloatAtOrAbove(static_cast<double>(phaseOffset_) + clockPeriod_),
              false,
              false,
              voice.readPosition};
  for (int k = 0, runBegin = 0;; runBegin = k) {
    k = advanceClock<kVariable>(stretch, clock, k);
    finishRun<kVariable>(stretch, runBegin, k);
    if (k == n) break;
    clockPhase_ = clock.phase;
    pitchRatio_ = ratioAt(k);
    startGrain(s, k, (first + k + 1) & bufferMask_, gliss, envelopeType, random);
    clock.phase = clockPhase_;
    clock.increment = clockIncrement_;
    clock.threshold =
        control_following::leastFloatAtOrAbove(static_cast<double>(phaseOffset_) + clockPeriod_);
    clock.startChecked = true;
    clock.position = voice.readPosition;
  }

  clockPhase_ = clock.phase;
  clockIncrement_ = clock.increment;
  // A value that compares equal to the one last followed behaves the same in every later
  // comparison, so the last sample stands for the last value followed.
  if (clock.rateMoved) lastGrainRate_ = s.grainRate[n - 1];
  if (pitchMoves < n) {
    lastPitch_ = s.pitch[n - 1];
    pitchRatio_ = ratioAt(n - 1);
  } else {
    pitchRatio_ = ratioBefore;
  }
}

// Steps the clock from sample k to the next grain start (returned) or to the end of the stretch
// (n returned); for fixed-pitch grains, whose read position moves at one ratio, the position
// too, the two chains of adds overlapping.
template <bool kVariable>
int GrainEngine::advanceClock(const Stretch& stretch, Clock& clock, int k) {
  if (kVariable) return stepClock(stretch, clock, k, NoPositions{});
  const Grain& voice = *grain_;
  const double ratio = voice.pitchRatio;
  const double offset = voice.pitchOffset;
  if (!(std::isfinite(ratio) && std::isfinite(offset)))
    return stepClock(stretch, clock, k, OrderedFixedAdvance{ratio, offset});
  if (offset != 0.0) return stepClock(stretch, clock, k, FixedOffsetAdvance{ratio, offset});
  return stepClock(stretch, clock, k, FixedAdvance{ratio});
}

template <class Advance>
int GrainEngine::stepClock(const Stretch& stretch, Clock& clock, int k, Advance advance) {
  const int n = stretch.n;
  const float* const rates = stretch.s.grainRate;
  double* const positions = stretch.positions;
  double position = clock.position;
  float phase = clock.phase;
  // Where a whole block's steps on one increment all add the same amount, they are taken side by
  // side (see even_steps.h): the phases, and a fixed ratio's read positions moved without offset.
  even_steps::EvenSteps<float> evenPhases;
  even_steps::EvenSteps<double> evenPositions;
  while (k < n) {
    // Samples k to k + m - 1: p[j] is the phase at sample k + j, p[j + 1] its step's result,
    // taken on the increment the sample's rate following leaves.
    const int m = std::min(kBlock, n - k);
    float* const p = stretch.phases + k;
    float steps[kBlock];  // the increment after each sample, where the rate changes in the block
    float highest;        // at least the highest of p[0] to p[m - 1] up to the first step dropped
    float after;          // p[m]
    p[0] = phase;
    const unsigned rateChanges =
        control_following::changes(rates + k, m, k == 0 ? lastGrainRate_ : rates[k - 1]);
    // float(double(phase) + step) rounded twice is phase + step rounded once: when the exponents
    // of the two floats differ by at most 28, their exact sum needs at most 53 bits, so the
    // double sum is exact and its one rounding is the float sum's; when they differ by more, the
    // smaller is below 1/32 of the larger's ulp, and both the exact sum and its double rounding
    // lie within a quarter ulp of the larger, so both give the larger. Zeros, infinities and
    // overflow follow the same rules in both; a sum that is not finite is dropped (below), so
    // which NaN it would carry does not matter.
    if (rateChanges == 0) {
      // Each step rounds the same increasing function of the phase before it, so the phases run
      // one way and the highest is at an end.
      after = phase;
      if (m == kBlock && evenPhases.takeSixteen(after, clock.increment, p)) {
        p[kBlock] = after;
        highest = after - evenPhases.step();  // p[kBlock - 1], exactly
      } else {
        steadySteps(p, m, clock.increment);
        after = p[m];
        highest = p[0] > p[m - 1] ? p[0] : p[m - 1];
      }
      if constexpr (std::is_same<Advance, FixedAdvance>::value) {
        if (!(m == kBlock && evenPositions.takeSixteen(position, advance.ratio, positions + k)))
          advancePositions(positions, k, m, position, advance);
      } else {
        advancePositions(positions, k, m, position, advance);
      }
    } else {
      clock.rateMoved = true;
      simd_->clockIncrements(rateNumerator_, rates + k, m, maxIncrement_, steps);
      if (rateChanges != (1u << m) - 1) {  // a sample that is no change keeps the increment before it
        float step = clock.increment;
        for (int j = 0; j < m; ++j) {
          if (rateChanges >> j & 1) step = steps[j];
          steps[j] = step;
        }
      }
      highest = p[0];
      for (int j = 0; j < m; ++j) {
        p[j + 1] = p[j] + steps[j];
        highest = p[j + 1] > highest ? p[j + 1] : highest;
        if constexpr (!std::is_same<Advance, NoPositions>::value) {
          positions[k + j] = position;
          position = advance(position, k + j);
        }
      }
      after = p[m];
    }

    // A clock that became infinite or not a number could never start a grain again, so such a
    // step leaves it where it is. Such a value stays one under every later step, so the last
    // step shows whether any was.
    int drop = m;
    if (!std::isfinite(after)) {
      drop = 0;
      while (std::isfinite(p[drop + 1])) ++drop;
    }
    // A sample's start check comes before its step.
    int start = m;
    if (drop < m || highest >= clock.threshold) {
      for (int j = clock.startChecked ? 1 : 0, checked = std::min(drop + 1, m); j < checked; ++j) {
        if (p[j] >= clock.threshold) {
          start = j;
          break;
        }
      }
    }
    clock.startChecked = false;
    if (start < m) {
      if (start > 0 && rateChanges != 0) clock.increment = steps[start - 1];
      clock.phase = p[start];
      clock.position = positions[k + start];
      return k + start;
    }
    if (drop < m) {
      if (rateChanges != 0) clock.increment = steps[drop];
      phase = p[drop];
      k += drop + 1;
      if (drop + 1 < m) position = positions[k];
      continue;
    }
    if (rateChanges != 0) clock.increment = steps[m - 1];
    phase = after;
    k += m;
  }
  positions[n] = position;
  clock.phase = phase;
  clock.position = position;
  return n;
}

// Stretch samples begin to end - 1 belong to the current grain: the latency it reports, and
// while it lasts its samples and read positions; silence after it.
template <bool kVariable>
void GrainEngine::finishRun(const Stretch& stretch, int begin, int end) {
  std::fill(stretch.s.latency + begin, stretch.s.latency + end, latencyValue_);
  Grain& voice = *grain_;
  const int32_t left = voice.samplesLeft;
  const int last = left <= 0 ? begin : left < end - begin ? begin + left : end;
  std::fill(stretch.s.output + last, stretch.s.output + end, 0.0f);
  if (last == begin) return;
  voice.samplesLeft = left - (last - begin);

  // A position that is infinite or not a number stays one under every later add, so a fixed
  // ratio's positions are all finite if the last is; they each round the same increasing
  // function of the one before, so they run one way and lie between the first and the last.
  const double* const positions = stretch.positions;
  const double start = kVariable ? voice.readPosition : positions[begin];
  const double offset = voice.pitchOffset;
  double lowStep, highStep;
  bool finite, plain;
  if (kVariable) {
    finite = control_following::finiteBounds(stretch.ratios + begin, last - begin, lowStep, highStep) &&
             std::isfinite(start) && std::isfinite(offset);
    plain =
        finite && plainSteps(stretch.ring, begin, last - begin, start, lowStep + offset, highStep + offset);
  } else {
    const double final = positions[last - 1];
    finite = std::isfinite(final);
    plain = finite && plainRun(stretch.ring, begin, std::min(start, final), std::max(start, final));
  }
  const GrainRun run{stretch.phases,
                     stretch.positions,
                     stretch.s.output,
                     begin,
                     last,
                     kVariable ? stretch.ratios : nullptr,
                     start,
                     offset,
                     phaseOffset_,
                     envelopeStep_,
                     EnvelopeTables::table(voice.envelopeType),
                     EnvelopeTables::segments(voice.envelopeType),
                     finite,
                     plain};
  voice.readPosition = simd_->renderRun(run, stretch.ring);
}
