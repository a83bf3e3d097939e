// The grain's sample renderers, on every vector path this processor runs, against the
// one-sample routine on random runs: fixed and followed ratios, every envelope, rings from 2
// slots up, reads that wrap, reads of slots recorded later in the stretch, hostile samples and
// positions. And which runs count as plain.
#include "grain_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../common/cpu_features.h"
#include "common/float_bits.h"
#include "control_following.h"
#include "envelope_tables.h"

namespace {

using Random = std::mt19937;

// Besides NaN of both signs and the infinities, these include a subnormal (1e-42) and a value near
// the float maximum, whose difference from a neighbour can overflow. The index range 0 to 6 must
// match the number of values.
float hostile(Random& random) {
  static const float kValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                  -std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  -0.0f,
                                  1e-42f,
                                  3e38f};
  return kValues[std::uniform_int_distribution<int>(0, 6)(random)];
}

double uniform(Random& random, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(random);
}

// The run and the snapshot hold raw pointers into the vectors of the same scene. A copied scene
// therefore still points at the original's data until its pointers are set again, and resizing a
// vector after the run is built would leave them dangling.
struct Scene {
  std::vector<float> ring, overwritten, phases, output;
  std::vector<double> positions, ratios;
  RingSnapshot snapshot;
  GrainRun run;
};

// A random stretch and run, with plain and finite set as the engine sets them.
void makeScene(Random& random, Scene& s) {
  // Sizes are powers of two, since a slot is found by ANDing with size - 1.
  const int sizes[] = {2, 8, 64, 1024, 4096};
  const int size = sizes[std::uniform_int_distribution<int>(0, 4)(random)];
  const int32_t mask = size - 1;
  s.ring.resize(static_cast<size_t>(size));
  for (float& x : s.ring)
    x = std::uniform_int_distribution<int>(0, 40)(random) == 0 ? hostile(random)
                                                               : static_cast<float>(uniform(random, -1, 1));
  // The stretch is never longer than the ring, so it records no slot twice.
  const int length = std::uniform_int_distribution<int>(1, std::min(size, 128))(random);
  s.overwritten.resize(static_cast<size_t>(length));
  for (float& x : s.overwritten) x = static_cast<float>(uniform(random, -2, 2));
  s.snapshot = RingSnapshot{s.ring.data(), mask, std::uniform_int_distribution<int32_t>(0, mask)(random),
                            length, s.overwritten.data()};

  const int n = length;
  const int begin = std::uniform_int_distribution<int>(0, n - 1)(random);
  // The end may equal the begin, so empty runs are among the trials.
  const int end = std::uniform_int_distribution<int>(begin, n)(random);
  s.phases.assign(static_cast<size_t>(n), 0.0f);
  const double phaseStep = uniform(random, -5, 60);
  double phase = uniform(random, -100, 44100);
  for (float& x : s.phases) {
    x = std::uniform_int_distribution<int>(0, 60)(random) == 0 ? hostile(random) : static_cast<float>(phase);
    phase += phaseStep;
  }
  s.output.assign(static_cast<size_t>(n), 9.0f);
  // One more position than samples is needed: the position after the run is stored at index end,
  // which can be n.
  s.positions.assign(static_cast<size_t>(n) + 1, 0.0);
  s.ratios.assign(static_cast<size_t>(n), 0.0);

  const bool variable = std::uniform_int_distribution<int>(0, 1)(random) == 1;
  // Kinds 0 to 5 each open the way to one irregularity: a start beyond 32 bits, a NaN start, a NaN
  // ratio, a NaN offset, NaNs among followed ratios, and positions that jump about. Kinds 6 to 9
  // add none of these, which leaves enough regular runs to reach the plain lanes.
  const int kind = std::uniform_int_distribution<int>(0, 9)(random);
  double start = std::floor(uniform(random, 0, size));  // where grains start: a slot
  if (kind == 0) start = uniform(random, -3e9, 3e9);    // beyond 32 bits
  if (kind == 1) start = std::numeric_limits<double>::quiet_NaN();
  const double ratio =
      kind == 2 ? std::numeric_limits<double>::quiet_NaN() : std::exp2(uniform(random, -5, 5));
  const double offsets[] = {0.0, -0.0, uniform(random, -0.3, 0.3), uniform(random, -3, 3),
                            std::numeric_limits<double>::quiet_NaN()};
  const double offset = offsets[std::uniform_int_distribution<int>(0, kind == 3 ? 4 : 3)(random)];
  bool finite, plain;
  if (variable) {
    for (double& r : s.ratios)
      r = kind == 4 && std::uniform_int_distribution<int>(0, 20)(random) == 0
              ? std::numeric_limits<double>::quiet_NaN()
              : std::exp2(uniform(random, -5, 5));
    double lowStep = 0.0, highStep = 0.0;
    // The test for an empty run comes first, so the bounds are only taken over at least one ratio.
    // An empty run that follows ratios counts as not finite.
    finite = end > begin &&
             control_following::finiteBounds(s.ratios.data() + begin, end - begin, lowStep, highStep) &&
             std::isfinite(start) && std::isfinite(offset);
    // Positions of a run that follows ratios are not known before it is rendered, so the decision
    // rests on the start and on the smallest and largest step, each a ratio bound plus the offset.
    plain = finite && plainSteps(s.snapshot, begin, end - begin, start, lowStep + offset, highStep + offset);
  } else {
    // Positions as the clock pass gives them, here without its monotonic order now and then.
    double p = start;
    // The loop includes end, because a fixed run returns the position stored there as its result.
    for (int k = begin; k <= end; ++k) {
      s.positions[static_cast<size_t>(k)] = p;
      p = Grain::fixedStep(p, ratio, offset);
      if (kind == 5) p += uniform(random, -20, 20);
    }
    finite = true;
    double low = s.positions[static_cast<size_t>(begin)], high = low;
    // Only positions that a sample is read from count here; the one at end is left out. fmin and
    // fmax pass over a NaN, so the bounds alone would hide it and the separate finite flag is
    // needed.
    for (int k = begin; k < end; ++k) {
      const double x = s.positions[static_cast<size_t>(k)];
      finite = finite && std::isfinite(x);
      low = std::fmin(low, x);
      high = std::fmax(high, x);
    }
    plain = finite && end > begin && plainRun(s.snapshot, begin, low, high);
  }
  const float steps[] = {
      static_cast<float>(uniform(random, 0, 0.2)), static_cast<float>(uniform(random, -0.2, 0.2)),
      static_cast<float>(uniform(random, 0, 1e7)), std::numeric_limits<float>::quiet_NaN()};
  const float phaseOffsets[] = {0.0f, -0.0f, static_cast<float>(uniform(random, -2000, 2000))};
  const int envelopeType = std::uniform_int_distribution<int>(0, 7)(random);
  // A null ratios pointer is what marks a run of fixed ratio. Such a run brings its positions
  // ready made, while one that follows ratios has them written during rendering.
  s.run = GrainRun{s.phases.data(),
                   s.positions.data(),
                   s.output.data(),
                   begin,
                   end,
                   variable ? s.ratios.data() : nullptr,
                   start,
                   offset,
                   phaseOffsets[std::uniform_int_distribution<int>(0, 2)(random)],
                   steps[std::uniform_int_distribution<int>(0, 3)(random)],
                   EnvelopeTables::table(envelopeType),
                   EnvelopeTables::segments(envelopeType),
                   finite,
                   plain};
}

