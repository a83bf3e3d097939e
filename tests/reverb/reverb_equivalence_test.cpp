// The reverb module driven through the host against the straightforward routine, sample for
// sample and bit for bit, on the vector path the module picks: random controls, modes, block
// sizes and splits, silences long enough to fade out and sleep, and inputs holding NaNs,
// infinities, subnormals and huge values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reference/reverb_reference.h"
#include "reverb/reverb_fixture.h"
#include "reverb/reverb_random_patches.h"

namespace testing_support {
namespace {

using reference::ReverbReference;

// The module driven through the host in lockstep with the straightforward routine, on whichever
// path the module chose. Its process routines are told apart by what they do; the routine is
// called whenever the module renders: always in the rendering and wind-down routines, and in
// the idle routine when its own scan finds signal. A sleeping module is not called, and nothing
// else is. Only streaming statuses are sent, which pick the rendering routine without touching
// any countdown, so that the module's fades, wind-downs, sleeps and idling all follow from its
// input alone, as the routine's do.
using ReverbModuleEquivalence = ReverbTest;

struct PatchTally {
  int fades = 0, sleeps = 0, idleCalls = 0, wakes = 0, bypasses = 0;
};

TEST_F(ReverbModuleEquivalence, RendersFadesAndIdlesAsTheStraightforwardRoutine) {
  auto probe = open(64);
  ASSERT_TRUE(probe);
  probe->setValue(kUseSleepMode, 0);
  probe->sendPinStatus(kLeftIn, PinStatus::Streaming);
  const ProcessEntry rendering = routine(*probe);
  probe->sendPinStatus(kLeftIn, PinStatus::Static);  // fresh, so faded out: it winds down
  const ProcessEntry windDown = routine(*probe);
  ASSERT_TRUE(probe->renderBlock());
  const ProcessEntry idle = routine(*probe);
  ASSERT_TRUE(rendering != windDown && windDown != idle && idle != rendering);

  const int blockSizes[] = {1, 5, 64, 100, 256, 1000};
  const float sampleRates[] = {1000.0f, 3000.0f, 44100.0f};
  PatchTally tally;
  for (uint32_t patch = 0; patch < 24; ++patch) {
    Random random(1000 + patch);
    const int block = blockSizes[uniformInt(random, 0, 5)];
    const float rate = sampleRates[uniformInt(random, 0, 2)];
    SCOPED_TRACE("patch " + std::to_string(patch) + ", block " + std::to_string(block) + ", " +
                 std::to_string(static_cast<int>(rate)) + " Hz");
    auto module = open(block, rate);
    ASSERT_TRUE(module);
    module->setValue(kUseSleepMode, uniformInt(random, 0, 1));
    module->sendPinStatus(kLeftIn, PinStatus::Streaming);
    ReverbReference reference;
    reference.open(rate, block);
    std::vector<float> refLeft(module->buffer(kLeftOut), module->buffer(kLeftOut) + block);
    std::vector<float> refRight(module->buffer(kRightOut), module->buffer(kRightOut) + block);
    bool rightConnected = true;

    Signal leftSignal = randomSignal(random), rightSignal = randomSignal(random);
    Controls controls = randomControls(random);
    const int blocks = std::max(40, 60000 / block);
    for (int b = 0; b < blocks; ++b) {
      if (chance(random, 2)) leftSignal = randomSignal(random);
      if (chance(random, 2)) rightSignal = randomSignal(random);
      if (chance(random, 1)) controls = randomControls(random);
      fill(leftSignal, random, module->buffer(kLeftIn), block);
      fill(rightSignal, random, module->buffer(kRightIn), block);
      const float values[] = {controls.gate, controls.size, controls.width, controls.damp, controls.mix};
      for (int k = 0; k < 5; ++k) {
        float* buffer = module->buffer(kGate + k);
        std::fill(buffer, buffer + block, values[k]);
        if (chance(random, 20)) buffer[uniformInt(random, 0, block - 1)] = controlValue(random, -0.6f, 1.0f);
      }
      module->setValue(kMode, controls.mode);
      if (chance(random, 1)) {
        rightConnected = !rightConnected;
        module->pin(kRightIn).connected = rightConnected;
        module->sendPinStatus(kRightIn, PinStatus::Streaming);
      }
      if (module->sleeping() && chance(random, 30)) {
        module->sendPinStatus(kLeftIn, PinStatus::Streaming);
        ++tally.wakes;
      }

      for (int start = 0; start < block;) {
        const int count = chance(random, 30) ? uniformInt(random, 0, block - start) : block - start;
        const ProcessEntry before = routine(*module);
        const bool wasSleeping = module->sleeping();
        const bool called = module->process(start, count);
        ASSERT_EQ(called, !wasSleeping);
        bool faded = false;
        const bool renders = called && (before != idle || ReverbReference::idleInputActive(
                                                              module->buffer(kLeftIn) + start, count));
        if (called && before == idle) ++tally.idleCalls;
        if (renders) {
          const ReverbReference::Pins pins{
              module->buffer(kLeftIn) + start, module->buffer(rightConnected ? kRightIn : kLeftIn) + start,
              module->buffer(kGate) + start,   module->buffer(kSize) + start,
              module->buffer(kWidth) + start,  module->buffer(kDamp) + start,
              module->buffer(kMix) + start,    refLeft.data() + start,
              refRight.data() + start,         controls.mode};
          faded = reference.process(pins, count);
          if (count > 0 && module->buffer(kMix)[start] <= -0.5f) ++tally.bypasses;
        }
        ASSERT_TRUE(sameSamples(module->buffer(kLeftOut), refLeft.data(), block))
            << "block " << b << ", left";
        ASSERT_TRUE(sameSamples(module->buffer(kRightOut), refRight.data(), block))
            << "block " << b << ", right";
        if (faded) {
          ASSERT_EQ(routine(*module), windDown) << "block " << b;
          ++tally.fades;
        } else if (before != windDown) {
          ASSERT_NE(routine(*module), windDown) << "block " << b << ": a wind-down without a fade-out";
        }
        if (!wasSleeping && module->sleeping()) ++tally.sleeps;
        if (count == 0 && chance(random, 50)) break;  // a block that ends early
        start += count;
      }
      module->setSampleClock(module->sampleClock() + block);
    }
  }
  // The patches reached every state they are meant to compare.
  EXPECT_GT(tally.fades, 10);
  EXPECT_GT(tally.sleeps, 3);
  EXPECT_GT(tally.idleCalls, 100);
  EXPECT_GT(tally.wakes, 3);
  EXPECT_GT(tally.bypasses, 10);
}

}  // namespace
}  // namespace testing_support
