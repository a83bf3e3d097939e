// The reverb module through the host: descriptor, pins, the control mapping, bypass, mono
// operation, the Freeze and Gated modes, and bad input.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "reverb/reverb_fixture.h"

namespace testing_support {
namespace {

// Runs reverb module instances through their pin buffers and checks the output against a
// ReverbNetwork set directly to the expected parameters, or against a second instance treated
// differently. A test opens an instance, fills the control pins, then streams audio in blocks;
// renderStream rewrites only the two audio inputs, so a control filled once stays in force.
// Instances and networks carry their delay contents from call to call, so two that are compared
// must have received matching samples since their first block. Wet sound first arrives 1116
// samples after its input, so streams that listen for it run longer than that.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Renders blocks of a stereo signal through a module, the signals holding whole blocks.
struct Stream {
  std::vector<float> left, right;
  // The right channel takes the next seed, so Stream(n, 20) uses seeds 20 and 21. Streams meant to
  // be unrelated need seeds at least two apart, or one's left channel repeats the other's right.
  Stream(int samples, uint32_t seed) : left(noise(samples, seed)), right(noise(samples, seed + 1)) {}
  static Stream silence(int samples) {
    Stream s(0, 0);
    s.left.assign(static_cast<size_t>(samples), 0.0f);
    s.right.assign(static_cast<size_t>(samples), 0.0f);
    return s;
  }
  int samples() const { return static_cast<int>(left.size()); }
};

struct Rendered {
  std::vector<float> left, right;
};

// Each pass overwrites both audio inputs, renders one block and appends both outputs. Samples
// after the last whole block are dropped, so 300 samples at a block size of 256 give 256 back. The
// block size must be positive: with 0 the loop would not advance. A failed render is only an
// EXPECT, since a function that returns a value cannot use the ASSERT macros.
Rendered renderStream(host::ModuleInstance& instance, const Stream& in) {
  const int n = instance.blockSize();
  Rendered out;
  for (int start = 0; start + n <= in.samples(); start += n) {
    std::copy(&in.left[start], &in.left[start] + n, instance.buffer(kLeftIn));
    std::copy(&in.right[start], &in.right[start] + n, instance.buffer(kRightIn));
    EXPECT_TRUE(instance.renderBlock());
    out.left.insert(out.left.end(), instance.buffer(kLeftOut), instance.buffer(kLeftOut) + n);
    out.right.insert(out.right.end(), instance.buffer(kRightOut), instance.buffer(kRightOut) + n);
  }
  return out;
}

// Renders the whole signal in one call, whatever block size the module used, so a match also shows
// that cutting the signal into blocks makes no difference. The network is taken by reference and
// keeps its tail, so a second call continues the first. Both inputs must have the same length, as
// left alone sets the count.
Rendered renderReference(ReverbNetwork& network, const std::vector<float>& left,
                         const std::vector<float>& right) {
  Rendered out{std::vector<float>(left.size()), std::vector<float>(left.size())};
  network.render(left.data(), right.data(), out.left.data(), out.right.data(), static_cast<int>(left.size()));
  return out;
}

// How much of a reference signal a block carries: the least-squares gain of out against ref.
double gainAgainst(const float* out, const float* ref, int count) {
  // The gain is sum(out * ref) / sum(ref * ref): if out is ref scaled by 7/8, the result is 0.875.
  // An all-zero reference gives 0 rather than a division by zero, so a caller should know that its
  // reference sounds.
  double cross = 0.0, power = 0.0;
  for (int i = 0; i < count; ++i) {
    cross += static_cast<double>(out[i]) * ref[i];
    power += static_cast<double>(ref[i]) * ref[i];
  }
  return power > 0.0 ? cross / power : 0.0;
}

using ReverbModuleTest = ReverbTest;

// The first EXPECT compares addresses, the second the text. The instance made in the inner braces
// is already gone when the properties are asked for again, so the pointer a host kept must outlive
// both its opening and its closing.
TEST_F(ReverbModuleTest, KeepsItsAboutTextInPlaceWhileInstancesComeAndGo) {
  ModuleProperties p{};
  ASSERT_EQ(library->getModuleProperties()(0, &p), 1);
  const char* about = p.about;
  { auto instance = open(256); }
  ModuleProperties again{};
  ASSERT_EQ(library->getModuleProperties()(0, &again), 1);
  EXPECT_EQ(again.about, about);
  EXPECT_STREQ(about, "Kalto-Reverb module v1.3.5\n");
}

TEST_F(ReverbModuleTest, HandsTheHostARecordWithTheReverbsMagic) {
  auto instance = create();
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance->record()->magic, 0x8D000001u);
  EXPECT_EQ(instance->record()->version, 1);
}

struct ControlCase {
  const char* what;
  float size, width, damp, mix;  // signal units, at each block's first sample
  NetworkParameters expected;
  // NaN stands for "not set" because 0.0f is a value that a case really uses; the test asks with
  // isnan, as NaN compares unequal even to itself.
  float laterSize = kNaN;  // when set: "Size" for the rest of each block
};

TEST_F(ReverbModuleTest, MapsTheControlsOntoTheNetwork) {
  // In signal units 1.0 is 10 V. The expected values follow from roomSize = size * 0.28 + 0.7,
  // damp = damp * 0.4, wet = 3 * mix + 1.5 and dry = (0.5 - mix) * 2, after limiting Size and
  // Width to 0.01..0.98 and Damp to 0.01..1. Size at 0 V thus gives 0.01 * 0.28 + 0.7 = 0.7028,
  // and at 10 V 0.98 * 0.28 + 0.7 = 0.9744. Mix stops at 0.5, where wet is 3 and dry is 0.
  const ControlCase cases[] = {
      {"default pins", 0.5f, 0.5f, 0.5f, 0.0f, {0.84f, 0.5f, 0.2f, 1.5f, 1.0f}},
      {"Mix at +5 V is all wet", 0.5f, 0.5f, 0.5f, 0.5f, {0.84f, 0.5f, 0.2f, 3.0f, 0.0f}},
      {"Mix above +5 V", 0.5f, 0.5f, 0.5f, 0.8f, {0.84f, 0.5f, 0.2f, 3.0f, 0.0f}},
      {"Mix just above -5 V",
       0.5f,
       0.5f,
       0.5f,
       -0.4990234375f,
       {0.84f, 0.5f, 0.2f, 0.0029296875f, 1.998046875f}},
      {"Size at 0 V", 0.0f, 0.5f, 0.5f, 0.0f, {0.7028f, 0.5f, 0.2f, 1.5f, 1.0f}},
      {"Size at 10 V", 1.0f, 0.5f, 0.5f, 0.0f, {0.9744f, 0.5f, 0.2f, 1.5f, 1.0f}},
      {"Size far above its range", 1e30f, 0.5f, 0.5f, 0.0f, {0.9744f, 0.5f, 0.2f, 1.5f, 1.0f}},
      {"Size at minus infinity", -kInf, 0.5f, 0.5f, 0.0f, {0.7028f, 0.5f, 0.2f, 1.5f, 1.0f}},
      {"Damp above 10 V", 0.5f, 0.5f, 2.0f, 0.0f, {0.84f, 0.5f, 0.4f, 1.5f, 1.0f}},
      {"Damp below 0 V", 0.5f, 0.5f, -1.0f, 0.0f, {0.84f, 0.5f, 0.004f, 1.5f, 1.0f}},
      {"Width at 0 V", 0.5f, 0.0f, 0.5f, 0.0f, {0.84f, 0.01f, 0.2f, 1.5f, 1.0f}},
      {"Width above 10 V", 0.5f, 1.5f, 0.5f, 0.0f, {0.84f, 0.98f, 0.2f, 1.5f, 1.0f}},
      {"Width at infinity", 0.5f, kInf, 0.5f, 0.0f, {0.84f, 0.98f, 0.2f, 1.5f, 1.0f}},
      // Values whose mappings come out a step away when worked out in single precision.
      {"mid-range values, mapped in double precision and rounded once",
       0.36f,
       0.33f,
       0.33f,
       0.122f,
       {static_cast<float>(0.36f * 0.28 + 0.7), 0.33f, static_cast<float>(0.33f * 0.4),
        static_cast<float>(3.0 * 0.122f + 1.5), static_cast<float>((0.5 - 0.122f) * 2.0)}},
      {"a change within a block waits for the next",
       0.5f,
       0.5f,
       0.5f,
       0.0f,
       {0.84f, 0.5f, 0.2f, 1.5f, 1.0f},
       0.0f},
  };
  constexpr int kBlock = 128;
  const Stream in(40 * kBlock, 20);
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto instance = open(kBlock);
    ASSERT_TRUE(instance);
    if (std::string(c.what) != "default pins") {  // the defaults are what the host wrote
      instance->fill(kSize, c.size);
      instance->fill(kWidth, c.width);
      instance->fill(kDamp, c.damp);
      instance->fill(kMix, c.mix);
    }
    // Sample 0 keeps c.size and only the rest of the buffer changes. As the buffer is not refilled
    // between blocks, every block starts with c.size again, and the later value must never reach
    // the network.
    if (!std::isnan(c.laterSize))
      std::fill(instance->buffer(kSize) + 1, instance->buffer(kSize) + kBlock, c.laterSize);
    const Rendered out = renderStream(*instance, in);
    auto reference = referenceNetwork(c.expected);
    const Rendered expected = renderReference(*reference, in.left, in.right);
    // Exact equality from the first sample on means that the parameters must be in place before
    // any audio is rendered; a control applied one block late would leave a different tail.
    ASSERT_EQ(out.left, expected.left);
    ASSERT_EQ(out.right, expected.right);
  }
}