// The run one sample at a time: the positions from Grain's steps, each sample from runSample.
double renderPlainly(Scene& s) {
  GrainRun& run = s.run;
  if (run.ratios != nullptr) {
    // Each position is stored before the step, so sample k is read where the grain stood before
    // ratio k moved it. All positions are in place before the first runSample call.
    double p = run.start;
    for (int k = run.begin; k < run.end; ++k) {
      run.positions[k] = p;
      p = Grain::variableStep(p, run.offset, run.ratios[k]);
    }
    run.positions[run.end] = p;
  }
  for (int k = run.begin; k < run.end; ++k) run.output[k] = runSample(run, s.snapshot, k);
  return run.positions[run.end];
}

struct Level {
  const char* name;
  simd::Level level;
  RunRenderer render;
};

const Level kLevels[] = {{"SSE2", simd::Level::Sse2, renderRunSse2},
                         {"AVX2", simd::Level::Avx2, renderRunAvx2}};

class GrainRunRenderer : public ::testing::TestWithParam<Level> {
 protected:
  void SetUp() override {
    // Calling the AVX2 renderer on a processor without those instructions would crash the test
    // program, so the case is skipped instead.
    if (GetParam().level == simd::Level::Avx2 && simd::detectLevel() != simd::Level::Avx2)
      GTEST_SKIP() << "this processor has no AVX2";
    ASSERT_TRUE(EnvelopeTables::acquire());
  }
  void TearDown() override { EnvelopeTables::release(); }
};

