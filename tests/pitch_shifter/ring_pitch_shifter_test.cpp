// The pitch shifter's ring on its own: starting values, the ratio arithmetic, the heads across
// a change of length, and the bounds of every slot touched for any 16-bit length.
#include "pitch_shifter/ring_pitch_shifter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "reference/pitch_shifter_reference.h"
#include "support/random_signals.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(RingPitchShifter, StartsZeroedEvenInDirtyMemory) {
  std::unique_ptr<unsigned char[]> memory(new unsigned char[sizeof(RingPitchShifter)]);
  std::memset(memory.get(), 0xFF, sizeof(RingPitchShifter));
  auto* ring = new (memory.get()) RingPitchShifter;
  EXPECT_EQ(ring->bufferLength, 900);
  EXPECT_EQ(ring->writeIndex, 0);
  EXPECT_EQ(ring->readPosition, 0.0f);
  EXPECT_EQ(ring->pitchRatio, 0.0f);
  EXPECT_EQ(ring->lastPitch, -20.0f);
  for (int i = 0; i < RingPitchShifter::kCapacity; ++i) ASSERT_EQ(ring->delayBuffer[i], 0.0f) << i;
}

TEST(RingPitchShifter, PrepareResetsTheHeadsAndClearsTheDefaultRingOnly) {
  auto ring = std::make_unique<RingPitchShifter>();
  for (float& v : ring->delayBuffer) v = 7.0f;
  ring->writeIndex = 1234;
  ring->readPosition = 55.5f;
  ring->pitchRatio = 3.0f;
  ring->lastPitch = 0.1f;
  ring->bufferLength = 3600;
  ring->prepare();
  EXPECT_EQ(ring->writeIndex, 0);
  EXPECT_EQ(ring->readPosition, 0.0f);
  EXPECT_EQ(ring->pitchRatio, 0.0f);
  EXPECT_EQ(ring->lastPitch, -20.0f);
  EXPECT_EQ(ring->bufferLength, 900);
  for (int i = 0; i < 900; ++i) ASSERT_EQ(ring->delayBuffer[i], 0.0f) << i;
  EXPECT_EQ(ring->delayBuffer[900], 7.0f);
  EXPECT_EQ(ring->delayBuffer[3601], 7.0f);
}

TEST(RingPitchShifter, TakesTheRatioAtOneVoltPerOctave) {
  struct Case {
    float pitch;
    float ratio;
  };
  // The float nearest 0.6 lies a hair above it: 2^(1 + 2.4e-7) is 2 + 1.4 float steps, which
  // rounds to 2 + 2^-22. The float nearest 0.4 is also a hair above, but 0.5 + 0.35 steps
  // rounds back to exactly 0.5; near 0.3 it is 0.25 + 0.69 steps, which rounds up.
  const Case cases[] = {
      {0.5f, 1.0f}, {0.4f, 0.5f}, {0.6f, 2.0f + 0x1p-22f}, {0.3f, 0.25f + 0x1p-25f}, {0.0f, 0.03125f}};
  for (const Case& c : cases) {
    auto ring = std::make_unique<RingPitchShifter>();
    ring->prepare();
    ring->setPitch(c.pitch);
    EXPECT_EQ(ring->pitchRatio, c.ratio) << c.pitch;
    EXPECT_EQ(ring->lastPitch, c.pitch);
  }
}

TEST(RingPitchShifter, KeepsTheRatioForANaNOrUnchangedPitch) {
  auto ring = std::make_unique<RingPitchShifter>();
  ring->prepare();
  ring->setPitch(-20.0f);
  EXPECT_EQ(ring->pitchRatio, 0.0f) << "the pitch before any other counts as unchanged";
  ring->setPitch(0.4f);
  ring->setPitch(kNaN);
  EXPECT_EQ(ring->pitchRatio, 0.5f);
  EXPECT_EQ(ring->lastPitch, 0.4f);
  ring->pitchRatio = 9.0f;  // no longer what the pitch gives: an equal pitch must not recompute
  ring->setPitch(0.4f);
  EXPECT_EQ(ring->pitchRatio, 9.0f);
}