TEST_F(ReverbModuleTest, StereoGainsRoundWidthAndWetOnlyOnce) {
  // An impulse's first arrival, 0.03 from left comb 1 at sample 1116, is the only wet sound
  // there: the left output shows it times the direct gain, the right output times the cross
  // gain. Each gain is (1 +- width) / 2 * wet, rounded to a float once; rounding 1 +- width
  // first moves these widths' gains by a step.
  constexpr int kBlock = 256;
  constexpr float kWet = 1.5f;  // Mix at 0 V
  for (float width : {0.04f, 0.05f, 0.1f, 0.15f, 0.35f, 0.42f}) {
    SCOPED_TRACE(width);
    auto instance = open(kBlock);
    ASSERT_TRUE(instance);
    instance->fill(kWidth, width);  // inside its range: the network's width is this float
    // Five blocks make 1280 samples, enough to reach sample 1116. The input there is silent again,
    // so no dry sound is added to the arrival being measured.
    Stream impulse = Stream::silence(5 * kBlock);
    // The combs are fed the scaled sum of both inputs, so the impulse goes into both channels to
    // give the full 0.03.
    impulse.left[0] = impulse.right[0] = 1.0f;
    const Rendered out = renderStream(*instance, impulse);
    // The 1.0 makes the whole product double, and the cast is the single rounding. For width 0.1
    // the direct gain is 1.1 * 0.5 * 1.5 = 0.825 and the cross gain 0.9 * 0.5 * 1.5 = 0.675.
    const float direct = static_cast<float>((1.0 + width) * 0.5 * kWet);
    const float cross = static_cast<float>((1.0 - width) * 0.5 * kWet);
    EXPECT_EQ(out.left[1116], 0.03f * direct);
    EXPECT_EQ(out.right[1116], 0.03f * cross);
  }
}

