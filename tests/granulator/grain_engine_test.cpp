// The grain engine, tested directly: record-buffer sizing, the pitch table, the state of the
// first grain, and what failed allocations leave.
#include "grain_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "envelope_tables.h"
#include "failing_allocation.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Block streams at the module's defaults: Pitch 5 V, both times 20 ms, no variation.
struct Streams {
  // Latency starts at -1 and output at 9 so that a test can tell samples the engine wrote from
  // samples it left alone. Neither is a value that the renders here are expected to produce.
  explicit Streams(int n)
      : input(n, 0.0f),
        pitch(n, 0.5f),
        grainSize(n, 2.0f),
        grainRate(n, 2.0f),
        pitchVar(n, 0.0f),
        grainSizeVar(n, 0.0f),
        grainRateVar(n, 0.0f),
        phaseShift(n, 0.0f),
        latency(n, -1.0f),
        output(n, 9.0f) {}
  // The pointers are passed by position and are all plain float data, so swapping two of them
  // would still compile. Keep their order in step with GrainStreams. They point into this object's
  // vectors, so the Streams must outlive the render call.
  GrainStreams view() {
    return GrainStreams{input.data(),    pitch.data(),        grainSize.data(),    grainRate.data(),
                        pitchVar.data(), grainSizeVar.data(), grainRateVar.data(), phaseShift.data(),
                        latency.data(),  output.data()};
  }
  std::vector<float> input, pitch, grainSize, grainRate, pitchVar, grainSizeVar, grainRateVar, phaseShift,
      latency, output;
};

const GrainSettings kFixed{true, false, 1, 0};

// The order of these calls is also the order of the allocations, which the failure tests count on:
// FailNth(0) hits the record buffer, 1 the grain, 2 the envelope tables and 3 the pitch table.
// Reordering the calls would make those cases fail a different allocation from the one they name.
void prepareAll(GrainEngine& engine, float rate = 44100.0f) {
  engine.resizeRecordBuffer(rate, 500.0f);
  engine.createGrain();
  engine.prepare(rate);
  engine.fillPitchTable();
}

struct SizeCase {
  float rate;
  float ms;
  int size;
};

TEST(GrainEngineBuffer, SizeIsThePowerOfTwoAboveTheSampleCountCappedAtTenSeconds) {
  // At 44100 Hz, 500 ms is 22050 samples, so the ring has 32768 slots. The power is strictly above
  // the count: exactly 32768 samples give 65536, and 0.05 ms, two whole samples, gives 4. Ten
  // seconds is 441000 samples, hence 524288 for anything longer at that rate. Zero, negative and
  // NaN inputs end at the smallest ring, 2.
  const SizeCase cases[] = {
      {44100, 0, 2},
      {44100, 500, 32768},
      {48000, 500, 32768},
      {44100, 20000, 524288},
      {44100, 743.04f, 65536} /* 32768 samples */,
      {44100, 0.02f, 2},
      {44100, 0.03f, 2},
      {44100, 0.05f, 4},
      {44100, -100, 2},
      {44100, kNaN, 2},
      {44100, 1e30f, 524288},
      {96000, 20000, 1048576},
      {0, 500, 2},
      {-44100, 500, 2},
      {kNaN, 500, 2},
      {1e9f, 1e9f, GrainEngine::kLargestRing},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.ms) + " ms");
    GrainEngine engine;
    failing_allocation::FailNth noRing(0);  // only the size matters here
    engine.resizeRecordBuffer(c.rate, c.ms);
    // The size is expected even though the ring's allocation has just failed, so bufferSize()
    // alone does not show that a ring exists.
    EXPECT_EQ(engine.bufferSize(), c.size);
  }
}

