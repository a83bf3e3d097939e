// The reverb's way to sleep, through the host: the half-second wait, the fade-out, the
// wind-down, sleep or idle and the wake-up, and the statuses it reports for its outputs.
#include <cmath>
#include <string>

#include "reverb/reverb_fixture.h"

namespace testing_support {
namespace {

using ReverbSleepTest = ReverbTest;

constexpr float kLevel = 0.3f;

// In Gated mode before any gate the wet part is 0, so opposite constant inputs make segments
// that are quiet (no change within them) and silent (the dry outputs cancel in the sum), while
// the outputs still carry a level the fade-out can be seen on.
void feedCancellingLevels(host::ModuleInstance& instance) {
  instance.fill(kLeftIn, kLevel);
  instance.fill(kRightIn, -kLevel);
}

void feedActiveSegment(host::ModuleInstance& instance) {
  instance.fill(kLeftIn, 0.0f);
  instance.fill(kRightIn, 0.0f);
  instance.buffer(kLeftIn)[0] = 0.5f;
}

// Renders quiet segments until the module leaves the routine it runs; how many it took.
int quietSegmentsUntilSwitch(host::ModuleInstance& instance, int segment, int limit) {
  const ProcessEntry running = instance.record()->process;
  int segments = 0;
  while (instance.record()->process == running && segments < limit) {
    EXPECT_TRUE(instance.process(0, segment));
    ++segments;
  }
  return segments;
}

struct WaitCase {
  float sampleRate;
  int segment;
  int halfSecondSamples;
};

TEST_F(ReverbSleepTest, WaitsHalfASecondOfQuietInputAndFadesTheNextSilentSegmentToZero) {
  const WaitCase cases[] = {
      {44100.0f, 25, 22050},  {48000.0f, 25, 24000}, {22051.0f, 25, 11025},
      {44100.75f, 25, 22050}, {44100.0f, 1, 22050},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.sampleRate) + " Hz, segments of " + std::to_string(c.segment));
    auto instance = open(64, c.sampleRate);
    ASSERT_TRUE(instance);
    instance->setValue(kMode, kGated);
    const ProcessEntry reverb = routine(*instance);
    feedActiveSegment(*instance);
    ASSERT_TRUE(instance->process(0, 25));

    // The first quiet segment starts the wait; the segments after it count it down.
    feedCancellingLevels(*instance);
    EXPECT_EQ(quietSegmentsUntilSwitch(*instance, c.segment, 100000), 1 + c.halfSecondSamples / c.segment);
    EXPECT_NE(routine(*instance), reverb);

    // Each sample is scaled by (n - 1 - i) times 1/n as a float, in double precision and rounded
    // once; the level is what the dry outputs carried before.
    const int n = c.segment;
    const double step = static_cast<float>(1.0 / n);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(instance->buffer(kLeftOut)[i], static_cast<float>(kLevel * (n - 1.0 - i) * step)) << i;
      ASSERT_EQ(instance->buffer(kRightOut)[i], static_cast<float>(-kLevel * (n - 1.0 - i) * step)) << i;
    }
    EXPECT_EQ(instance->buffer(kLeftOut)[n - 1], 0.0f);
    EXPECT_EQ(instance->buffer(kRightOut)[n - 1], 0.0f);

    // The wind-down lasts one block of the size at open, 64 samples, whatever the segments.
    const int windDownCalls = (64 + n - 1) / n;
    for (int call = 1; call < windDownCalls; ++call) ASSERT_TRUE(instance->process(0, n));
    EXPECT_EQ(instance->sleepRequests(), 0);
    ASSERT_TRUE(instance->process(0, n));
    EXPECT_EQ(instance->sleepRequests(), 1);
  }
}