TEST_F(ReverbModuleTest, MixAtMinusFiveVoltsCopiesTheInputsBitForBit) {
  constexpr int kBlock = 64;
  const uint32_t patterns[] = {0x7FC12345u, 0x80000000u, 0x00000001u, 0x7F800000u, 0xFF800000u, 0x3F800000u};
  // The limit itself, a value below it and minus infinity must all bypass, whereas the mapping
  // test's -0.4990234375 is still rendered through the network.
  for (float mix : {-0.5f, -0.75f, -kInf}) {
    SCOPED_TRACE(mix);
    auto instance = open(kBlock);
    ASSERT_TRUE(instance);
    instance->fill(kMix, mix);
    std::vector<float> left = noise(kBlock, 30), right = noise(kBlock, 31);
    // memcpy places the bit patterns at samples 0, 7, 14 and so on up to 35 without any float
    // arithmetic that could alter them. The outputs are compared with memcmp for the same reason:
    // == fails on equal NaNs and takes -0.0 for 0.0.
    for (size_t i = 0; i < 6; ++i) std::memcpy(&left[i * 7], &patterns[i], sizeof(float));
    for (int block = 0; block < 3; ++block) {
      load(*instance, kLeftIn, left.data(), kBlock);
      load(*instance, kRightIn, right.data(), kBlock);
      ASSERT_TRUE(instance->renderBlock());
      EXPECT_EQ(std::memcmp(instance->buffer(kLeftOut), left.data(), sizeof(float) * kBlock), 0);
      EXPECT_EQ(std::memcmp(instance->buffer(kRightOut), right.data(), sizeof(float) * kBlock), 0);
    }
  }
}

