// The reverb's network against its straightforward routine, sample for sample and bit for bit, on
// every vector path this processor runs: random controls, modes, call lengths, mono and in-place
// calls, and inputs holding NaNs, infinities, subnormals and huge values; the lanes' flush, the
// NaN the output mix gives where two meet, and the idle routine's scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/float_bits.h"
#include "reference/reverb_reference.h"
#include "reverb/reverb_random_patches.h"
#include "reverb_controls.h"
#include "reverb_network.h"
#include "wake_scan.h"

namespace testing_support {
namespace {

using reference::ReverbReference;

// A path's name in the test names.
std::string pathName(const ::testing::TestParamInfo<simd::Level>& info) {
  return info.param == simd::Level::Avx2 ? "Avx2" : "Sse2";
}

// Whether this processor runs the path.
bool runsHere(simd::Level level) {
  return level == simd::Level::Sse2 || simd::detectLevel() == simd::Level::Avx2;
}

// How long one call is: often short or odd, sometimes longer than any delay line.
int randomCount(Random& random) {
  switch (uniformInt(random, 0, 9)) {
    case 0: return uniformInt(random, 0, 3);
    case 1: return uniformInt(random, 4, 9);
    case 2: return uniformInt(random, 200, 260);
    case 3: return uniformInt(random, 1500, 3500);
    default: return uniformInt(random, 10, 1100);
  }
}

// The network driven as the module drives it in Normal and Freeze mode, its controls mapped by
// the module's own mappings, beside the straightforward routine opened at a sample rate whose
// half-second wait never ends within a test, so that it never fades out.
class NetworkBeside {
 public:
  explicit NetworkBeside(simd::Level level) : level_(level) { reference_.open(1e9f, 256); }

  // Renders one call of count samples through both; false when the outputs differ.
  ::testing::AssertionResult render(const Controls& c, std::vector<float> left, std::vector<float> right,
                                    int count, bool mono, bool inPlace) {
    if (count <= 0) return renderNothing(count);
    if (mono) right = left;
    std::vector<float> refLeft = left, refRight = right;
    std::vector<float> outLeft(static_cast<size_t>(count), 7.0f), outRight(static_cast<size_t>(count), 7.0f);
    std::vector<float> refOutLeft = outLeft, refOutRight = outRight;
    // In place, each output is its own channel's input.
    float* netOutL = inPlace ? left.data() : outLeft.data();
    float* netOutR = inPlace ? right.data() : outRight.data();
    float* refOutL = inPlace ? refLeft.data() : refOutLeft.data();
    float* refOutR = inPlace ? refRight.data() : refOutRight.data();
    const float* netInR = mono && !inPlace ? left.data() : right.data();
    const float* refInR = mono && !inPlace ? refLeft.data() : refRight.data();
    const std::vector<float> inL = left, inR = mono ? left : right;

    const ReverbReference::Pins pins{
        refLeft.data(),
        refInR,
        &c.gate,
        &c.size,
        &c.width,
        &c.damp,
        &c.mix,
        refOutL,
        refOutR,
        c.mode == ReverbReference::kFreeze ? ReverbReference::kFreeze : ReverbReference::kNormal};
    reference_.process(pins, count);

    const bool rendered = driveNetwork(c, left.data(), netInR, netOutL, netOutR, count);
    auto result = sameSamples(netOutL, refOutL, count);
    if (result) result = sameSamples(netOutR, refOutR, count);
    if (result && rendered) result = sameSegmentSum(inL.data(), inR.data(), netOutL, netOutR, count);
    return result;
  }

 private:
  // As the module's renderSegment with its controls and mode applied; false for a bypass.
  bool driveNetwork(const Controls& c, const float* inL, const float* inR, float* outL, float* outR,
                    int count) {
    if (c.mix <= -0.5f) {
      std::memmove(outL, inL, sizeof(float) * static_cast<size_t>(count));
      std::memmove(outR, inR, sizeof(float) * static_cast<size_t>(count));
      if (!cleared_) network_->clearDelays();
      cleared_ = true;
      return false;
    }
    const double m = reverb_controls::mixPosition(c.mix);
    network_->roomSize = reverb_controls::roomSize(c.size);
    network_->width = reverb_controls::width(c.width);
    network_->damp = reverb_controls::damp(c.damp);
    network_->wet = reverb_controls::wet(m);
    network_->update();
    network_->dry = reverb_controls::dry(m);
    network_->freeze = c.mode == ReverbReference::kFreeze && c.gate > 0.0f ? 0.5f : 0.0f;
    network_->update();
    network_->render(inL, inR, outL, outR, count, level_);
    cleared_ = false;
    return true;
  }

