// The rescaler through the host: descriptor, pins, the range mapping, statuses and sleep.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "reference/rescaler_reference.h"
#include "rescaler/rescaler_pins.h"
#include "support/module_fixture.h"
#include "support/random_signals.h"

namespace testing_support {
namespace {

using namespace rescaler_pins;

// Drives the rescaler module through a host instance and checks its samples, status reports and
// sleep requests. A test opens an instance, sets range ends and input, sends statuses, renders
// through renderBlock, process or the raw record, and then reads the output buffer and the host's
// log. Where setup has logged something, clearLog comes before the step under test. Range ends are
// in volts and samples in tenths of that, so 5 V is the sample 0.5; with the default ranges an
// input x comes out as x + 0.5.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class Rescaler : public ModuleTest {
 protected:
  Rescaler() : ModuleTest(modulePath("rescaler")) {}
};

// inputs and outputs need equal lengths: the first sets the block size, the second drives the
// checks.
struct MappingCase {
  const char* what;
  float inLow, inHigh, outLow, outHigh;
  std::vector<float> inputs, outputs;
};

// In the first row the scale is 10 / 10 = 1, so 0.25 gives (0.25 + 0.5) * 1 + 0 = 0.75. In the
// reversed row it is 10 / -10 = -1, so -0.5 gives (-0.5 - 0.5) * -1 = 1.
TEST_F(Rescaler, MapsTheInputRangeOntoTheOutputRange) {
  const MappingCase cases[] = {
      {"defaults", -5, 5, 0, 10, {-0.5f, 0.0f, 0.25f, 0.5f}, {0.0f, 0.5f, 0.75f, 1.0f}},
      {"0..10 onto -5..5", 0, 10, -5, 5, {0.0f, 0.5f, 1.0f}, {-0.5f, 0.0f, 0.5f}},
      {"reversed input range inverts", 5, -5, 0, 10, {0.5f, -0.5f, 0.0f}, {0.0f, 1.0f, 0.5f}},
      {"empty input range gives Out Low", 3, 3, 0, 10, {-1.0f, 0.3f, 7.0f}, {0.0f, 0.0f, 0.0f}},
      {"empty input range, Out Low 2 V", 3, 3, 2, 10, {-1.0f, 0.3f}, {0.2f, 0.2f}},
      {"undefined input range gives Out Low", 3, kNaN, 0, 10, {0.4f}, {0.0f}},
      // The width 3e7 - 1 is held as the float 3e7, the output width is not: scale 0.99999994f.
      {"only the input width is rounded before dividing", 1, 3e7f, 1, 3e7f, {1000.0f}, {999.99994f}},
      {"range starts scale by the float 0.1 (Out Low)", 3.3f, 3.3f, 3.3f, 10, {0.0f}, {3.3f * 0.1f}},
      {"range starts scale by the float 0.1 (In Low)", 1.1f, 2.1f, 0, 10, {1.1f * 0.1f}, {0.0f}},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new instance per row keeps range ends from leaking into the next, and a block as long as
    // the inputs lets one renderBlock cover them all.
    auto instance = open(static_cast<int>(c.inputs.size()));
    ASSERT_TRUE(instance);
    instance->setValue(kInLow, c.inLow);
    instance->setValue(kInHigh, c.inHigh);
    instance->setValue(kOutLow, c.outLow);
    instance->setValue(kOutHigh, c.outHigh);
    std::memcpy(instance->buffer(kInput), c.inputs.data(), c.inputs.size() * sizeof(float));
    ASSERT_TRUE(instance->renderBlock());
    // EXPECT_EQ allows no tolerance on floats. The rounding rows need that, as 999.99994 and 1000
    // would pass for equal under a loose comparison.
    for (size_t i = 0; i < c.outputs.size(); ++i) EXPECT_EQ(instance->buffer(kOutput)[i], c.outputs[i]) << i;
  }
}

TEST_F(Rescaler, ComputesEachSampleInDoublePrecisionAndRoundsItOnce) {
  constexpr int kBlock = 256;
  auto instance = open(kBlock);
  ASSERT_TRUE(instance);
  instance->setValue(kInLow, 1.0);
  instance->setValue(kInHigh, 4.0);
  instance->setValue(kOutLow, 1.0);
  instance->setValue(kOutHigh, 2.0);
  float* in = instance->buffer(kInput);
  // The ramp alone moves in steps of 1/128 and uses few significant bits. The small sine fills the
  // lower bits, where double and float arithmetic can part.
  for (int i = 0; i < kBlock; ++i) in[i] = -1.0f + 2.0f * i / kBlock + 1e-3f * std::sin(i * 1.7f);
  ASSERT_TRUE(instance->renderBlock());

  // Reference: range ends scaled to the signal unit and the scale each stored as floats; every
  // output computed from them in double and rounded once.
  const double inOffset = static_cast<float>(1.0 * 0.1f), outOffset = inOffset;
  // The ranges 1..4 and 1..2 give 1 / 3, which no float holds exactly. The stored scale is thus
  // already rounded once, and the double arithmetic has to start from that rounded value.
  const double scale = static_cast<float>(1.0 / 3.0);
  int differsFromFloatSteps = 0;
  for (int i = 0; i < kBlock; ++i) {
    const float expected = static_cast<float>((in[i] - inOffset) * scale + outOffset);
    // The same formula with float operands, which can round at each step. It serves only to count
    // samples where the two ways disagree; without such samples the equality check would accept
    // float arithmetic as well.
    const float floatSteps =
        (in[i] - static_cast<float>(inOffset)) * static_cast<float>(scale) + static_cast<float>(outOffset);
    EXPECT_EQ(instance->buffer(kOutput)[i], expected) << i;
    differsFromFloatSteps += expected != floatSteps;
  }
  EXPECT_GT(differsFromFloatSteps, 0) << "the fixture cannot tell double from float arithmetic";
}

// With the default ranges 0.5 maps to 1, so elements 16 to 23 change and the rest keep the marker
// -3. The calls with count 0 and -4 have to succeed without writing.
TEST_F(Rescaler, WritesOnlyTheSamplesOfTheCall) {
  auto instance = open(64);
  ASSERT_TRUE(instance);
  instance->fill(kInput, 0.5f);
  instance->fill(kOutput, -3.0f);
  ASSERT_TRUE(instance->process(16, 8));
  ASSERT_TRUE(instance->process(40, 0));
  ASSERT_TRUE(instance->process(50, -4));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(instance->buffer(kOutput)[i], i >= 16 && i < 24 ? 1.0f : -3.0f) << i;
}

TEST_F(Rescaler, ReadsRangeChangesAtTheNextBlock) {
  auto instance = open(8);
  ASSERT_TRUE(instance);
  instance->fill(kInput, 0.5f);
  ASSERT_TRUE(instance->renderBlock());
  EXPECT_EQ(instance->buffer(kOutput)[7], 1.0f);
  instance->setValue(kOutHigh, 20.0);
  ASSERT_TRUE(instance->renderBlock());
  // The scale has gone from 1 to 20 / 10 = 2, so 0.5 now gives (0.5 + 0.5) * 2 = 2. Element 0 is
  // checked because the new end must hold from the first sample of the block.
  EXPECT_EQ(instance->buffer(kOutput)[0], 2.0f);
}

// Range ends that change between some calls (to signed zeros, NaN and back as well), calls
// split anywhere in the block: every call maps with the ends it finds, as the plain routine does.
// Bit for bit, except that where two NaNs meet in one operation, which of them the result
// carries depends on the operand order the compiler picks for the reference's commutative add
// (an unoptimised build picks the other one); any NaN then stands for any other.
bool sameResult(float actual, float expected) {
  // Comparing bytes tells 0.0 from -0.0, which == would treat as equal.
  return std::memcmp(&actual, &expected, sizeof actual) == 0 || (std::isnan(actual) && std::isnan(expected));
}

TEST_F(Rescaler, EveryCallMapsWithTheRangeEndsItFinds) {
  constexpr int kBlock = 96;
  auto instance = open(kBlock);
  ASSERT_TRUE(instance);
  // Lives across all blocks, as the module does, so both carry their range ends forward. Until a
  // pin is first set each runs on its own defaults, which therefore have to agree.
  reference::RescalerReference plain;
  RandomSignals random(11);
  const float ends[] = {0.0f, -0.0f, 1.0f, -5.0f, 5.0f, 10.0f, kNaN, 2.5f};
  std::vector<float> expected(kBlock);
  for (int block = 0; block < 300; ++block) {
    const std::vector<float> in = random.samples(kBlock, 2.0);
    std::memcpy(instance->buffer(kInput), in.data(), sizeof(float) * kBlock);
    int start = 0;
    while (start < kBlock) {
      if (random.integer(0, 2) == 0) {
        // Drawing a pin number this way, and indexing plainEnds with it below, relies on the four
        // range pins being numbered consecutively in the order In Low, In High, Out Low, Out High.
        const int pin = random.integer(kInLow, kOutHigh);
        const float end = ends[random.integer(0, 7)];
        instance->setValue(pin, end);
        float* const plainEnds[] = {&plain.inLow, &plain.inHigh, &plain.outLow, &plain.outHigh};
        *plainEnds[pin - kInLow] = end;
      }
      // A count of 0 is allowed: the loop stays at the same start and draws again, so several
      // range changes can come before the next sample is rendered.
      const int count = random.integer(0, kBlock - start);
      ASSERT_TRUE(instance->process(start, count));
      plain.process(in.data() + start, expected.data() + start, count);
      start += count;
    }
    for (int i = 0; i < kBlock; ++i)
      ASSERT_TRUE(sameResult(instance->buffer(kOutput)[i], expected[i]))
          << "block " << block << ", sample " << i;
  }
}

// countsDown is judged by the log: true expects exactly one change of process routine, false
// expects none.
struct StatusCase {
  int inputStatus;
  float currentSample;
  int outputStatus;
  bool countsDown;
};

// Static survives only if the current sample is an ordinary nonzero value; silence and NaN turn it
// into Changed. Changed and Streaming pass through whatever the sample is. Streaming needs no
// switch, since open has already installed the rescaling routine.
TEST_F(Rescaler, ReportsTheOutputStatusFromTheInput) {
  const StatusCase cases[] = {
      {PinStatus::Static, 0.0f, PinStatus::Changed, true},
      {PinStatus::Static, 0.3f, PinStatus::Static, true},
      {PinStatus::Static, kNaN, PinStatus::Changed, true},
      {PinStatus::Changed, 0.3f, PinStatus::Changed, true},
      {PinStatus::Streaming, 0.0f, PinStatus::Streaming, false},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE("input status " + std::to_string(c.inputStatus) + ", sample " +
                 std::to_string(c.currentSample));
    auto instance = open(64);
    ASSERT_TRUE(instance);
    instance->setSampleClock(5000);
    // The rest of the block holds 0.9, so reading any element but the first would report Static in
    // the rows for silence and NaN.
    instance->fill(kInput, 0.9f);
    instance->buffer(kInput)[0] = c.currentSample;  // the sample at the current clock
    // Opening logs a change of process routine itself, which would otherwise be counted below.
    instance->clearLog();
    instance->sendPinStatus(kInput, c.inputStatus);
    ASSERT_EQ(instance->statusReports().size(), 1u);
    EXPECT_EQ(instance->statusReports()[0].pin, kOutput);
    EXPECT_EQ(instance->statusReports()[0].status, c.outputStatus);
    EXPECT_EQ(instance->statusReports()[0].clock, 5000);
    EXPECT_EQ(instance->calls(HostOpcode::processFunctionChanged).size(), c.countsDown ? 1u : 0u);
  }
}

// The element read is the host's clock less bufferClock, here 1000 - 990 = 10. That is the only
// nonzero element, so a Static report proves that this one was read.
TEST_F(Rescaler, TheCurrentSampleFollowsTheHostsClocks) {
  auto instance = open(64);
  ASSERT_TRUE(instance);
  instance->fill(kInput, 0.0f);
  instance->buffer(kInput)[10] = 0.3f;
  instance->pin(kInput).bufferClock = 990;  // element 0 is sample 990, the clock is at 1000
  instance->setSampleClock(1000);
  instance->sendPinStatus(kInput, PinStatus::Static);
  ASSERT_EQ(instance->statusReports().size(), 1u);
  EXPECT_EQ(instance->statusReports()[0].status, PinStatus::Static);

  instance->clearLog();
  instance->pin(kInput).bufferClock = 2000;  // the clock lies before the buffer: no sample
  instance->sendPinStatus(kInput, PinStatus::Static);
  EXPECT_EQ(instance->statusReports()[0].status, PinStatus::Changed);

  instance->clearLog();
  // From INT_MAX - 5 it takes 6 steps to reach INT_MIN and 4 more to reach INT_MIN + 4, so the
  // distance is again 10. A plain signed subtraction would overflow here; the difference has to be
  // taken modulo 2^32.
  instance->pin(kInput).bufferClock = INT_MAX - 5;  // the clock has wrapped since element 0
  instance->setSampleClock(INT_MIN + 4);
  instance->sendPinStatus(kInput, PinStatus::Static);
  ASSERT_EQ(instance->statusReports().size(), 1u);
  EXPECT_EQ(instance->statusReports()[0].status, PinStatus::Static) << "element 10 holds 0.3";
}

struct BlockEdgeCase {
  int clockOffset;  // the host's clock less the clock of the buffer's element 0
  int outputStatus;
};

TEST_F(Rescaler, TheCurrentSampleIsReadOnlyFromInsideTheBlock) {
  // The buffer and its guard zones all hold 0.3: a read inside the block keeps the input's
  // Static, and a position outside reads no sample, which counts as silence (Changed).
  const BlockEdgeCase cases[] = {{0, PinStatus::Static},
                                 {63, PinStatus::Static},
                                 {64, PinStatus::Changed},
                                 {65, PinStatus::Changed},
                                 {-1, PinStatus::Changed}};
  host::HostSettings settings;
  // Four guard samples are enough for the positions tried outside the block: -1, 64 and 65.
  settings.guardSamples = 4;
  for (const BlockEdgeCase& c : cases) {
    SCOPED_TRACE("clock offset " + std::to_string(c.clockOffset));
    auto instance = open(64, 44100.0f, settings);
    ASSERT_TRUE(instance);
    host::HostPin& input = instance->pin(kInput);
    // Fills the whole storage rather than the block alone. A stray read then finds 0.3 and reports
    // Static, which fails the case; silent guards would hide it.
    std::fill(input.buffer.begin(), input.buffer.end(), 0.3f);
    input.bufferClock = 1000;
    instance->setSampleClock(1000 + c.clockOffset);
    instance->clearLog();
    instance->sendPinStatus(kInput, PinStatus::Static);
    ASSERT_EQ(instance->statusReports().size(), 1u);
    EXPECT_EQ(instance->statusReports()[0].status, c.outputStatus);
  }
}

// firstRequestingCall is the block size divided by the call size, rounded up. Calls of 30 in a
// block of 100 reach 30, 60, 90 and 120 samples, so the fourth is the first to cover the block.
struct SleepCase {
  int blockSize;
  int callSize;
  int firstRequestingCall;  // 1-based
};

TEST_F(Rescaler, AsksToSleepOnceABlockHasBeenRenderedAfterTheInputStops) {
  const SleepCase cases[] = {{256, 256, 1}, {1024, 256, 4}, {64, 64, 1}, {100, 30, 4}};
  for (const SleepCase& c : cases) {
    SCOPED_TRACE("block " + std::to_string(c.blockSize) + ", calls of " + std::to_string(c.callSize));
    auto instance = open(c.blockSize);
    ASSERT_TRUE(instance);
    instance->fill(kInput, 0.25f);
    instance->sendPinStatus(kInput, PinStatus::Streaming);
    // Rendering while the input streams must not use up any countdown, however many samples pass.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(instance->process(0, c.callSize));
    EXPECT_EQ(instance->sleepRequests(), 0);

    instance->sendPinStatus(kInput, PinStatus::Static);
    // Runs one call beyond the first request, because the request is repeated by each further
    // call: the expected total is 1 at firstRequestingCall and 2 at the next.
    for (int call = 1; call <= c.firstRequestingCall + 1; ++call) {
      // Clearing the output first means the 0.75 checked below was written by this very call.
      instance->fill(kOutput, 0.0f);
      // Called straight through the record, as a host that ignores the request would.
      instance->record()->process(instance->module(), 0, c.callSize);
      EXPECT_EQ(instance->buffer(kOutput)[0], 0.75f) << "the countdown renders normally";
      EXPECT_EQ(instance->sleepRequests(), std::max(0, call - c.firstRequestingCall + 1)) << "call " << call;
    }
  }
}

// One 256-sample block uses up the whole countdown, so the instance sleeps straight after it and
// the next two renderBlock calls return false. Streaming wakes it, and five more blocks leave the
// request total at 1, so no countdown is running any longer.
TEST_F(Rescaler, SleepsUntilTheInputStreamsAgain) {
  auto instance = open(256);
  ASSERT_TRUE(instance);
  instance->fill(kInput, 0.25f);
  instance->sendPinStatus(kInput, PinStatus::Static);
  EXPECT_TRUE(instance->renderBlock());
  EXPECT_TRUE(instance->sleeping());
  EXPECT_FALSE(instance->renderBlock());
  EXPECT_FALSE(instance->renderBlock());
  EXPECT_EQ(instance->blocksSlept(), 2);

  instance->sendPinStatus(kInput, PinStatus::Streaming);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(instance->renderBlock());
  EXPECT_EQ(instance->sleepRequests(), 1);
}

// Without a restart the second call would bring the count to 400 samples, past the block of 256,
// and ask for sleep. With one, 56 samples remain after it, and the last call uses up exactly
// those.
TEST_F(Rescaler, EveryStaticStatusRestartsTheCountdown) {
  auto instance = open(256);
  ASSERT_TRUE(instance);
  instance->sendPinStatus(kInput, PinStatus::Static);
  ASSERT_TRUE(instance->process(0, 200));
  instance->sendPinStatus(kInput, PinStatus::Static);
  ASSERT_TRUE(instance->process(0, 200));
  EXPECT_EQ(instance->sleepRequests(), 0);
  ASSERT_TRUE(instance->process(0, 56));
  EXPECT_EQ(instance->sleepRequests(), 1);
}

// The report carries the input's status, not the Changed that arrived on the range pin. The
// rescaling routine is already running, so no change of routine is logged.
TEST_F(Rescaler, AStatusOnARangePinWhileStreamingReportsStreamingWithoutASwitch) {
  auto instance = open(64);
  ASSERT_TRUE(instance);
  instance->sendPinStatus(kInput, PinStatus::Streaming);
  instance->clearLog();
  instance->sendPinStatus(kInHigh, PinStatus::Changed);
  ASSERT_EQ(instance->statusReports().size(), 1u);
  EXPECT_EQ(instance->statusReports()[0].pin, kOutput);
  EXPECT_EQ(instance->statusReports()[0].status, PinStatus::Streaming);
  EXPECT_TRUE(instance->calls(HostOpcode::processFunctionChanged).empty());
}

TEST_F(Rescaler, RendersWithoutAHostCallback) {
  host::HostSettings settings;
  settings.withCallback = false;
  auto instance = open(16, 44100.0f, settings);
  ASSERT_TRUE(instance);
  instance->fill(kInput, -0.5f);
  instance->sendPinStatus(kInput, PinStatus::Static);  // no runtime pins: nothing happens
  // With a callback, the Static status would let the instance sleep after one block of 16. All
  // four blocks rendering shows that it stays awake here.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(instance->renderBlock());
  EXPECT_EQ(instance->buffer(kOutput)[15], 0.0f);
  EXPECT_TRUE(instance->calls().empty());
}

// Creates the instance and opens it in two steps, so that a status can arrive in between.
TEST_F(Rescaler, OpenInstallsTheRescalingRoutine) {
  auto instance = host::ModuleInstance::create(*library);
  ASSERT_TRUE(instance);
  instance->sendPinStatus(kInput, PinStatus::Static);  // before open: no pins, ignored
  const ProcessEntry before = instance->record()->process;
  instance->open();
  // The log has not been cleared since creation, so a single change also proves that the early
  // status installed nothing.
  auto changes = instance->calls(HostOpcode::processFunctionChanged);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_NE(changes[0].recordProcess, before);
  EXPECT_TRUE(instance->statusReports().empty());
}

}  // namespace
}  // namespace testing_support