TEST_F(ReverbSleepTest, EveryActiveSegmentCancelsTheWaitAndTheNextQuietOneRestartsIt) {
  auto instance = open(64);
  ASSERT_TRUE(instance);
  instance->setValue(kMode, kGated);
  const ProcessEntry reverb = routine(*instance);
  for (int pair = 0; pair < 1000; ++pair) {  // 50,000 samples, far more than half a second
    feedActiveSegment(*instance);
    ASSERT_TRUE(instance->process(0, 25));
    feedCancellingLevels(*instance);
    ASSERT_TRUE(instance->process(0, 25));
    ASSERT_EQ(routine(*instance), reverb) << pair;
  }
  EXPECT_EQ(quietSegmentsUntilSwitch(*instance, 25, 100000), 882);
}

struct ActivityCase {
  const char* what;
  float leftFirst, leftLast, rightFirst, rightLast;
  bool active;
};

TEST_F(ReverbSleepTest, ASegmentIsActiveWhenItsInputsChangeByMoreThanOneHundredMillionth) {
  // The changes of the two inputs are summed in double precision and compared with 1e-8 itself,
  // which lies just above the float nearest to it.
  const float aboveThreshold = std::nextafter(1e-8f, 1.0f);
  const ActivityCase cases[] = {
      {"a rise just above 1e-8", aboveThreshold, 0.0f, 0.0f, 0.0f, true},
      {"a fall just beyond -1e-8", 0.0f, 0.0f, 0.0f, aboveThreshold, true},
      {"a rise of the float nearest 1e-8", 1e-8f, 0.0f, 0.0f, 0.0f, false},
      {"a rise between that float and 1e-8", 1e-8f, -3e-17f, 0.0f, 0.0f, false},
      {"a fall between that float and 1e-8", 0.0f, 0.0f, -1e-8f, 3e-17f, false},
      {"changes that cancel", 0.5f, 0.25f, 0.0f, 0.25f, false},
      {"changes that would cancel if each were rounded to a float", 1.0f, 2e-8f, 0.0f, 1.0f, true},
  };
  constexpr int kSegment = 25;
  constexpr int kLimit = 1000;
  for (const ActivityCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto instance = open(64);
    ASSERT_TRUE(instance);
    instance->setValue(kMode, kGated);
    instance->fill(kLeftIn, c.leftFirst);
    instance->fill(kRightIn, c.rightFirst);
    instance->buffer(kLeftIn)[kSegment - 1] = c.leftLast;
    instance->buffer(kRightIn)[kSegment - 1] = c.rightLast;
    ASSERT_TRUE(instance->process(0, kSegment));

    // Only after an active segment do quiet ones start the half-second wait and then fade out.
    feedCancellingLevels(*instance);
    const int expected = c.active ? 1 + 22050 / kSegment : kLimit;
    EXPECT_EQ(quietSegmentsUntilSwitch(*instance, kSegment, kLimit), expected);
  }
}

TEST_F(ReverbSleepTest, ASteadyInputNeverFadesOut) {
  constexpr int kBlock = 256;
  auto instance = open(kBlock);
  ASSERT_TRUE(instance);
  const ProcessEntry reverb = routine(*instance);
  const std::vector<float> in = noise(20 * kBlock, 100);
  for (int b = 0; b < 20; ++b) {
    load(*instance, kLeftIn, &in[b * kBlock], kBlock);
    load(*instance, kRightIn, &in[b * kBlock], kBlock);
    ASSERT_TRUE(instance->renderBlock());
  }
  instance->fill(kLeftIn, 0.3f);
  instance->fill(kRightIn, 0.3f);
  for (int b = 0; b < 520; ++b) ASSERT_TRUE(instance->renderBlock());  // three seconds
  EXPECT_EQ(routine(*instance), reverb);
}