TEST_F(ReverbModuleTest, AnUnconnectedRightInputLetsTheLeftFeedBothChannels) {
  constexpr int kBlock = 128;
  auto instance = open(kBlock);
  ASSERT_TRUE(instance);
  instance->sendPinStatus(kLeftIn, PinStatus::Streaming);
  // The connection flag is changed before the status is sent, here and when reconnecting, so the
  // new state is already there when the module hears of it.
  instance->pin(kRightIn).connected = false;
  instance->sendPinStatus(kRightIn, PinStatus::Static);

  const Stream in(30 * kBlock, 40);  // whatever "R In" carries is ignored
  const Rendered mono = renderStream(*instance, in);
  auto reference = referenceNetwork({0.84f, 0.5f, 0.2f, 1.5f, 1.0f});
  // The left signal goes to both reference inputs. This same network renders the stereo part
  // below, so its tail from the mono part must match the module's too: the switch may not clear or
  // disturb the delays.
  const Rendered expected = renderReference(*reference, in.left, in.left);
  ASSERT_EQ(mono.left, expected.left);
  ASSERT_EQ(mono.right, expected.right);

  // Connected again, the right input is used from the next segment on.
  instance->pin(kRightIn).connected = true;
  instance->sendPinStatus(kRightIn, PinStatus::Streaming);
  const Stream next(10 * kBlock, 42);
  const Rendered stereo = renderStream(*instance, next);
  const Rendered expectedStereo = renderReference(*reference, next.left, next.right);
  EXPECT_EQ(stereo.left, expectedStereo.left);
  EXPECT_EQ(stereo.right, expectedStereo.right);
}

// Two instances with the same settings: one keeps getting noise, the other silence.
struct Pair {
  std::unique_ptr<host::ModuleInstance> fed, starved;
  void set(int pin, float value) {
    fed->fill(pin, value);
    starved->fill(pin, value);
  }
  void setMode(int mode) {
    fed->setValue(kMode, mode);
    starved->setValue(kMode, mode);
  }
};

