// The oscillator through the host: descriptor, pins, open, pitch and limit handling per call,
// the waveform selector, and rendering without a host.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "oscillator/oscillator_pins.h"
#include "support/module_fixture.h"

namespace testing_support {
namespace {

using namespace oscillator_pins;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kTwoPi = 6.2831853071795864;

// Opens the oscillator module for each test and gives the tests two steps: openWith fixes the
// controls, nextBlock renders on from the current phase. Two instances opened alike and rendered
// the same number of times should give equal blocks, and most comparisons below rest on that, so
// an extra nextBlock on one side puts the pair out of step.
class Oscillator : public ModuleTest {
 protected:
  Oscillator() : ModuleTest(modulePath("oscillator")) {}
  // An instance set to constant controls.
  std::unique_ptr<host::ModuleInstance> openWith(int waveform, float pitch, float limit, int blockSize = 64) {
    auto instance = open(blockSize);
    // Passes the failure on as null so that the test can stop with ASSERT_TRUE.
    if (!instance) return nullptr;
    instance->setValue(kWaveform, waveform);
    instance->fill(kPitch, pitch);
    instance->fill(kLimit, limit);
    return instance;
  }
  // The output of the next block.
  static std::vector<float> nextBlock(host::ModuleInstance& instance) {
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(instance.renderBlock());
    const float* out = instance.buffer(kSignalOut);
    // Copied out, since the next render writes into the same buffer.
    return std::vector<float>(out, out + instance.blockSize());
  }
};

TEST_F(Oscillator, OpenInstallsTheRoutineFirstAndReportsStreamingOnce) {
  auto instance = host::ModuleInstance::create(*library);
  ASSERT_TRUE(instance);
  // Set before open, because the status report sent during open has to carry this clock.
  instance->setSampleClock(777);
  instance->open();
  std::vector<int> opcodes;
  for (const host::CallbackCall& c : instance->calls()) opcodes.push_back(c.opcode);
  const std::vector<int> expected = {HostOpcode::processFunctionChanged, HostOpcode::getPinCount,
                                     HostOpcode::getSampleClock, HostOpcode::setPinStatus};
  EXPECT_EQ(opcodes, expected);
  ASSERT_EQ(instance->statusReports().size(), 1u);
  EXPECT_EQ(instance->statusReports()[0].pin, kSignalOut);
  EXPECT_EQ(instance->statusReports()[0].status, PinStatus::Streaming);
  EXPECT_EQ(instance->statusReports()[0].clock, 777);

  // Input statuses change nothing: no report, no other routine, no sleep.
  instance->clearLog();
  // Clearing the log first means that any callback made from here on, in the status changes or the
  // 40 blocks, shows up as a call.
  for (int pin : {kPitch, kWaveform, kLimit})
    for (int status : {PinStatus::Static, PinStatus::Changed, PinStatus::Streaming})
      instance->sendPinStatus(pin, status);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(instance->renderBlock());
  EXPECT_TRUE(instance->calls().empty());
}

// Pitch is in host samples, where 0.1 is one volt: 0.5 is 5 V.
struct FrequencyCase {
  float pitch;
  float sampleRate;
  double hertz;
};

TEST_F(Oscillator, FollowsOneVoltPerOctaveFrom440HzAtFiveVolts) {
  // The frequency is 440 * 2^(10 * pitch - 5). A pitch of 0.6 gives 2^1, so 880 Hz; 0.75 gives
  // 2^2.5, so 2489.0159 Hz.
  const FrequencyCase cases[] = {
      {0.5f, 44100.0f, 440.0}, {0.6f, 44100.0f, 880.0},      {0.4f, 48000.0f, 220.0},
      {0.1f, 44100.0f, 27.5},  {0.75f, 96000.0f, 2489.0159},
  };
  for (const FrequencyCase& c : cases) {
    SCOPED_TRACE("pitch " + std::to_string(c.pitch) + " at " + std::to_string(c.sampleRate));
    auto instance = open(64, c.sampleRate);
    ASSERT_TRUE(instance);
    instance->setValue(kWaveform, kSin);
    instance->fill(kPitch, c.pitch);
    // The pitch as the float the host delivers, a hair off the nominal value.
    const double hertz = 440.0 * std::pow(2.0, 10.0 * static_cast<double>(c.pitch) - 5.0);
    ASSERT_NEAR(hertz, c.hertz, 1e-3);
    const std::vector<float> out = nextBlock(*instance);
    // The phase starts at zero and moves on before each sample is taken, so the first output is
    // the sine of one increment, not of zero. That is why n starts at 1 and reads out[n - 1].
    for (int n = 1; n <= 64; ++n)
      EXPECT_NEAR(out[n - 1], 0.5 * std::sin(n * kTwoPi * hertz / c.sampleRate), 1e-5) << n;
  }
}

TEST_F(Oscillator, TheFirstSineSampleAt440HzIsHalfTheSineOfTheIncrement) {
  auto instance = openWith(kSin, 0.5f, 0.1f);
  ASSERT_TRUE(instance);
  // One increment is 2 * pi * 440 / 44100 = 0.0626894 radians; half its sine is 0.0313242.
  EXPECT_NEAR(nextBlock(*instance)[0], 0.0313242, 1e-7);
}

TEST_F(Oscillator, ReadsPitchOnceACallAtItsStartOffset) {
  auto reference = openWith(kSin, 0.5f, 0.1f, 32);
  auto instance = openWith(kSin, 0.5f, 0.1f, 32);
  ASSERT_TRUE(reference && instance);
  float* pitch = instance->buffer(kPitch);
  // Element 0, where the call starts, keeps 0.5, so the whole block must match the unchanged
  // reference.
  for (int i = 17; i < 32; ++i) pitch[i] = 0.8f;  // a change inside the call
  EXPECT_EQ(nextBlock(*instance), nextBlock(*reference));

  // The next call starts on a changed sample: the new pitch holds for all of it.
  auto faster = openWith(kSin, 0.8f, 0.1f, 32);
  ASSERT_TRUE(faster);
  instance->fill(kPitch, 0.8f);
  reference->fill(kPitch, 0.8f);
  nextBlock(*faster);
  EXPECT_EQ(nextBlock(*instance), nextBlock(*reference));
  // Both now run at 0.8, but faster also spent its first block at 0.8 while instance spent it at
  // 0.5, so their phases differ.
  EXPECT_NE(nextBlock(*instance), nextBlock(*faster)) << "the phase carries over; only the increment changed";

  // Within a call the control is taken at the call's own start, not at element 0.
  auto offset = openWith(kSin, 0.5f, 0.1f, 32);
  ASSERT_TRUE(offset);
  // Only element 8 is changed. If the module read element 0 it would run at 0.5 and differ from
  // direct, which holds 0.8 throughout.
  offset->buffer(kPitch)[8] = 0.8f;
  ASSERT_TRUE(offset->process(8, 24));
  auto direct = openWith(kSin, 0.8f, 0.1f, 32);
  ASSERT_TRUE(direct);
  ASSERT_TRUE(direct->process(8, 24));
  for (int i = 8; i < 32; ++i) EXPECT_EQ(offset->buffer(kSignalOut)[i], direct->buffer(kSignalOut)[i]) << i;
}

TEST_F(Oscillator, ANaNPitchKeepsTheLastIncrement) {
  auto reference = openWith(kCos, 0.55f, 0.1f);
  auto instance = openWith(kCos, 0.55f, 0.1f);
  ASSERT_TRUE(reference && instance);
  // A valid pitch has to be rendered first so that there is an increment to keep.
  EXPECT_EQ(nextBlock(*instance), nextBlock(*reference));
  instance->fill(kPitch, kNaN);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nextBlock(*instance), nextBlock(*reference));
}

TEST_F(Oscillator, APitchOfMinus20BeforeAnyOtherLeavesThePhaseAtZero) {
  // The frequency would be 440 * 2^-205 Hz, far too low to move the phase visibly. The cosine
  // stays at 1 and the output at exactly 0.5, so any drift shows at once.
  auto instance = openWith(kCos, -20.0f, 0.1f);
  ASSERT_TRUE(instance);
  for (int b = 0; b < 3; ++b)
    for (float v : nextBlock(*instance)) ASSERT_EQ(v, 0.5f);
}

TEST_F(Oscillator, ReadsTheSampleRateOnlyAtOpen) {
  auto reference = openWith(kSin, 0.5f, 0.1f);
  auto instance = openWith(kSin, 0.5f, 0.1f);
  ASSERT_TRUE(reference && instance);
  // Were the rate read again, the increment would double and the very first block would differ.
  instance->setSampleRate(22050.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nextBlock(*instance), nextBlock(*reference));
}

TEST_F(Oscillator, AnUnusableSampleRateRunsAt44100) {
  auto reference = openWith(kSin, 0.5f, 0.1f);
  ASSERT_TRUE(reference);
  const std::vector<float> expected = nextBlock(*reference);
  // NaN compares false with everything, so a check for rate <= 0 alone would let it through.
  for (float rate : {0.0f, -48000.0f, kNaN}) {
    SCOPED_TRACE(rate);
    auto instance = open(64, rate);
    ASSERT_TRUE(instance);
    instance->setValue(kWaveform, kSin);
    instance->fill(kPitch, 0.5f);
    EXPECT_EQ(nextBlock(*instance), expected);
  }
}

TEST_F(Oscillator, ClampsLimitOnceACall) {
  struct Case {
    float limit;
    float behavesAs;
  };
  // Limits are held to -0.5..0.5, and NaN has to land on the lower end. A clamp rewritten with its
  // comparisons the other way round can easily send NaN to the upper end or pass it on.
  const Case cases[] = {{0.9f, 0.5f}, {100.0f, 0.5f}, {-0.51f, -0.5f}, {-7.0f, -0.5f}, {kNaN, -0.5f}};
  for (int waveform : {kTan, kHypertan, kSqrSaw, kSquare}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("waveform " + std::to_string(waveform) + ", limit " + std::to_string(c.limit));
      auto expected = openWith(waveform, 0.62f, c.behavesAs);
      auto instance = openWith(waveform, 0.62f, c.limit);
      ASSERT_TRUE(expected && instance);
      // At pitch 0.62 a period is about 44 samples, so four blocks of 64 cover nearly six periods.
      for (int b = 0; b < 4; ++b) EXPECT_EQ(nextBlock(*instance), nextBlock(*expected));
    }
  }
  // Only the sample at the call's start counts.
  auto expected = openWith(kSquare, 0.62f, 0.0f);
  auto instance = openWith(kSquare, 0.62f, 0.0f);
  ASSERT_TRUE(expected && instance);
  // Starts at 1 to leave element 0 at limit 0. At 0.5 the square would turn into the sine, so
  // reading a later element could not go unnoticed.
  for (int i = 1; i < 64; ++i) instance->buffer(kLimit)[i] = 0.5f;
  EXPECT_EQ(nextBlock(*instance), nextBlock(*expected));
}