TEST_F(ReverbSleepTest, GoesFromActiveInputThroughTheTailAndTheWindDownToSleepAndWakesOnAStatus) {
  constexpr int kBlock = 256;
  auto instance = open(kBlock);
  ASSERT_TRUE(instance);
  const ProcessEntry reverb = routine(*instance);
  auto reference = referenceNetwork({0.84f, 0.5f, 0.2f, 1.5f, 1.0f});  // the default pins
  std::vector<float> refLeft(kBlock), refRight(kBlock);

  const std::vector<float> left = noise(20 * kBlock, 110), right = noise(20 * kBlock, 111);
  for (int b = 0; b < 20; ++b) {
    load(*instance, kLeftIn, &left[b * kBlock], kBlock);
    load(*instance, kRightIn, &right[b * kBlock], kBlock);
    ASSERT_TRUE(instance->renderBlock());
    reference->render(&left[b * kBlock], &right[b * kBlock], refLeft.data(), refRight.data(), kBlock);
  }

  // Silence in: the tail rings on for at least half a second, then until it sums to nothing.
  instance->fill(kLeftIn, 0.0f);
  instance->fill(kRightIn, 0.0f);
  const std::vector<float> silence(kBlock, 0.0f);
  int quietBlocks = 0;
  while (routine(*instance) == reverb && quietBlocks < 30 * 44100 / kBlock) {
    ASSERT_TRUE(instance->renderBlock());
    reference->render(silence.data(), silence.data(), refLeft.data(), refRight.data(), kBlock);
    ++quietBlocks;
  }
  ASSERT_NE(routine(*instance), reverb) << "no fade-out within 30 seconds";
  EXPECT_GE(quietBlocks, 1 + (22050 + kBlock - 1) / kBlock);
  EXPECT_EQ(instance->sleepRequests(), 0);

  // That last segment was faded linearly to exactly 0.
  for (int i = 0; i < kBlock; ++i) {
    const double share = static_cast<double>(kBlock - 1 - i) / kBlock;
    ASSERT_NEAR(instance->buffer(kLeftOut)[i], refLeft[i] * share, 1e-6 * std::fabs(refLeft[i]) + 1e-30) << i;
    ASSERT_NEAR(instance->buffer(kRightOut)[i], refRight[i] * share, 1e-6 * std::fabs(refRight[i]) + 1e-30)
        << i;
  }
  EXPECT_EQ(instance->buffer(kLeftOut)[kBlock - 1], 0.0f);
  EXPECT_EQ(instance->buffer(kRightOut)[kBlock - 1], 0.0f);

  // One more block winds down, then the module asks to sleep, and asks again whenever called.
  ASSERT_TRUE(instance->renderBlock());
  EXPECT_EQ(instance->sleepRequests(), 1);
  EXPECT_TRUE(instance->sleeping());
  EXPECT_FALSE(instance->renderBlock());
  instance->record()->process(instance->module(), 0, kBlock);
  EXPECT_EQ(instance->sleepRequests(), 2);

  // A status wakes it: streaming input selects the reverb again and both outputs stream.
  instance->clearLog();
  instance->setSampleClock(90000);
  instance->sendPinStatus(kLeftIn, PinStatus::Streaming);
  ASSERT_EQ(instance->statusReports().size(), 2u);
  for (const host::StatusReport& report : instance->statusReports()) {
    EXPECT_EQ(report.status, PinStatus::Streaming);
    EXPECT_EQ(report.clock, 90000);
  }
  EXPECT_EQ(instance->statusReports()[0].pin, kLeftOut);
  EXPECT_EQ(instance->statusReports()[1].pin, kRightOut);
  EXPECT_EQ(routine(*instance), reverb);
  load(*instance, kLeftIn, left.data(), kBlock);
  EXPECT_TRUE(instance->renderBlock());
  EXPECT_EQ(instance->sleepRequests(), 2);
}

TEST_F(ReverbSleepTest, EmptyCallsDuringTheWindDownCountNothingButRepeatTheSleepRequest) {
  constexpr int kBlock = 256;
  auto instance = open(kBlock);
  ASSERT_TRUE(instance);
  const ProcessEntry reverb = routine(*instance);
  // A fresh module counts as faded out: a settled input starts a wind-down of one block.
  instance->sendPinStatus(kLeftIn, PinStatus::Static);
  ASSERT_NE(routine(*instance), reverb);

  ASSERT_TRUE(instance->process(0, kBlock - 1));
  ASSERT_TRUE(instance->process(0, 0));
  ASSERT_TRUE(instance->process(0, -5));
  EXPECT_EQ(instance->sleepRequests(), 0) << "an empty call must not end the wind-down";
  ASSERT_TRUE(instance->process(0, 1));
  EXPECT_EQ(instance->sleepRequests(), 1) << "an empty call must not lengthen the wind-down";

  // Used up, the wind-down asks again on every call, an empty one included.
  instance->record()->process(instance->module(), 0, 0);
  EXPECT_EQ(instance->sleepRequests(), 2);
}