TEST(GrainEngineBuffer, ResizingClearsTheRingMasksTheWriteIndexAndMovesTheGrain) {
  GrainEngine engine;
  prepareAll(engine);
  Streams s(5000);
  for (int i = 0; i < 5000; ++i) s.input[i] = 0.25f;
  RandomGenerator random;
  engine.render(s.view(), 5000, kFixed, random);
  EXPECT_EQ(engine.writeIndex(), 5000);

  const float* before = engine.recordBuffer();
  engine.resizeRecordBuffer(44100.0f, 500.0f);  // the same size: kept, but cleared
  EXPECT_EQ(engine.recordBuffer(), before);
  for (int i = 0; i < engine.bufferSize(); ++i) ASSERT_EQ(engine.recordBuffer()[i], 0.0f) << i;

  // The smaller ring makes the old write index of 5000 too large. Masked with 4095 it becomes 904,
  // which is inside the 4096 slots.
  engine.resizeRecordBuffer(44100.0f, 50.0f);  // 2205 samples: 4096 floats
  EXPECT_EQ(engine.bufferSize(), 4096);
  EXPECT_EQ(engine.writeIndex(), 5000 & 4095);
  // The grain keeps its own buffer pointer and mask. Both have to follow a resize, or it would go
  // on reading through the old ring with the old wrap.
  EXPECT_EQ(engine.grain()->buffer, engine.recordBuffer());
  EXPECT_EQ(engine.grain()->mask, 4095);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(engine.recordBuffer()[i], 0.0f) << i;
}

// The table has 64 entries to the octave, with entry 320 as ratio 1. Whole octaves are powers of
// two and are compared exactly, the rest within a relative tolerance. Entry 641 lies one step past
// ten volts and serves as the upper neighbour when entry 640 is interpolated.
TEST(GrainEnginePitch, TheTableHoldsTwoToTheVoltsMinusFive) {
  GrainEngine engine;
  engine.fillPitchTable();
  const double* p = engine.pitchTable();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 1.0 / 32);
  EXPECT_EQ(p[320], 1.0);
  EXPECT_EQ(p[640], 32.0);
  EXPECT_NEAR(p[641], 32.34846, 1e-5);
  for (int j = 0; j < GrainEngine::kPitchTableSize; ++j)
    ASSERT_NEAR(p[j], std::exp2((j - 320) / 64.0), p[j] * 1e-15) << j;
}

struct RatioCase {
  float pitch;
  double expected;
};

TEST(GrainEnginePitch, PitchSamplesInterpolateTheTable) {
  const double up = std::pow(2.0, 1.0 / 64.0);
  // The product is taken in double from the float 0.6f, just as the expected fraction needs it.
  // Entry 384 is one octave above entry 320, so the ratio starts from 2.0.
  const double x6 = 0.6f * 640.0;  // a hair above 384
  // This is about 646.4. The expected value uses entries 640 and 641, the last pair, but keeps the
  // fraction of about 0.4 from the unclamped position.
  const double x11 = 1.01f * 640.0;
  // This is about -64.064. Truncation goes towards zero, so the fraction is about -0.064 and the
  // expected ratio lies slightly below the first entry, 1/32.
  const double xLow = -0.1001f * 640.0;
  const RatioCase cases[] = {
      {0.5f, 1.0},
      {0.6f, 2.0 + (2.0 * up - 2.0) * (x6 - 384)},
      {0.40625f, std::exp2(260 / 64.0 - 5)},
      {0.00390625f, (std::exp2(2 / 64.0 - 5) + std::exp2(3 / 64.0 - 5)) / 2},
      {1.01f, 32.0 + (32.0 * up - 32.0) * (x11 - 646)},
      {1e10f, 32.0},
      {-0.1001f, 1.0 / 32 + (up / 32 - 1.0 / 32) * (xLow - std::trunc(xLow))},
      {-1e10f, 1.0 / 32},
  };
  for (const RatioCase& c : cases) {
    SCOPED_TRACE(c.pitch);
    GrainEngine engine;
    prepareAll(engine);
    Streams s(1);
    s.pitch[0] = c.pitch;
    RandomGenerator random;
    engine.render(s.view(), 1, kFixed, random);
    EXPECT_NEAR(engine.pitchRatio(), c.expected, 1e-12);
  }
  GrainEngine engine;
  prepareAll(engine);
  Streams s(2);
  // NaN is passed through to the ratio, and a later ordinary sample must bring the ratio back to
  // 1.0, so a NaN does not stick.
  s.pitch[0] = kNaN;
  RandomGenerator random;
  engine.render(s.view(), 1, kFixed, random);
  EXPECT_TRUE(std::isnan(engine.pitchRatio()));
  engine.render(s.view(), 1, kFixed, random);  // NaN always counts as a change
  s.pitch[0] = 0.5f;
  engine.render(s.view(), 1, kFixed, random);
  EXPECT_EQ(engine.pitchRatio(), 1.0);
}