TEST_F(Oscillator, SquareSpansTheSineAtFullLimitAndJumpsAtZero) {
  auto sine = openWith(kSin, 0.52f, 0.5f, 256);
  auto fullSquare = openWith(kSquare, 0.52f, 0.5f, 256);
  auto hardSquare = openWith(kSquare, 0.52f, 0.0f, 256);
  ASSERT_TRUE(sine && fullSquare && hardSquare);
  int highs = 0, lows = 0;
  for (int b = 0; b < 8; ++b) {
    const std::vector<float> s = nextBlock(*sine);
    EXPECT_EQ(nextBlock(*fullSquare), s);
    const std::vector<float> q = nextBlock(*hardSquare);
    for (size_t i = 0; i < q.size(); ++i) {
      // With limit 0 only the sign of the sine is left: 0.5 above zero, -0.5 below, and 0 where
      // the sine is exactly 0.
      ASSERT_EQ(q[i], s[i] > 0.0f ? 0.5f : s[i] < 0.0f ? -0.5f : 0.0f) << i;
      highs += q[i] == 0.5f;
      lows += q[i] == -0.5f;
    }
  }
  // Silence from both instances would satisfy the checks above; these counts make sure that both
  // halves of the wave were seen.
  EXPECT_GT(highs, 0);
  EXPECT_GT(lows, 0);
}