TEST_P(GrainRunRenderer, EverySampleAndPositionIsTheOneSampleRoutinesBitForBit) {
  // The seed is fixed, so a trial number in a failure message leads back to the same scene on the
  // next run.
  Random random(29);
  int plainRuns = 0;
  for (int trial = 0; trial < 30000; ++trial) {
    Scene fast;
    makeScene(random, fast);
    Scene plain = fast;
    // The copy still points into the first scene. Without these assignments both renderers would
    // write to the same arrays, and the comparison would pass whatever they did.
    plain.run.phases = plain.phases.data();
    plain.run.positions = plain.positions.data();
    plain.run.output = plain.output.data();
    plain.run.ratios = fast.run.ratios != nullptr ? plain.ratios.data() : nullptr;
    plain.snapshot.ring = plain.ring.data();
    plain.snapshot.overwritten = plain.overwritten.data();
    const double expected = renderPlainly(plain);
    const double got = GetParam().render(fast.run, fast.snapshot);
    plainRuns += fast.run.plain;
    // Values are compared by their bits because NaN never equals itself, while 0.0 and -0.0
    // compare equal although they differ. NaN payloads have to match as well.
    ASSERT_EQ(bitsOf(got), bitsOf(expected)) << "position after the run, trial " << trial;
    // The loop covers the whole stretch and not just the run, so a vector path that writes before
    // begin or past end is caught by the 9.0 it replaced.
    for (size_t k = 0; k < fast.output.size(); ++k) {
      ASSERT_EQ(bitsOf(fast.output[k]), bitsOf(plain.output[k]))
          << "trial " << trial << ", sample " << k << " of " << fast.run.begin << " to " << fast.run.end
          << (fast.run.plain ? ", plain" : "") << ": " << fast.output[k] << " vs " << plain.output[k];
      ASSERT_EQ(bitsOf(fast.positions[k]), bitsOf(plain.positions[k]))
          << "trial " << trial << ", position " << k;
    }
  }
  // At least a tenth of the trials must be plain. Otherwise a change to makeScene could quietly
  // leave the fast path without any test.
  EXPECT_GT(plainRuns, 3000) << "the plain lanes went untested";
}

INSTANTIATE_TEST_SUITE_P(Paths, GrainRunRenderer, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<Level>& instance) {
                           // The name ends up in the test's full name, where GoogleTest accepts
                           // only letters, digits and underscores.
                           return std::string(instance.param.name);
                         });

struct PlainCase {
  const char* what;
  int32_t mask, firstSlot, length;
  int begin;
  double low, high;
  bool plain;
};

// Each read takes a slot and its upper neighbour. Position 10.5 needs slots 10 and 11, and 11 is
// recorded after sample 0, so the run is not plain; position 14.5 needs 14 and 15 and still is.
// Position 15.0 would need slot 16, which only wrapping turns into slot 0. For the same reason
// -0.5 fails, as it falls in slot 15.
TEST(GrainRunPlain, ARunIsPlainWhenItsReadsStayClearOfTheLastSlotAndOfSlotsRecordedLater) {
  // Stretch recording into slots 10 to 13 of a 16-slot ring; a run from stretch sample 0 must
  // not read slots 11 to 13, recorded after it.
  const PlainCase cases[] = {
      {"well behind the recording", 15, 10, 4, 0, 2.0, 8.5, true},
      {"reads slot 10, recorded at the run's first sample", 15, 10, 4, 0, 9.0, 9.5, true},
      {"the neighbour of slot 10 is recorded later", 15, 10, 4, 0, 10.0, 10.5, false},
      {"into the slots recorded later", 15, 10, 4, 0, 5.0, 12.0, false},
      {"from sample 2 only slot 13 is recorded later", 15, 10, 4, 2, 11.0, 11.9, true},
      {"reaches the last slot", 15, 0, 1, 0, 13.0, 14.5, true},
      {"would read past the last slot", 15, 0, 1, 0, 13.0, 15.0, false},
      {"below zero the slots count down from the top", 15, 0, 1, 0, -3.5, -2.0, true},
      {"just below zero the last slot is read", 15, 0, 1, 0, -1.5, -0.5, false},
      {"a whole ring's worth apart", 15, 0, 1, 0, 16.0, 18.0, true},
      {"beyond 32 bits", 15, 0, 1, 0, 1.0, 3e9, false},
      {"below -2^31", 15, 0, 1, 0, -3e9, 1.0, false},
      {"not a number", 15, 0, 1, 0, 1.0, std::numeric_limits<double>::quiet_NaN(), false},
      {"recording wraps: slots 15, 0, 1 later", 15, 14, 4, 0, 2.0, 7.0, true},
      {"recording wraps: reads slot 0", 15, 14, 4, 0, 0.0, 0.5, false},
  };
  for (const PlainCase& c : cases) {
    // Both data pointers are null, so the decision has to come from the mask, the recorded slots
    // and the bounds alone.
    const RingSnapshot ring{nullptr, c.mask, c.firstSlot, c.length, nullptr};
    EXPECT_EQ(plainRun(ring, c.begin, c.low, c.high), c.plain) << c.what;
  }
}

}  // namespace