  // An empty call writes nothing and leaves nothing behind that a later call would hear.
  ::testing::AssertionResult renderNothing(int count) {
    const float in = 0.25f;
    float left = 7.0f, right = 7.0f;
    network_->segmentSum = 1.0f;
    network_->render(&in, &in, &left, &right, count, level_);
    if (left != 7.0f || right != 7.0f) return ::testing::AssertionFailure() << "an empty call wrote";
    if (bitsOf(network_->segmentSum) != 0u) return ::testing::AssertionFailure() << "segmentSum not reset";
    return ::testing::AssertionSuccess();
  }

  // segmentSum is the float sum, from 0, of each sample's comb input, left output and right
  // output in that order, the comb input being the scaled mono input or 0 where that is not finite.
  ::testing::AssertionResult sameSegmentSum(const float* inL, const float* inR, const float* outL,
                                            const float* outR, int count) const {
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
      const float x = (inL[i] + inR[i]) * network_->inputGain;
      sum += std::isfinite(x) ? x : 0.0f;
      sum += outL[i];
      sum += outR[i];
    }
    if (bitsOf(sum) == bitsOf(network_->segmentSum) || (std::isnan(sum) && std::isnan(network_->segmentSum)))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "segmentSum " << network_->segmentSum << " instead of " << sum;
  }

  simd::Level level_;
  std::unique_ptr<ReverbNetwork> network_ = std::make_unique<ReverbNetwork>();
  bool cleared_ = true;
  ReverbReference reference_;
};

// The lanes' flush and its change report on eight values, as four lanes twice or eight at once.
void flushFourLanesTwice(const float* in, float* out, bool& changes) {
  changes = false;
  for (int h = 0; h < 2; ++h) {
    reverb_lanes::Float<4> v;
    reverb_lanes::load<4>(v, in + 4 * h);
    reverb_lanes::Lanes<4>::Bits changed = {};
    reverb_lanes::noteFlushChanges<4>(changed, v);
    changes = changes || reverb_lanes::anyBitSet<4>(changed);
    reverb_lanes::flushLoopLanes<4>(v);
    reverb_lanes::store<4>(out + 4 * h, v);
  }
}

__attribute__((target("avx2"))) void flushEightLanes(const float* in, float* out, bool& changes) {
  reverb_lanes::Float<8> v;
  reverb_lanes::load<8>(v, in);
  reverb_lanes::Lanes<8>::Bits changed = {};
  reverb_lanes::noteFlushChanges<8>(changed, v);
  changes = reverb_lanes::anyBitSet<8>(changed);
  reverb_lanes::flushLoopLanes<8>(v);
  reverb_lanes::store<8>(out, v);
}

class ReverbNetworkPaths : public ::testing::TestWithParam<simd::Level> {
 protected:
  void SetUp() override {
    if (!runsHere(GetParam())) GTEST_SKIP() << "this processor has no AVX2";
  }
};

TEST_P(ReverbNetworkPaths, RenderWhatTheStraightforwardRoutineRenders) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random random(seed);
    NetworkBeside pair(GetParam());
    Signal leftSignal = randomSignal(random), rightSignal = randomSignal(random);
    Controls controls = randomControls(random);
    for (int call = 0; call < 250; ++call) {
      if (chance(random, 8)) leftSignal = randomSignal(random);
      if (chance(random, 8)) rightSignal = randomSignal(random);
      if (chance(random, 6)) controls = randomControls(random);
      const int count = chance(random, 3) ? -uniformInt(random, 1, 5) : randomCount(random);
      std::vector<float> left(static_cast<size_t>(std::max(count, 0))), right(left.size());
      fill(leftSignal, random, left.data(), std::max(count, 0));
      fill(rightSignal, random, right.data(), std::max(count, 0));
      ASSERT_TRUE(pair.render(controls, left, right, count, chance(random, 15), chance(random, 15)))
          << "call " << call;
    }
    // What the state holds shows in the tail of an impulse.
    Controls plain{0.9f, 0.7f, 0.1f, 0.3f, 0.0f, ReverbReference::kNormal};
    std::vector<float> impulse(4000, 0.0f);
    impulse[0] = 1.0f;
    ASSERT_TRUE(pair.render(plain, impulse, impulse, 4000, false, false)) << "the tail";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, ReverbNetworkPaths,
                         ::testing::Values(simd::Level::Sse2, simd::Level::Avx2), pathName);