TEST_F(Oscillator, AWaveformOutsideTheListRendersTheSine) {
  auto sine = openWith(kSin, 0.47f, -0.2f);
  ASSERT_TRUE(sine);
  const std::vector<float> expected = nextBlock(*sine);
  for (int waveform : {0, 7, -3, 32767}) {
    SCOPED_TRACE(waveform);
    auto instance = openWith(waveform, 0.47f, -0.2f);
    ASSERT_TRUE(instance);
    EXPECT_EQ(nextBlock(*instance), expected);
  }
}

TEST_F(Oscillator, EveryShapeStaysWithinFiveVolts) {
  // Counting from kSin to kSquare relies on the waveform values being consecutive with these two
  // at the ends. The range check in the loop also fails on NaN, since both comparisons are then
  // false.
  for (int waveform = kSin; waveform <= kSquare; ++waveform) {
    for (float limit : {0.5f, 0.25f, 0.0f, -0.3f}) {
      SCOPED_TRACE("waveform " + std::to_string(waveform) + ", limit " + std::to_string(limit));
      auto instance = openWith(waveform, 0.5f, limit, 1024);
      ASSERT_TRUE(instance);
      for (int b = 0; b < 4; ++b)
        for (float v : nextBlock(*instance)) ASSERT_TRUE(v >= -0.5f && v <= 0.5f) << v;
    }
  }
}

