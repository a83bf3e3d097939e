// The phase accumulator's steps for a block: each phase advanced from the one before and rounded
// once, as the sample-by-sample loop does, with the wrap test kept off the steps that cannot wrap.
#pragma once

#include "common/numeric.h"
#include "waveform_render.h"

namespace waveform_render {

constexpr float kTwoPi = 6.2831855f;  // 2π as a float

// One phase step: the sum of phase and increment, less one period where that sum (exact in
// double) reaches the threshold, rounded once to float. Without the wrap the float sum is that
// rounding itself: the double sum of two floats is exact unless their exponents lie more than
// 28 apart, and then the smaller is below a 32nd of the larger's spacing, so both roundings
// give the larger. Only a float add then stands between one phase and the next.
__attribute__((always_inline)) inline float advance(Phase& p) {
  const double sum = static_cast<double>(p.phase) + p.increment;
  if (__builtin_expect(sum >= p.wrapThreshold, 0))
    p.phase = static_cast<float>(sum - kTwoPi);
  else
    p.phase = p.phase + p.increment;
  return p.phase;
}

__attribute__((always_inline)) inline void advanceEach(Phase& p, float* phase, int count) {
  for (int i = 0; i < count; ++i) phase[i] = advance(p);
}

// The phases of a call, a few at a time, each what advance() gives.
//
// Between wraps a step is the float add alone, so the phases go in runs of float adds, each as
// long as the distance to the threshold allows, and a full step after each run, where the wrap
// falls due. That a run holds no wrap follows from these bounds, for an increment in [0, 2], a
// threshold in [2π - 1, 2π] and a first phase in [-1, 2π] (2π here being kTwoPi):
//  - every phase of the call stays in [-1, 2π]: a step without the wrap neither lowers the phase
//    nor passes the threshold, and one with it lands in [-1, 2] (its sum in [2π - 1, 2π + 2]);
//  - so no phase reaches 8, a float add moves it by at most inc + 2^-22 (half the float spacing
//    below 8), and after k adds it is at most p + k·(inc + 2^-22);
//  - the k-th add does not wrap if p + (k - 1)·(inc + 2^-22) + inc is below the threshold: the
//    exact sum is then below it, and so is the double sum, which is exact or else within a 32nd
//    of a float spacing of the larger term, itself a spacing or more below the threshold. That
//    holds for k - 1 < (threshold - inc - p) / (inc + 2^-22) = room;
//  - room as computed errs by less than 1/2: its numerator (below 8, and at least 2^-22 where
//    room ≥ 1) by 2^-49 at most, the rest by three roundings, and room is below 2^25. So a run
//    of floor(room) adds keeps k - 1 below the exact room.
// Outside those bounds, and where the increment exceeds kLongestRunIncrement, every step is a
// full step.
class PhaseRuns {
 public:
  // Above this the runs are a few steps long and cost more than they save.
  static constexpr float kLongestRunIncrement = 1.0f;

  explicit PhaseRuns(Phase start)
      : p_(start),
        inRange_(start.increment >= 0.0f && start.increment <= 2.0f && start.wrapThreshold >= kTwoPi - 1.0f &&
                 start.wrapThreshold <= kTwoPi && start.phase >= -1.0f && start.phase <= kTwoPi),
        inRuns_(inRange_ && start.increment <= kLongestRunIncrement),
        stepsPerRadian_(1.0 / (static_cast<double>(start.increment) + 0x1p-22)),
        lastPhaseBeforeRoom_(static_cast<double>(start.wrapThreshold) - start.increment),
        runLeft_(inRuns_ ? room() : 0) {}

  // Writes the next count phases into phase[].
  __attribute__((always_inline)) void next(float* phase, int count) {
    if (!inRuns_) {
      advanceEach(p_, phase, count);
      return;
    }
    for (int i = 0; i < count; ++i) {
      if (__builtin_expect(runLeft_ > 0, 1)) {
        p_.phase = p_.phase + p_.increment;
        --runLeft_;
      } else {
        advance(p_);
        runLeft_ = room();
      }
      phase[i] = p_.phase;
    }
  }

  // next(phase, 8), with the adds alone where the run has eight left.
  __attribute__((always_inline)) void nextEight(float* phase) {
    if (runLeft_ < 8) {
      next(phase, 8);
      return;
    }
    float x = p_.phase;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      x = x + p_.increment;
      phase[i] = x;
    }
    p_.phase = x;
    runLeft_ -= 8;
  }

  float phase() const { return p_.phase; }

  // Whether every phase of the call lies in [-1, 2π], as the first bound above shows.
  bool phasesInOnePeriod() const { return inRange_; }

 private:
  int room() const {
    const double room = (lastPhaseBeforeRoom_ - p_.phase) * stepsPerRadian_;
    return room >= 1.0 ? truncateToInt(room) : 0;
  }

  Phase p_;
  bool inRange_;
  bool inRuns_;  // in range, and the runs long enough to pay
  double stepsPerRadian_;
  double lastPhaseBeforeRoom_;
  int runLeft_;  // adds before the next full step
};

}  // namespace waveform_render