TEST(RingPitchShifter, HeadsBeyondAShrunkRingFinishTheirStepThenWrap) {
  auto ring = std::make_unique<RingPitchShifter>();
  ring->prepare();
  ring->setBufferLength(3600);
  ring->setPitch(0.5f);
  std::vector<float> in(1000), out(1000);
  for (int i = 0; i < 1000; ++i) in[i] = static_cast<float>(i);
  ring->process(in.data(), out.data(), 1000);
  ASSERT_EQ(ring->writeIndex, 1000);
  ASSERT_EQ(ring->readPosition, 1000.0f);

  ring->setBufferLength(225);
  const float next[2] = {-4.0f, -5.0f};
  float got[2];
  ring->process(next, got, 1);
  EXPECT_EQ(ring->delayBuffer[1000], -4.0f) << "the write lands at the old index";
  EXPECT_EQ(got[0], -4.0f) << "and the read at the old position";
  EXPECT_EQ(ring->writeIndex, 0);
  EXPECT_EQ(ring->readPosition, 0.0f);
  ring->process(next + 1, got + 1, 1);
  EXPECT_EQ(ring->delayBuffer[0], -5.0f);
  EXPECT_EQ(got[1], -5.0f);
  EXPECT_EQ(ring->writeIndex, 1);
}

TEST(RingPitchShifter, EverySixteenBitLengthKeepsBothHeadsInsideTheBuffer) {
  auto ring = std::make_unique<RingPitchShifter>();
  ring->prepare();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> pitch(0.3f, 0.7f);
  std::vector<float> in(40000, 0.25f), out(40000);
  // Push both heads to the far end first.
  ring->setBufferLength(INT16_MAX);
  ring->setPitch(0.5f);
  ring->process(in.data(), out.data(), INT16_MAX);
  ASSERT_EQ(ring->writeIndex, INT16_MAX);

  std::vector<int> lengths;
  for (int v = INT16_MIN; v <= INT16_MAX; ++v) lengths.push_back(v);
  std::shuffle(lengths.begin(), lengths.end(), random);
  for (int length : lengths) {
    ring->setBufferLength(static_cast<int16_t>(length));
    ring->setPitch(pitch(random));
    ring->process(in.data(), out.data(), 3);
    const int end = length > 0 ? length : 0;
    ASSERT_TRUE(ring->writeIndex >= 0 && ring->writeIndex <= end) << length << ": " << ring->writeIndex;
    ASSERT_TRUE(ring->readPosition >= 0.0f && ring->readPosition <= end)
        << length << ": " << ring->readPosition;
    ASSERT_EQ(out[2], 0.25f) << length;
  }
  EXPECT_LT(INT16_MAX + 1, RingPitchShifter::kCapacity) << "the slot after the read head is inside too";
}

}  // namespace

namespace testing_support {
namespace {

// The ring against the plain routine on every vector path: random pitches (also above a ratio
// of 2.5, where the reads spread wider than a group's window), buffer lengths (the list's and
// odd ones, also below 1 and up to 16-bit), input with NaN, infinities and subnormals, calls of
// any length, state carried on. Every output sample and the heads must match bit for bit.
TEST(RingPitchShifter, RendersExactlyAsThePlainRoutine) {
  const int16_t lengths[] = {225, 450, 900, 1800, 3600, 1, 0, -3, 7, 32767};
  const float pitches[] = {0.5f, 0.6f, 0.4f, 0.55f, 0.3f, 0.63f, 1.2f, -20.0f, 0.5000001f};
  for (simd::Level level : runnableLevels()) {
    SCOPED_TRACE(levelName(level));
    RandomSignals random(5);
    auto ring = std::make_unique<RingPitchShifter>();
    auto plain = std::make_unique<reference::PitchShifterReference>();
    ring->prepare();
    std::vector<float> input, expected, actual;
    for (int call = 0; call < 4000; ++call) {
      if (random.integer(0, 40) == 0) {
        const int16_t length = lengths[random.integer(0, 9)];
        ring->setBufferLength(length);
        plain->bufferLength = length;
      }
      const float pitch = random.integer(0, 3) == 0 ? static_cast<float>(random.uniform(0.0, 1.0))
                                                    : pitches[random.integer(0, 8)];
      const int count = random.integer(0, 5) == 0 ? random.integer(0, 9) : random.integer(0, 700);
      input = random.samples(count + 1);
      expected.assign(static_cast<size_t>(count) + 1, 0.0f);
      actual = expected;
      ring->setPitch(pitch);
      plain->process(input.data(), &pitch, static_cast<int16_t>(plain->bufferLength), expected.data(), count);
      ring->process(input.data(), actual.data(), count, level);
      ASSERT_EQ(std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)), 0)
          << "call " << call;
      ASSERT_EQ(ring->writeIndex, plain->writeIndex) << "call " << call;
      ASSERT_EQ(ring->readPosition, plain->readPosition) << "call " << call;
    }
  }
}

}  // namespace
}  // namespace testing_support