TEST_F(ReverbModuleTest, FreezeHoldsTheSoundWhileTheGateIsHigh) {
  constexpr int kBlock = 256;
  Pair pair{open(kBlock), open(kBlock)};
  ASSERT_TRUE(pair.fed && pair.starved);
  pair.setMode(kFreeze);
  pair.set(kMix, 0.5f);  // all wet
  // Both instances get the same 5120 samples before the gate rises, so they freeze the same
  // content. With Mix all wet, no dry input can hide in the comparison.
  const Stream warmUp(20 * kBlock, 50);
  EXPECT_EQ(renderStream(*pair.fed, warmUp).left, renderStream(*pair.starved, warmUp).left);

  // Gate high: the input no longer enters.
  pair.set(kGate, 0.5f);
  // The fed instance renders one block more than the starved one. That eleventh block, from sample
  // 2560 on, is what the starved instance must produce when it comes back from the bypass.
  const Stream loud(11 * kBlock, 52);
  const Rendered held = renderStream(*pair.fed, loud);
  const Rendered starved = renderStream(*pair.starved, Stream::silence(10 * kBlock));
  EXPECT_TRUE(std::equal(starved.left.begin(), starved.left.end(), held.left.begin()));
  // Two silent outputs would also be equal, so this shows that something is really being held.
  EXPECT_TRUE(anyNonZero(&held.left[10 * kBlock], kBlock));

  // A bypass leaves the frozen content in place: raising Mix again resumes where it paused.
  pair.starved->fill(kMix, -0.5f);
  for (int block = 0; block < 3; ++block) ASSERT_TRUE(pair.starved->renderBlock());
  pair.starved->fill(kMix, 0.5f);
  ASSERT_TRUE(pair.starved->renderBlock());
  for (int i = 0; i < kBlock; ++i)
    ASSERT_EQ(pair.starved->buffer(kLeftOut)[i], held.left[10 * kBlock + i]) << i;

  // Gate low: the held sound decays and the input enters again.
  pair.set(kGate, 0.0f);
  // Each instance has now rendered eleven frozen blocks, the three bypassed ones not counting, so
  // both hold the same content and a difference can only come from the new input. Eight blocks are
  // 2048 samples, long enough for that input to be heard.
  const Rendered fedAgain = renderStream(*pair.fed, Stream(8 * kBlock, 54));
  EXPECT_NE(fedAgain.left, renderStream(*pair.starved, Stream::silence(8 * kBlock)).left);
}

TEST_F(ReverbModuleTest, AGateThatIsNotANumberCountsAsLow) {
  constexpr int kBlock = 256;
  Pair pair{open(kBlock), open(kBlock)};
  ASSERT_TRUE(pair.fed && pair.starved);
  pair.setMode(kFreeze);
  pair.set(kMix, 0.5f);
  pair.set(kGate, kNaN);
  const Stream warmUp(20 * kBlock, 56);
  renderStream(*pair.fed, warmUp);
  renderStream(*pair.starved, warmUp);
  // Both instances get noise here, but from different seeds. Were NaN taken as high, neither input
  // would enter and the outputs would agree.
  const Rendered fed = renderStream(*pair.fed, Stream(8 * kBlock, 58));
  const Rendered starved = renderStream(*pair.starved, Stream(8 * kBlock, 60));
  EXPECT_NE(fed.left, starved.left) << "the input still enters";
}

TEST_F(ReverbModuleTest, LeavingFreezeModeLetsTheInputInAgain) {
  constexpr int kBlock = 256;
  // Besides the two named modes, a bare 7 must also end the freeze. The int{} conversions give the
  // list a single element type.
  for (int nextMode : {int{kNormal}, int{kGated}, 7}) {
    SCOPED_TRACE("mode " + std::to_string(nextMode));
    Pair pair{open(kBlock), open(kBlock)};
    ASSERT_TRUE(pair.fed && pair.starved);
    pair.setMode(kFreeze);
    pair.set(kMix, 0.5f);
    // With the gate left high, only the change of mode can let the input in. In Gated mode a high
    // gate also keeps the wet part audible, so the difference can be heard there as well.
    pair.set(kGate, 0.5f);  // stays high throughout
    const Stream warmUp(20 * kBlock, 62);
    renderStream(*pair.fed, warmUp);
    renderStream(*pair.starved, warmUp);

    pair.setMode(nextMode);
    const Rendered fed = renderStream(*pair.fed, Stream(8 * kBlock, 64));
    EXPECT_NE(fed.left, renderStream(*pair.starved, Stream::silence(8 * kBlock)).left);
  }
}