TEST_F(ReverbSleepTest, WithoutSleepModeItIdlesUntilTheLeftInputCarriesSignal) {
  constexpr int kBlock = 64;
  auto instance = open(kBlock);
  ASSERT_TRUE(instance);
  instance->setValue(kMode, kGated);
  instance->setValue(kUseSleepMode, 0);
  const ProcessEntry reverb = routine(*instance);
  feedActiveSegment(*instance);
  ASSERT_TRUE(instance->renderBlock());
  feedCancellingLevels(*instance);
  quietSegmentsUntilSwitch(*instance, kBlock, 100000);
  const ProcessEntry windDown = routine(*instance);
  ASSERT_NE(windDown, reverb);

  ASSERT_TRUE(instance->renderBlock());  // the wind-down block
  const ProcessEntry idle = routine(*instance);
  EXPECT_NE(idle, windDown);
  EXPECT_NE(idle, reverb);
  EXPECT_EQ(instance->sleepRequests(), 0);

  // Idle: nothing is written, and only a left sample above 1e-8 counts.
  instance->fill(kLeftOut, 9.0f);
  instance->fill(kRightOut, 9.0f);
  const struct { float left, right; } ignored[] = {{-0.4f, 0.0f}, {0.0f, 0.7f}, {1e-8f, 0.0f}};
  for (const auto& in : ignored) {
    instance->fill(kLeftIn, in.left);
    instance->fill(kRightIn, in.right);
    ASSERT_TRUE(instance->renderBlock());
    EXPECT_EQ(routine(*instance), idle);
    for (int i = 0; i < kBlock; ++i) ASSERT_EQ(instance->buffer(kLeftOut)[i], 9.0f);
  }

  // A left sample above the threshold renders that whole segment and returns to the reverb.
  std::vector<float> in = noise(kBlock, 120, 1e-9f);
  in[40] = 2e-8f;
  load(*instance, kLeftIn, in.data(), kBlock);
  instance->fill(kRightIn, 0.25f);
  ASSERT_TRUE(instance->renderBlock());
  EXPECT_EQ(routine(*instance), reverb);
  for (int i = 0; i < kBlock; ++i) {
    ASSERT_EQ(instance->buffer(kLeftOut)[i], in[i]) << i;  // the dry part; Gated without a gate
    ASSERT_EQ(instance->buffer(kRightOut)[i], 0.25f) << i;
  }
}

struct StatusCase {
  const char* what;
  bool afterActiveInput;
  int pin, status;
  bool connected;
  int reported;
  bool windsDown;
};

TEST_F(ReverbSleepTest, AStatusChangeReportsBothOutputsAndPicksTheRoutine) {
  const StatusCase cases[] = {
      {"fresh, left input static", false, kLeftIn, PinStatus::Static, true, PinStatus::Changed, true},
      {"fresh, left input streaming", false, kLeftIn, PinStatus::Streaming, true, PinStatus::Streaming,
       false},
      {"fresh, right input streaming", false, kRightIn, PinStatus::Streaming, true, PinStatus::Streaming,
       false},
      {"fresh, gate changed", false, kGate, PinStatus::Changed, true, PinStatus::Changed, true},
      {"rendering, gate changed", true, kGate, PinStatus::Changed, true, PinStatus::Streaming, false},
      {"rendering, left input changed", true, kLeftIn, PinStatus::Changed, true, PinStatus::Streaming, false},
      {"rendering, left input unplugged", true, kLeftIn, PinStatus::Static, false, PinStatus::Changed, true},
      {"rendering, right input unplugged", true, kRightIn, PinStatus::Static, false, PinStatus::Streaming,
       false},
  };
  constexpr int kBlock = 128;
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto instance = open(kBlock);
    ASSERT_TRUE(instance);
    const ProcessEntry reverb = routine(*instance);
    if (c.afterActiveInput) {
      const std::vector<float> in = noise(kBlock, 130);
      load(*instance, kLeftIn, in.data(), kBlock);
      ASSERT_TRUE(instance->renderBlock());
    }
    instance->clearLog();
    instance->setSampleClock(4321);
    instance->pin(c.pin).connected = c.connected;
    instance->sendPinStatus(c.pin, c.status);

    ASSERT_EQ(instance->statusReports().size(), 2u);
    EXPECT_EQ(instance->statusReports()[0].pin, kLeftOut);
    EXPECT_EQ(instance->statusReports()[1].pin, kRightOut);
    for (const host::StatusReport& report : instance->statusReports()) {
      EXPECT_EQ(report.status, c.reported);
      EXPECT_EQ(report.clock, 4321);
    }
    EXPECT_EQ(routine(*instance) != reverb, c.windsDown);
    if (c.windsDown && !c.afterActiveInput) {  // a block of silence later it asks to sleep
      ASSERT_TRUE(instance->renderBlock());
      EXPECT_EQ(instance->sleepRequests(), 1);
    }
  }
}