// Streams hold a tenth of the voltage, so 5.0 here would be far above the table and give 32 if it
// were converted. A ratio of 1.0 shows that the sample was compared with the start value and
// skipped.
TEST(GrainEnginePitch, AFirstPitchSampleOfFiveEqualsTheStartValueAndChangesNothing) {
  GrainEngine engine;
  prepareAll(engine);
  Streams s(1);
  s.pitch[0] = 5.0f;
  RandomGenerator random;
  engine.render(s.view(), 1, kFixed, random);
  EXPECT_EQ(engine.pitchRatio(), 1.0);
}

TEST(GrainEngineClock, TheFirstSampleStartsTheDefaultGrain) {
  GrainEngine engine;
  prepareAll(engine);
  Streams s(1);
  RandomGenerator random;
  engine.render(s.view(), 1, kFixed, random);
  const Grain* g = engine.grain();
  EXPECT_EQ(g->samplesLeft, 881) << "882 samples, one rendered";
  // (1 - 882) AND 32767 is -881 + 32768 = 31887, so the grain starts 881 slots behind the first
  // recorded one. The one rendered sample then moved it on by its ratio of 1.
  EXPECT_EQ(g->readPosition, 31887.0 + 1.0) << "started at (1 - 882) AND 32767";
  EXPECT_EQ(g->pitchRatio, 1.0);
  EXPECT_NEAR(engine.latencyValue(), 2.0f, 1e-6f);
  EXPECT_EQ(s.latency[0], engine.latencyValue());
}

struct FailureCase {
  const char* what;
  int failingAllocation;  // in order: record buffer, grain, envelope tables, pitch table
  bool holdsTables;
};

TEST(GrainEngineFailure, AFailedAllocationLeavesSilenceAndACleanDestruction) {
  const FailureCase cases[] = {
      {"record buffer", 0, true},
      {"grain", 1, false},
      {"envelope tables", 2, true},
      {"pitch table", 3, true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(EnvelopeTables::users(), 0);
    {
      GrainEngine engine;
      {
        failing_allocation::FailNth fail(c.failingAllocation);
        prepareAll(engine);
        // When the grain cannot be allocated, the envelope tables are not attempted, so only three
        // allocations are seen instead of four.
        EXPECT_EQ(fail.allocationsSeen(), c.failingAllocation == 1 ? 3 : 4);
      }
      EXPECT_FALSE(engine.ready());
      EXPECT_EQ(EnvelopeTables::users(), c.holdsTables ? 1 : 0) << "the count is taken only with a grain";
      // The output starts at 9, so the zeros below prove that an engine that is not ready still
      // writes silence. The latency keeps its -1.
      Streams s(64);
      RandomGenerator random;
      engine.render(s.view(), 64, kFixed, random);
      for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(s.output[i], 0.0f);
        ASSERT_EQ(s.latency[i], -1.0f);
      }
    }
    EXPECT_EQ(EnvelopeTables::users(), 0);
  }
}

TEST(GrainEngineFailure, ALaterResizeGetsTheRecordBufferBack) {
  GrainEngine engine;
  {
    failing_allocation::FailNth fail(0);
    prepareAll(engine);
  }
  EXPECT_EQ(engine.recordBuffer(), nullptr);
  engine.resizeRecordBuffer(44100.0f, 500.0f);
  ASSERT_TRUE(engine.ready());
  EXPECT_EQ(engine.grain()->buffer, engine.recordBuffer());
  Streams s(1000);
  for (int i = 0; i < 1000; ++i) s.input[i] = 1.0f;
  RandomGenerator random;
  engine.render(s.view(), 1000, kFixed, random);
  // The first grain starts 881 slots behind the recording, so at sample 881 it reaches slot 0, the
  // first input of 1.0.
  EXPECT_EQ(s.output[881], 1.0f);
}

TEST(GrainEngineRender, NoSamplesWritesNothing) {
  GrainEngine engine;
  prepareAll(engine);
  Streams s(4);
  RandomGenerator random;
  engine.render(s.view(), 0, kFixed, random);
  engine.render(s.view(), -3, kFixed, random);
  EXPECT_EQ(s.output[0], 9.0f);
  EXPECT_EQ(engine.writeIndex(), 0);
}

}  // namespace