TEST_F(ReverbModuleTest, GatedModeReleasesTheWetGainLinearlyOverABlockOfSegments) {
  constexpr int kBlock = 8;  // the release then takes 8 segments, in steps of exactly 1/8
  auto normal = open(kBlock);
  auto gated = open(kBlock);
  ASSERT_TRUE(normal && gated);
  gated->setValue(kMode, kGated);
  normal->fill(kMix, 0.5f);  // all wet, no dry part to subtract
  gated->fill(kMix, 0.5f);

  // Before the first gate nothing of the reverberation is heard.
  const Stream warmUp(300 * kBlock, 70);
  renderStream(*normal, warmUp);
  const Rendered before = renderStream(*gated, warmUp);
  EXPECT_FALSE(anyNonZero(before.left.data(), static_cast<int>(before.left.size())));
  EXPECT_TRUE(anyNonZero(&normal->buffer(kLeftOut)[0], kBlock)) << "the reverb sounds by now";

  struct Step {
    float gate;
    double wetShare;
  };
  // The level starts at 1 and drops by 1/8 after each low segment, so the first low segment still
  // sounds in full, followed by 7/8 and 6/8. A high gate plays at full gain but does not refill
  // the level: after the retrigger the release goes on at 5/8, not at 1. Once it has reached 0 it
  // stays there through further low gates, where NaN and negative values also count as low, until
  // a high gate gives full gain again.
  const Step steps[] = {
      {0.7f, 1.0},     {0.7f, 1.0},     {0.0f, 1.0},     {0.0f, 7.0 / 8}, {0.0f, 6.0 / 8},  // release...
      {0.2f, 1.0},     {0.2f, 1.0},                                                         // ...retriggered
      {0.0f, 5.0 / 8}, {0.0f, 4.0 / 8}, {0.0f, 3.0 / 8}, {0.0f, 2.0 / 8}, {0.0f, 1.0 / 8},  // continues
      {kNaN, 0.0},     {0.0f, 0.0},     {-0.3f, 0.0},    {0.4f, 1.0},
  };
  const Stream in(16 * kBlock, 72);
  for (int s = 0; s < 16; ++s) {
    SCOPED_TRACE("segment " + std::to_string(s));
    gated->fill(kGate, steps[s].gate);
    for (auto* instance : {normal.get(), gated.get()}) {
      load(*instance, kLeftIn, &in.left[s * kBlock], kBlock);
      load(*instance, kRightIn, &in.right[s * kBlock], kBlock);
      ASSERT_TRUE(instance->renderBlock());
    }
    // Both instances had the same input, so the ratio of their outputs is the gate's gain alone.
    // The tolerance allows for float rounding and is far below the 1/8 between steps.
    for (int out : {kLeftOut, kRightOut})
      EXPECT_NEAR(gainAgainst(gated->buffer(out), normal->buffer(out), kBlock), steps[s].wetShare, 1e-5);
  }
}

TEST_F(ReverbModuleTest, GatedModeKeepsTheDryPartUngated) {
  constexpr int kBlock = 64;
  auto instance = open(kBlock);
  ASSERT_TRUE(instance);
  instance->setValue(kMode, kGated);
  const Stream in(30 * kBlock, 74);
  const Rendered out = renderStream(*instance, in);
  // No gate has been raised, so the wet share is 0 while Mix at 0 V gives a dry gain of 1. The
  // stream lasts 1920 samples, past the first wet arrival, so any leaking reverberation would
  // break the equality.
  auto dryOnly = referenceNetwork({0.84f, 0.5f, 0.2f, 0.0f, 1.0f});
  const Rendered expected = renderReference(*dryOnly, in.left, in.right);
  EXPECT_EQ(out.left, expected.left);
  EXPECT_EQ(out.right, expected.right);
}

