// The reverb against its straightforward routine, sample for sample and bit for bit: the network
// on every vector path this processor runs, and the module through the host on the path it picks.
// Random controls, modes, segment lengths and splits, silences long enough to fade out and sleep,
// and inputs holding NaNs, infinities, subnormals and huge values.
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
#include "reverb/reverb_fixture.h"
#include "reverb_controls.h"
#include "reverb_network.h"
#include "wake_scan.h"

namespace testing_support {
namespace {

using reference::ReverbReference;
using Random = std::mt19937;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

int uniformInt(Random& random, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
float uniform(Random& random, float lo, float hi) {
  return std::uniform_real_distribution<float>(lo, hi)(random);
}
bool chance(Random& random, int percent) { return uniformInt(random, 0, 99) < percent; }

// A path's name in the test names.
std::string pathName(const ::testing::TestParamInfo<simd::Level>& info) {
  return info.param == simd::Level::Avx2 ? "Avx2" : "Sse2";
}

// Whether this processor runs the path.
bool runsHere(simd::Level level) {
  return level == simd::Level::Sse2 || simd::detectLevel() == simd::Level::Avx2;
}

// A stretch of one input signal: the kind and level hold until the next change.
struct Signal {
  enum Kind { Noise, Silence, Constant, Tiny, Wild, NearWakeLevel } kind = Noise;
  float level = 0.5f;
};

Signal randomSignal(Random& random) {
  Signal s;
  s.kind = static_cast<Signal::Kind>(uniformInt(random, 0, 5));
  s.level = std::pow(10.0f, uniform(random, -6.0f, 1.0f));
  if (chance(random, 20)) s.level = 0.0f;
  return s;
}

float wildSample(Random& random) {
  switch (uniformInt(random, 0, 9)) {
    case 0: return kNaN;
    case 1: return kInf;
    case 2: return -kInf;
    case 3:
      return std::numeric_limits<float>::denorm_min() * static_cast<float>(uniformInt(random, -9000, 9000));
    case 4: return static_cast<float>(std::uniform_real_distribution<double>(-3e38, 3e38)(random));
    case 5: return -0.0f;
    case 6: return fromBits(static_cast<uint32_t>(random()));  // any bit pattern at all
    default: return uniform(random, -2.0f, 2.0f);
  }
}

// Subnormals, and normal numbers so small that the loops' products of them, or of what they leave
// in the lines, are subnormal: a comb input near the smallest normal float comes from inputs near
// 6e-37.
float tinySample(Random& random) {
  const float sign = chance(random, 50) ? 1.0f : -1.0f;
  switch (uniformInt(random, 0, 3)) {
    case 0: return std::numeric_limits<float>::denorm_min() * static_cast<float>(uniformInt(random, -50, 50));
    case 1: return sign * std::pow(10.0f, uniform(random, -37.5f, -34.0f));
    default: return sign * uniform(random, 4e-37f, 9e-37f);
  }
}

float nearWakeSample(Random& random) {
  const float candidates[] = {reverb_lanes::kWakeBelow,
                              std::nextafter(reverb_lanes::kWakeBelow, 1.0f),
                              2e-8f,
                              9e-9f,
                              -1e-8f,
                              0.0f,
                              -0.0f,
                              kNaN,
                              1e-40f,
                              kInf};
  return candidates[uniformInt(random, 0, 9)];
}

void fill(Signal& s, Random& random, float* out, int count) {
  for (int i = 0; i < count; ++i) {
    switch (s.kind) {
      case Signal::Noise: out[i] = uniform(random, -s.level, s.level); break;
      case Signal::Silence: out[i] = 0.0f; break;
      case Signal::Constant: out[i] = s.level; break;
      case Signal::Tiny: out[i] = tinySample(random); break;
      case Signal::Wild:
        out[i] = chance(random, 10) ? wildSample(random) : uniform(random, -s.level, s.level);
        break;
      case Signal::NearWakeLevel: out[i] = chance(random, 3) ? nearWakeSample(random) : 0.0f; break;
    }
  }
}

// A control value at a call's first sample: mostly within or near its range, sometimes absurd.
float controlValue(Random& random, float lo, float hi) {
  switch (uniformInt(random, 0, 19)) {
    case 0: return kNaN;
    case 1: return chance(random, 50) ? kInf : -kInf;
    case 2: return uniform(random, -1e30f, 1e30f);
    case 3: return lo;
    case 4: return hi;
    case 5: return std::numeric_limits<float>::denorm_min();
    default: return uniform(random, lo - 0.2f, hi + 0.2f);
  }
}

// The controls of one stretch of calls, as signal-unit values.
struct Controls {
  float size, width, damp, mix, gate;
  int mode;
};

Controls randomControls(Random& random) {
  Controls c;
  c.size = controlValue(random, 0.0f, 1.0f);
  c.width = controlValue(random, 0.0f, 1.0f);
  c.damp = controlValue(random, 0.0f, 1.0f);
  c.mix = chance(random, 10) ? -0.5f : controlValue(random, -0.45f, 0.5f);
  c.gate = chance(random, 50) ? 0.0f : controlValue(random, -0.5f, 0.5f);
  c.mode = chance(random, 5) ? uniformInt(random, -3, 9) : uniformInt(random, 0, 2);
  return c;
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

// Every sample the same bits, except that two NaNs count as the same: where two NaNs meet in an
// operation the processor returns the one the instruction takes first, and the straightforward
// routine, compiled on its own, does not always put first the operand the module has always put
// first. Which NaN the module gives is pinned down on its own below.
::testing::AssertionResult sameSamples(const float* actual, const float* expected, int count) {
  for (int i = 0; i < count; ++i) {
    if (bitsOf(actual[i]) == bitsOf(expected[i]) || (std::isnan(actual[i]) && std::isnan(expected[i])))
      continue;
    return ::testing::AssertionFailure()
           << "sample " << i << " of " << count << ": " << actual[i] << " (0x" << std::hex
           << bitsOf(actual[i]) << ") instead of " << expected[i] << " (0x" << bitsOf(expected[i]) << ")";
  }
  return ::testing::AssertionSuccess();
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
        refLeft.data(), refInR, &c.gate, &c.size, &c.width,
        &c.damp,        &c.mix, refOutL, refOutR, c.mode == kFreeze ? kFreeze : kNormal};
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
    network_->freeze = c.mode == kFreeze && c.gate > 0.0f ? 0.5f : 0.0f;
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
    Controls plain{0.9f, 0.7f, 0.1f, 0.3f, 0.0f, kNormal};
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