TEST_F(Oscillator, PitchesFarOutsideTheAudioRangeStayFinite) {
  // A pitch of 15 asks for 440 * 2^145 Hz, about 2e46, more than a float can hold; 1e20 overflows
  // a double as well, and -1e20 goes down to zero.
  for (float pitch : {15.0f, 1e20f, std::numeric_limits<float>::infinity(), -15.0f, -1e20f}) {
    for (int waveform = kSin; waveform <= kSquare; ++waveform) {
      SCOPED_TRACE("pitch " + std::to_string(pitch) + ", waveform " + std::to_string(waveform));
      auto instance = openWith(waveform, pitch, 0.3f, 1024);
      ASSERT_TRUE(instance);
      for (int b = 0; b < 8; ++b)
        for (float v : nextBlock(*instance)) ASSERT_TRUE(v >= -0.5f && v <= 0.5f) << v;
      // Back in the audio range, the oscillator still works.
      instance->fill(kPitch, 0.5f);
      // A phase that had become infinite or NaN would stay so and spoil this block too, even with
      // a normal pitch.
      for (float v : nextBlock(*instance)) ASSERT_TRUE(v >= -0.5f && v <= 0.5f) << v;
    }
  }
}

TEST_F(Oscillator, WritesOnlyTheSamplesOfTheCall) {
  auto reference = openWith(kSin, 0.5f, 0.1f);
  auto instance = openWith(kSin, 0.5f, 0.1f);
  ASSERT_TRUE(reference && instance);
  // -3 lies outside the -0.5..0.5 that the oscillator puts out, so an untouched sample cannot be
  // mistaken for a written one.
  instance->fill(kSignalOut, -3.0f);
  // A call with a count of zero or below must write nothing and leave the phase alone. The third
  // call then writes samples 16 to 23 only.
  ASSERT_TRUE(instance->process(40, 0));
  ASSERT_TRUE(instance->process(50, -4));
  ASSERT_TRUE(instance->process(16, 8));
  ASSERT_TRUE(reference->process(16, 8));
  for (int i = 0; i < 64; ++i) {
    const float expected = i >= 16 && i < 24 ? reference->buffer(kSignalOut)[i] : -3.0f;
    EXPECT_EQ(instance->buffer(kSignalOut)[i], expected) << i;
  }
  // The empty calls left the phase where it was.
  EXPECT_NEAR(instance->buffer(kSignalOut)[16], 0.0313242, 1e-7);
}

TEST_F(Oscillator, RendersWithoutAHostCallback) {
  host::HostSettings settings;
  // With no callback the module can neither ask for the pin count and clock nor report a status,
  // yet open, render and close must still work.
  settings.withCallback = false;
  auto instance = open(64, 44100.0f, settings);
  ASSERT_TRUE(instance);
  instance->setValue(kWaveform, kSin);
  instance->fill(kPitch, 0.5f);
  instance->sendPinStatus(kPitch, PinStatus::Streaming);  // no runtime pins: ignored
  EXPECT_NEAR(nextBlock(*instance)[0], 0.0313242, 1e-7);
  EXPECT_TRUE(instance->calls().empty());
  instance->close();
}

TEST_F(Oscillator, AHostWithFewerPinsGetsNoStatusReport) {
  host::HostSettings settings;
  // The output pin lies beyond the two pins this host says it has, so a status report would name a
  // pin unknown to the host. Rendering goes on regardless.
  settings.pinCount = 2;
  auto instance = open(64, 44100.0f, settings);
  ASSERT_TRUE(instance);
  EXPECT_TRUE(instance->statusReports().empty());
  EXPECT_TRUE(instance->renderBlock());
}

}  // namespace
}  // namespace testing_support