TEST_F(ReverbModuleTest, RecoversFromNonFiniteSamplesOnEveryInput) {
  constexpr int kBlock = 128;
  for (int pin : {kLeftIn, kRightIn, kGate, kSize, kWidth, kDamp, kMix}) {
    for (float bad : {kNaN, kInf, -kInf}) {
      SCOPED_TRACE("pin " + std::to_string(pin) + ", value " + std::to_string(bad));
      auto instance = open(kBlock);
      ASSERT_TRUE(instance);
      // Fills the delays with ordinary sound first, so that the bad value meets a running network.
      renderStream(*instance, Stream(20 * kBlock, 80));

      // One block with the bad value: a few samples of an audio input, or a whole control block.
      Stream badBlock(kBlock, 82);
      if (pin == kLeftIn || pin == kRightIn) {
        std::vector<float>& samples = pin == kLeftIn ? badBlock.left : badBlock.right;
        // Covers the first and last samples of the block and two neighbours within it.
        for (int i : {0, 17, 18, kBlock - 1}) samples[i] = bad;
      } else {
        instance->fill(pin, bad);
      }
      renderStream(*instance, badBlock);
      // A control buffer keeps the bad value until it is refilled, so it goes back to its normal
      // setting here; the audio inputs are overwritten by the next stream anyway.
      if (pin != kLeftIn && pin != kRightIn) instance->fill(pin, pin == kMix || pin == kGate ? 0.0f : 0.5f);

      // Only the output after the bad block is checked. A NaN or infinity caught in a feedback
      // loop would keep circulating, and 3840 samples give it time to come out.
      const Rendered after = renderStream(*instance, Stream(30 * kBlock, 84));
      EXPECT_TRUE(allFinite(after.left.data(), 30 * kBlock));
      EXPECT_TRUE(allFinite(after.right.data(), 30 * kBlock));
    }
  }
}

TEST_F(ReverbModuleTest, AnEmptyProcessCallChangesNothing) {
  // Both instances wait with the half second used up while the tail still rings: the moment
  // at which a segment judged silent would fade out and clear the network.
  constexpr int kBlock = 256;
  auto instance = open(kBlock);
  auto twin = open(kBlock);
  ASSERT_TRUE(instance && twin);
  const ProcessEntry reverb = routine(*instance);
  const Stream in(8 * kBlock, 86);
  for (auto* m : {instance.get(), twin.get()}) {
    renderStream(*m, in);
    // At 44100 Hz half a second is 22050 samples, and 90 blocks are 23040, just past it. The twin
    // goes through the same steps and later shows what the untouched tail would have been.
    renderStream(*m, Stream::silence(90 * kBlock));
    ASSERT_EQ(routine(*m), reverb) << "the tail should still ring";
  }

  // The 9.0 is a marker: any write to the left output during the empty calls would replace it.
  instance->fill(kLeftOut, 9.0f);
  instance->fill(kRightOut, 9.0f);
  instance->clearLog();
  // The start may even be the end of the buffer, as long as the count is zero or negative.
  for (int start : {0, kBlock / 2, kBlock}) {
    ASSERT_TRUE(instance->process(start, 0));
    ASSERT_TRUE(instance->process(start, -5));
  }
  EXPECT_EQ(routine(*instance), reverb);
  EXPECT_TRUE(instance->calls().empty());
  for (int i = 0; i < kBlock; ++i) ASSERT_EQ(instance->buffer(kLeftOut)[i], 9.0f);

  // The tail goes on exactly as if the empty calls had not been made.
  const Stream more = Stream::silence(3 * kBlock);
  const Rendered after = renderStream(*instance, more);
  EXPECT_EQ(after.left, renderStream(*twin, more).left);
  // Without this, two tails that had both died away would pass as equal.
  EXPECT_TRUE(anyNonZero(after.left.data(), 3 * kBlock));
}

