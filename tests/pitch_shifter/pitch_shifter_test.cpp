// The pitch shifter through the host: descriptor, pins, open, the read head's cycles, buffer
// size changes, odd controls, and rendering without a host.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pitch_shifter/pitch_shifter_pins.h"
#include "support/module_fixture.h"

namespace testing_support {
namespace {

using namespace pitch_shifter_pins;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class PitchShifter : public ModuleTest {
 protected:
  PitchShifter() : ModuleTest(modulePath("pitch_shifter")) {}
  std::unique_ptr<host::ModuleInstance> openWith(float pitch, int bufferSize, int blockSize) {
    auto instance = open(blockSize);
    if (!instance) return nullptr;
    instance->fill(kPitch, pitch);
    instance->setValue(kBufferSize, bufferSize);
    return instance;
  }
};

// Runs count samples through the instance in calls of the block size; input(n) gives sample n.
template <typename Input>
std::vector<float> run(host::ModuleInstance& instance, int count, Input input, int first = 0) {
  std::vector<float> out;
  const int block = instance.blockSize();
  for (int done = 0; done < count; done += block) {
    const int n = std::min(block, count - done);
    for (int i = 0; i < n; ++i) instance.buffer(kInput)[i] = input(first + done + i);
    EXPECT_TRUE(instance.process(0, n));
    out.insert(out.end(), instance.buffer(kOutput), instance.buffer(kOutput) + n);
  }
  return out;
}

TEST_F(PitchShifter, OpenReportsStreamingThenAsksForTheInfoBuffer) {
  auto instance = host::ModuleInstance::create(*library);
  ASSERT_TRUE(instance);
  instance->setSampleClock(4321);
  instance->open();
  std::vector<int> opcodes;
  for (const host::CallbackCall& c : instance->calls()) opcodes.push_back(c.opcode);
  const std::vector<int> expected = {HostOpcode::getPinCount, HostOpcode::processFunctionChanged,
                                     HostOpcode::getSampleClock, HostOpcode::setPinStatus,
                                     HostOpcode::fillInfoBuffer};
  EXPECT_EQ(opcodes, expected);
  ASSERT_EQ(instance->statusReports().size(), 1u);
  EXPECT_EQ(instance->statusReports()[0].pin, kOutput);
  EXPECT_EQ(instance->statusReports()[0].status, PinStatus::Streaming);
  EXPECT_EQ(instance->statusReports()[0].clock, 4321);
  EXPECT_NE(instance->calls(HostOpcode::fillInfoBuffer).at(0).data, 0);

  // Input statuses change nothing: no report, no other routine, no sleep.
  instance->clearLog();
  for (int pin : {kInput, kPitch, kBufferSize})
    for (int status : {PinStatus::Static, PinStatus::Changed, PinStatus::Streaming})
      instance->sendPinStatus(pin, status);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(instance->renderBlock());
  EXPECT_TRUE(instance->calls().empty());
}

TEST_F(PitchShifter, FiveVoltsPassesTheInputThroughSampleForSample) {
  auto instance = open(256);
  ASSERT_TRUE(instance);
  instance->fill(kPitch, 0.5f);  // also the pin's default
  std::mt19937 random(3);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  const int sizes[] = {900, 225, 3600, 450, 1800, 225};
  int calls = 0;
  for (int size : sizes) {
    instance->setValue(kBufferSize, size);
    for (int k = 0; k < 20; ++k, ++calls) {
      const int start = calls % 7;
      const int count = 1 + (calls * 37) % (256 - start);
      float* in = instance->buffer(kInput);
      for (int i = start; i < start + count; ++i) in[i] = sample(random);
      ASSERT_TRUE(instance->process(start, count));
      for (int i = start; i < start + count; ++i)
        ASSERT_EQ(instance->buffer(kOutput)[i], in[i]) << "size " << size;
    }
  }
}

// With every slot holding its own index, the output shows where the read head stood.
struct CycleCase {
  float pitch;
  int size;
  int cycle;  // worked out by hand; 0 where only the arithmetic below gives it
};

TEST_F(PitchShifter, TheReadHeadRunsOneCycleAtThePitchRatio) {
  // 0.6 gives a ratio a hair above 2 (2 + 2^-22): the head passes 900 one step early, from
  // 898.00006, so its cycle is 450 samples rather than 451.
  const CycleCase cases[] = {
      {0.4f, 900, 1801}, {0.6f, 900, 450}, {0.4f, 225, 451}, {0.4f, 3600, 7201}, {0.3f, 450, 0}};
  for (const CycleCase& c : cases) {
    SCOPED_TRACE("pitch " + std::to_string(c.pitch) + ", size " + std::to_string(c.size));
    // The cycle as the float arithmetic gives it: positions advance by the stored ratio, each
    // sum rounded to a float, until one passes the end.
    const float ratio = static_cast<float>(std::pow(2.0, 10.0 * static_cast<double>(c.pitch) - 5.0));
    std::vector<float> positions;
    for (float position = 0.0f; position <= c.size; position += ratio) positions.push_back(position);
    const int cycle = static_cast<int>(positions.size());
    const float top = positions.back();

    auto instance = openWith(c.pitch, c.size, 512);
    ASSERT_TRUE(instance);
    const int ring = c.size + 1;
    const int primed = 2 * ring;  // by then every slot has been written at least once
    const int total = primed + 3 * cycle;
    const std::vector<float> out =
        run(*instance, total, [ring](int n) { return static_cast<float>(n % ring); });
    int resets = 0;
    for (int n = primed; n < total; ++n) {
      ASSERT_EQ(out[n], positions[n % cycle]) << n;
      if (out[n] < out[n - 1]) {
        ASSERT_EQ(out[n - 1], top) << n;
        ++resets;
      }
    }
    EXPECT_EQ(resets, 3);
    if (c.cycle != 0) {
      EXPECT_EQ(cycle, c.cycle);
    }
  }
}

TEST_F(PitchShifter, InterpolatesBetweenTwoSlotsWithOneRounding) {
  // At half speed the read head stands on a slot every other sample and halfway between two
  // slots in between; in its first cycle it reads only what the write head has just written.
  auto instance = openWith(0.4f, 900, 512);
  ASSERT_TRUE(instance);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> magnitude(0.004f, 1.0f);
  std::vector<float> in(900);
  for (float& x : in) x = random() % 2 ? magnitude(random) : -magnitude(random);
  const std::vector<float> out = run(*instance, 900, [&in](int n) { return in[n]; });
  int rounded = 0;
  for (int n = 0; n < 900; ++n) {
    const int slot = n / 2;
    if (n % 2 == 0) {
      ASSERT_EQ(out[n], in[slot]) << n;
      continue;
    }
    const double a = in[slot], b = in[slot + 1];
    const float midpoint = static_cast<float>(0.5 * (a + b));  // exact in double, rounded once
    ASSERT_EQ(out[n], midpoint) << n;
    rounded += static_cast<float>(b - a) * 0.5f + static_cast<float>(a) != midpoint;
  }
  EXPECT_GT(rounded, 0) << "some midpoints must come out differently when rounded step by step";
}

TEST_F(PitchShifter, ABufferSizeChangeTakesEffectAtTheNextCall) {
  auto instance = openWith(0.4f, 3600, 1024);
  ASSERT_TRUE(instance);
  run(*instance, 1000, [](int n) { return static_cast<float>(n); });  // write head at 1000, read head at 500
  instance->setValue(kBufferSize, 225);
  // Slots written from now on hold their index plus a quarter; the first sample still lands at
  // the old write index, 1000.
  const std::vector<float> out =
      run(*instance, 460, [](int k) { return k == 0 ? 7777.0f : static_cast<float>((k - 1) % 226) + 0.25f; });
  EXPECT_EQ(out[0], 500.0f) << "the read head finishes its step where it stood";
  for (int k = 1; k <= 451; ++k) ASSERT_EQ(out[k], (k - 1) * 0.5f + 0.25f) << k;
  EXPECT_EQ(out[452], 0.25f) << "then both heads run the 226-slot ring from slot 0";
}

TEST_F(PitchShifter, ReadsPitchOnceACallAtItsStartOffset) {
  auto instance = openWith(0.5f, 900, 64);
  ASSERT_TRUE(instance);
  float* pitch = instance->buffer(kPitch);
  for (int i = 8; i < 64; ++i) pitch[i] = 0.4f;
  pitch[0] = 0.5f;
  instance->fill(kInput, 0.0f);
  for (int i = 0; i < 64; ++i) instance->buffer(kInput)[i] = static_cast<float>(i + 1);
  ASSERT_TRUE(instance->process(8, 40));  // starts on the first changed sample: ratio 0.5
  for (int i = 8; i < 48; ++i) EXPECT_EQ(instance->buffer(kOutput)[i], 9.0f + (i - 8) * 0.5f) << i;
}

TEST_F(PitchShifter, ANaNPitchKeepsTheLastRatio) {
  auto reference = openWith(0.4f, 900, 128);
  auto instance = openWith(0.4f, 900, 128);
  ASSERT_TRUE(reference && instance);
  auto input = [](int n) { return std::sin(n * 0.01f); };
  EXPECT_EQ(run(*instance, 128, input), run(*reference, 128, input));
  instance->fill(kPitch, kNaN);
  EXPECT_EQ(run(*instance, 2000, input, 128), run(*reference, 2000, input, 128));
}

TEST_F(PitchShifter, AFirstPitchOfMinus20LeavesTheReadHeadOnSlotZero) {
  auto instance = openWith(-20.0f, 900, 512);
  ASSERT_TRUE(instance);
  const std::vector<float> out = run(*instance, 2000, [](int n) { return static_cast<float>(n + 1); });
  for (int n = 0; n < 2000; ++n) ASSERT_EQ(out[n], n < 901 ? 1.0f : n < 1802 ? 902.0f : 1803.0f) << n;
}

TEST_F(PitchShifter, TheLargerRingsStartSilent) {
  // At twice the speed the read head runs ahead of the writes, over slots not written yet.
  auto instance = openWith(0.6f, 3600, 1024);
  ASSERT_TRUE(instance);
  const std::vector<float> out = run(*instance, 1700, [](int) { return 1.0f; });
  EXPECT_EQ(out[0], 1.0f);
  for (int n = 2; n < 1700; ++n) ASSERT_EQ(out[n], 0.0f) << n;
}

TEST_F(PitchShifter, AnyBufferSizeOrPitchGivesFiniteOutput) {
  const int sizes[] = {-32768, -1, 0, 1, 2, 1000, 12345, 32767};
  const float pitches[] = {0.5f, 0.6f, 0.3f, 10.0f, 1e30f, std::numeric_limits<float>::infinity(), -10.0f};
  std::mt19937 random(11);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  for (int size : sizes) {
    for (float pitch : pitches) {
      SCOPED_TRACE("size " + std::to_string(size) + ", pitch " + std::to_string(pitch));
      auto instance = openWith(0.45f, 3600, 256);
      ASSERT_TRUE(instance);
      run(*instance, 2048, [&](int) { return sample(random); });  // heads well inside the ring
      instance->fill(kPitch, pitch);
      instance->setValue(kBufferSize, size);
      for (int b = 0; b < 200; ++b) {
        for (int i = 0; i < 256; ++i) instance->buffer(kInput)[i] = sample(random);
        ASSERT_TRUE(instance->renderBlock());
        for (int i = 0; i < 256; ++i) {
          const float v = instance->buffer(kOutput)[i];
          ASSERT_TRUE(v >= -1.0f && v <= 1.0f) << v;
          // A ring of one slot or none passes the input straight through once the heads are home.
          if (size <= 0 && b > 0) {
            ASSERT_EQ(v, instance->buffer(kInput)[i]);
          }
        }
      }
    }
  }
}

TEST_F(PitchShifter, WritesOnlyTheSamplesOfTheCall) {
  auto reference = openWith(0.4f, 900, 64);
  auto instance = openWith(0.4f, 900, 64);
  ASSERT_TRUE(reference && instance);
  for (int i = 0; i < 64; ++i)
    instance->buffer(kInput)[i] = reference->buffer(kInput)[i] = static_cast<float>(i + 1);
  instance->fill(kOutput, -3.0f);
  ASSERT_TRUE(instance->process(40, 0));
  ASSERT_TRUE(instance->process(50, -4));
  ASSERT_TRUE(instance->process(16, 8));
  ASSERT_TRUE(reference->process(16, 8));
  for (int i = 0; i < 64; ++i) {
    const float expected = i >= 16 && i < 24 ? reference->buffer(kOutput)[i] : -3.0f;
    EXPECT_EQ(instance->buffer(kOutput)[i], expected) << i;
  }
  EXPECT_EQ(instance->buffer(kOutput)[17], 17.5f) << "the empty calls moved neither head";
}

TEST_F(PitchShifter, RendersWithoutAHostCallback) {
  host::HostSettings settings;
  settings.withCallback = false;
  auto instance = open(64, 44100.0f, settings);
  ASSERT_TRUE(instance);
  instance->sendPinStatus(kInput, PinStatus::Streaming);  // no runtime pins: ignored
  const std::vector<float> out = run(*instance, 300, [](int n) { return 0.001f * n; });
  for (int n = 0; n < 300; ++n) ASSERT_EQ(out[n], 0.001f * n) << "the default pitch is 5 V";
  EXPECT_TRUE(instance->calls().empty());
  instance->close();
}

TEST_F(PitchShifter, AHostWithFewerPinsGetsNoStatusReport) {
  host::HostSettings settings;
  settings.pinCount = 2;
  auto instance = open(64, 44100.0f, settings);
  ASSERT_TRUE(instance);
  EXPECT_TRUE(instance->statusReports().empty());
  EXPECT_EQ(instance->calls(HostOpcode::fillInfoBuffer).size(), 1u);
  EXPECT_TRUE(instance->renderBlock());
}

}  // namespace
}  // namespace testing_support