TEST_F(ReverbSleepTest, UnpluggingTheLeftInputDropsEvenAFrozenSound) {
  constexpr int kBlock = 256;
  auto instance = open(kBlock);
  auto twin = open(kBlock);
  ASSERT_TRUE(instance && twin);
  const std::vector<float> in = noise(30 * kBlock, 140);
  for (auto* m : {instance.get(), twin.get()}) {
    m->setValue(kMode, kFreeze);
    m->fill(kMix, 0.5f);  // all wet
    for (int b = 0; b < 30; ++b) {
      if (b == 24) m->fill(kGate, 1.0f);
      load(*m, kLeftIn, &in[b * kBlock], kBlock);
      load(*m, kRightIn, &in[b * kBlock], kBlock);
      ASSERT_TRUE(m->renderBlock());
    }
  }
  instance->pin(kLeftIn).connected = false;
  instance->sendPinStatus(kLeftIn, PinStatus::Static);
  for (auto* m : {instance.get(), twin.get()}) ASSERT_TRUE(m->renderBlock());
  EXPECT_TRUE(anyNonZero(twin->buffer(kLeftOut), kBlock)) << "the twin still holds its sound";
  EXPECT_FALSE(anyNonZero(instance->buffer(kLeftOut), kBlock));
  EXPECT_FALSE(anyNonZero(instance->buffer(kRightOut), kBlock));
}

TEST_F(ReverbSleepTest, ABypassCountsAsAClearedNetworkAndDoesNotHoldUpTheWindDown) {
  for (int useSleepMode : {1, 0}) {
    SCOPED_TRACE(useSleepMode);
    constexpr int kBlock = 128;
    auto instance = open(kBlock);
    ASSERT_TRUE(instance);
    instance->setValue(kUseSleepMode, useSleepMode);
    const ProcessEntry reverb = routine(*instance);
    const std::vector<float> in = noise(kBlock, 150);
    load(*instance, kLeftIn, in.data(), kBlock);
    ASSERT_TRUE(instance->renderBlock());
    instance->fill(kMix, -0.5f);
    ASSERT_TRUE(instance->renderBlock());  // bypassed: the network is cleared

    instance->clearLog();
    instance->sendPinStatus(kGate, PinStatus::Static);
    ASSERT_EQ(instance->statusReports().size(), 2u);
    EXPECT_EQ(instance->statusReports()[0].status, PinStatus::Changed);
    const ProcessEntry windDown = routine(*instance);
    ASSERT_NE(windDown, reverb);

    ASSERT_TRUE(instance->renderBlock());  // bypassed again, and the wind-down ends
    EXPECT_EQ(instance->buffer(kLeftOut)[7], in[7]);
    EXPECT_EQ(instance->sleepRequests(), useSleepMode == 1 ? 1 : 0);
    if (useSleepMode == 0) {
      EXPECT_NE(routine(*instance), windDown) << "idle";
    }
  }
}

}  // namespace
}  // namespace testing_support