TEST_F(ReverbModuleTest, RendersSegmentsOfASingleSample) {
  constexpr int kBlock = 64;
  auto instance = open(kBlock);
  ASSERT_TRUE(instance);
  const Stream in(3000, 90);
  std::vector<float> left(3000), right(3000);
  for (int i = 0; i < 3000; ++i) {
    // The position runs through the 64-sample buffers and wraps, so sample 64 is at 0 again. Each
    // input sample is written just before its own one-sample call, and its output is read before
    // the position is reused.
    const int at = i % kBlock;
    instance->buffer(kLeftIn)[at] = in.left[i];
    instance->buffer(kRightIn)[at] = in.right[i];
    ASSERT_TRUE(instance->process(at, 1));
    left[i] = instance->buffer(kLeftOut)[at];
    right[i] = instance->buffer(kRightOut)[at];
  }
  auto reference = referenceNetwork({0.84f, 0.5f, 0.2f, 1.5f, 1.0f});
  const Rendered expected = renderReference(*reference, in.left, in.right);
  EXPECT_EQ(left, expected.left);
  EXPECT_EQ(right, expected.right);
}

TEST_F(ReverbModuleTest, ABlockSizeBelowOneAtOpenStillReleasesTheGateCleanly) {
  for (int blockSize : {0, -4}) {
    SCOPED_TRACE(blockSize);
    host::HostSettings settings;
    // The buffers need a length of their own, since the block size given at open is not usable as
    // one.
    settings.bufferLength = 64;
    auto instance = open(blockSize, 44100.0f, settings);
    ASSERT_TRUE(instance);
    instance->setValue(kMode, kGated);
    instance->fill(kMix, 0.5f);
    instance->fill(kGate, 1.0f);
    const Stream in(40 * 64, 92);
    // Calls process with 64 samples directly, because renderStream steps by the instance's block
    // size. The from argument counts blocks, so the release carries on with the input at block 30,
    // where the high-gate part stopped.
    auto renderCalls = [&](int calls, int from) {
      std::vector<float> out;
      for (int c = 0; c < calls; ++c) {
        load(*instance, kLeftIn, &in.left[(from + c) * 64], 64);
        load(*instance, kRightIn, &in.right[(from + c) * 64], 64);
        EXPECT_TRUE(instance->process(0, 64));
        out.insert(out.end(), instance->buffer(kLeftOut), instance->buffer(kLeftOut) + 64);
      }
      return out;
    };
    const std::vector<float> gateHigh = renderCalls(30, 0);
    EXPECT_TRUE(anyNonZero(&gateHigh[29 * 64], 64));
    instance->fill(kGate, 0.0f);
    const std::vector<float> released = renderCalls(4, 30);
    EXPECT_TRUE(allFinite(released.data(), 4 * 64));
    // The first low segment still sounds in full, as in the release test above, so silence is
    // expected only from sample 64 on.
    EXPECT_FALSE(anyNonZero(&released[64], 3 * 64)) << "the release runs out in one segment";
  }
}

TEST_F(ReverbModuleTest, RendersWithoutAHostCallback) {
  host::HostSettings settings;
  settings.withCallback = false;
  auto instance = open(128, 44100.0f, settings);
  ASSERT_TRUE(instance);
  instance->sendPinStatus(kRightIn, PinStatus::Static);  // no runtime pins: ignored
  const Rendered out = renderStream(*instance, Stream(20 * 128, 94));
  // Looks at the last block only, samples 2432 to 2559, and asks just for sound, not for
  // particular values.
  EXPECT_TRUE(anyNonZero(&out.left[19 * 128], 128));
  EXPECT_TRUE(instance->calls().empty());
}

}  // namespace
}  // namespace testing_support