// The loops' read rule on every sign and exponent, and on mantissas at both ends, as the lanes
// apply it and as they report a value it would change.
TEST_P(ReverbNetworkPaths, FlushAsTheLoopsReadRuleSays) {
  std::vector<uint32_t> patterns;
  for (uint32_t sign = 0; sign < 2; ++sign)
    for (uint32_t exponent = 0; exponent < 256; ++exponent)
      for (uint32_t mantissa : {0u, 1u, 0x2AAAAAu, 0x400000u, 0x7FFFFFu})
        patterns.push_back(sign << 31 | exponent << 23 | mantissa);
  ASSERT_EQ(patterns.size() % 8, 0u);
  const auto flushed = [](uint32_t bits) {
    const uint32_t exponent = bits >> 23 & 0xFFu;
    return exponent == 0u || exponent == 0xFFu ? 0u : bits;
  };
  for (size_t i = 0; i < patterns.size(); i += 8) {
    float lanes[8], out[8];
    for (int j = 0; j < 8; ++j) lanes[j] = fromBits(patterns[i + j]);
    bool changes = false;
    if (GetParam() == simd::Level::Avx2)
      flushEightLanes(lanes, out, changes);
    else
      flushFourLanesTwice(lanes, out, changes);
    bool expectedChanges = false;
    for (int j = 0; j < 8; ++j) {
      ASSERT_EQ(bitsOf(out[j]), flushed(patterns[i + j])) << std::hex << patterns[i + j];
      expectedChanges = expectedChanges || flushed(patterns[i + j]) != patterns[i + j];
    }
    ASSERT_EQ(changes, expectedChanges) << std::hex << patterns[i];
  }
}

struct NaNMeetingCase {
  const char* what;
  uint32_t left, right, wetDirect, wetCross, dry;
  uint32_t outLeft, outRight;
};

// Where two NaNs meet in the output mix the output is the NaN the module has always given, made
// quiet: in a dry product the input's; on the left the cross product's before the direct one's
// and the wet term's before the dry one's; on the right the direct product's first and the dry
// term's before the wet one's. A fresh network's wet sums are 0, so a NaN gain makes its product
// that gain's NaN.
TEST_P(ReverbNetworkPaths, GiveTheNaNTheModuleHasAlwaysGivenWhereTwoMeet) {
  constexpr uint32_t kA = 0x7FA00001u, kQuietA = 0x7FE00001u;  // signalling, positive
  constexpr uint32_t kB = 0xFF800123u;                         // signalling, negative
  constexpr uint32_t kC = 0x7FC0BEEFu, kD = 0xFFC0F00Du;       // quiet
  constexpr uint32_t kE = 0x7F812345u, kQuietE = 0x7FC12345u;  // signalling
  const uint32_t quarter = bitsOf(0.25f), half = bitsOf(0.5f), one = bitsOf(1.0f);
  const NaNMeetingCase cases[] = {
      {"an input NaN and a NaN dry gain", kA, kE, half, half, kB, kQuietA, kQuietE},
      {"NaN direct and cross gains", quarter, quarter, kC, kD, one, kD, kC},
      {"NaN gains and NaN inputs", kA, kE, kC, kD, one, kD, kQuietE},
  };
  for (const NaNMeetingCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto network = std::make_unique<ReverbNetwork>();
    network->wetDirect = fromBits(c.wetDirect);
    network->wetCross = fromBits(c.wetCross);
    network->dry = fromBits(c.dry);
    const float left = fromBits(c.left), right = fromBits(c.right);
    float outLeft = 0.0f, outRight = 0.0f;
    network->render(&left, &right, &outLeft, &outRight, 1, GetParam());
    EXPECT_EQ(bitsOf(outLeft), c.outLeft) << std::hex << bitsOf(outLeft);
    EXPECT_EQ(bitsOf(outRight), c.outRight) << std::hex << bitsOf(outRight);
  }
}

// The idle routine's test against the straightforward scan, over lengths around each vector
// width and values around the wake level, with the signal anywhere or nowhere.
TEST_P(ReverbNetworkPaths, FindSignalAboveTheWakeLevelAsTheStraightforwardScan) {
  Random random(77);
  const float values[] = {0.0f,
                          -0.0f,
                          reverb_lanes::kWakeBelow,
                          std::nextafter(reverb_lanes::kWakeBelow, 1.0f),
                          1e-8f,
                          2e-8f,
                          -1.0f,
                          kNaN,
                          -kNaN,
                          kInf,
                          -kInf,
                          1e-40f,
                          0.5f};
  for (int count = -2; count <= 70; ++count) {
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<float> in(static_cast<size_t>(std::max(count, 0)) + 8, 1.0f);  // signal beyond count
      const float quiet = values[uniformInt(random, 0, 2)];
      std::fill(in.begin(), in.begin() + std::max(count, 0), quiet);
      if (count > 0 && trial % 2 == 0)
        in[static_cast<size_t>(uniformInt(random, 0, count - 1))] = values[trial / 2 % 13];
      ASSERT_EQ(reverb_lanes::anyAboveWakeLevel(in.data(), count, GetParam()),
                ReverbReference::idleInputActive(in.data(), count))
          << "count " << count << ", trial " << trial;
    }
  }
}

}  // namespace
}  // namespace testing_support
