// The iir_filter deliverable through the host: descriptor, pins, outputs, statuses and sleep.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "common/float_bits.h"
#include "filter/filter_pins.h"
#include "reference/filter_reference.h"
#include "support/module_fixture.h"

namespace testing_support {
namespace {

using namespace filter_pins;

constexpr int kOutputs[] = {kLp2, kLp4, kBp, kHp2, kHp4};
constexpr double kPi = 3.14159265358979323846;

void fillSine(host::ModuleInstance& m, double hz, double amplitude, long& phase, float rate = 44100.0f) {
  float* in = m.buffer(kInput);
  for (int i = 0; i < m.blockSize(); ++i, ++phase)
    in[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * phase / rate));
}

class Filter : public ModuleTest {
 protected:
  Filter() : ModuleTest(modulePath("iir_filter")) {}
  // Unlike the other suites' instances, opened with the host's clock at 1000 and with Input
  // streaming from the start.
  std::unique_ptr<host::ModuleInstance> open(int blockSize = 64, float sampleRate = 44100.0f) {
    auto instance = create();
    if (!instance) return nullptr;
    instance->setSampleRate(sampleRate);
    instance->setBlockSize(blockSize);
    instance->setSampleClock(1000);
    instance->open();
    instance->sendPinStatus(kInput, PinStatus::Streaming);
    instance->process(0, 0);  // delivers the queued status
    instance->clearLog();
    return instance;
  }
  // Blocks of 256 with the cutoff held at 1000 Hz (1 V/kHz, Cutoff 0.1), the resonance control at
  // res and no gain compensation.
  std::unique_ptr<host::ModuleInstance> openAtOneKilohertz(double res) {
    auto m = open(256);
    if (!m) return nullptr;
    m->setValue(kFreqScale, kOneVoltPerKilohertz);
    m->setValue(kGainComp, 0);
    m->fill(kCutoff, 0.1f);
    m->fill(kRes, static_cast<float>(res));
    return m;
  }
  // Two filters, gain compensation on and off, fed the same 300 Hz sine at Cutoff 0.55 and the
  // Res signal for the blocks given, so that the smoothed resonance has settled.
  std::pair<std::unique_ptr<host::ModuleInstance>, std::unique_ptr<host::ModuleInstance>>
  settledWithAndWithoutGainComp(float res, int blocks) {
    auto on = open(128), off = open(128);
    if (!on || !off) return {};
    on->setValue(kGainComp, 1);
    off->setValue(kGainComp, 0);
    long phaseOn = 0, phaseOff = 0;
    for (int block = 0; block < blocks; ++block) {
      for (auto* m : {on.get(), off.get()}) {
        m->fill(kCutoff, 0.55f);
        m->fill(kRes, res);
      }
      fillSine(*on, 300.0, 0.2, phaseOn);
      fillSine(*off, 300.0, 0.2, phaseOff);
      if (!on->renderBlock() || !off->renderBlock()) return {};
    }
    return {std::move(on), std::move(off)};
  }
};

TEST_F(Filter, OpenAsksForTheInfoBuffer) {
  auto instance = host::ModuleInstance::create(*library);
  ASSERT_TRUE(instance);
  instance->open();
  auto asked = instance->calls(HostOpcode::fillInfoBuffer);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].data, 0);
  EXPECT_EQ(instance->calls(HostOpcode::getPinCount).size(), 1u);
}

TEST_F(Filter, TheHighPassOutputsAreTheComplementsOfTheirLowPassSections) {
  auto m = open(256);
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->setValue(kGainComp, 0));
  long phase = 0;
  for (int block = 0; block < 40; ++block) {
    fillSine(*m, 180.0 + 40.0 * block, 0.4, phase);
    float* cutoff = m->buffer(kCutoff);
    for (int i = 0; i < 256; ++i) cutoff[i] = 0.3f + 0.4f * ((block * 256 + i) % 2000) / 2000.0f;  // a sweep
    m->fill(kRes, 0.8f);
    ASSERT_TRUE(m->renderBlock());
    for (int i = 0; i < 256; ++i) {
      const float x = m->buffer(kInput)[i];
      const float lp2 = m->buffer(kLp2)[i], hp2 = m->buffer(kHp2)[i];
      ASSERT_NEAR(lp2 + hp2, x, 1e-6f * (1.0f + std::fabs(lp2))) << block << ":" << i;
      ASSERT_NEAR(m->buffer(kBp)[i] + m->buffer(kHp4)[i], hp2, 1e-6f * (1.0f + std::fabs(hp2)))
          << block << ":" << i;
    }
  }
}

// The peak of a sine's steady-state response over the last blocks of a long run.
float steadyPeak(host::ModuleInstance& m, int output, double hz) {
  long phase = 0;
  float peak = 0.0f;
  const int blocks = 44100 / m.blockSize();
  for (int block = 0; block < blocks; ++block) {
    fillSine(m, hz, 0.1, phase);
    m.renderBlock();
    if (block < blocks - 40) continue;
    for (int i = 0; i < m.blockSize(); ++i) peak = std::max(peak, std::fabs(m.buffer(output)[i]));
  }
  return peak / 0.1f;
}

// The gain of the bilinear-transformed prototype 1 / (s^2 + d s + 1) with damping d = 1.01 - r
// at hz, for a cutoff of cutoffHz at 44100.
double lowPassGain(double hz, double cutoffHz, double r) {
  const double w = std::tan(kPi * hz / 44100.0) / std::tan(kPi * cutoffHz / 44100.0);
  const double d = 1.01 - r;
  return 1.0 / std::sqrt((1.0 - w * w) * (1.0 - w * w) + d * d * w * w);
}

struct ResponseCase {
  double hz;
  double res;
};

TEST_F(Filter, TheLowPassIsResonantAtItsCutoff) {
  // "Freq Scale" 1 with the cutoff held at 0.1 puts the cutoff at 1000 Hz, where the gain is
  // 1 / (1.01 - r).
  const ResponseCase cases[] = {{1000.0, 0.5}, {1000.0, 0.9}, {100.0, 0.5}, {700.0, 0.2}, {10000.0, 0.5}};
  EXPECT_NEAR(lowPassGain(1000.0, 1000.0, 0.9), 1.0 / 0.11, 1e-9);
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz, res " + std::to_string(c.res));
    auto m = openAtOneKilohertz(c.res);
    ASSERT_TRUE(m);
    const double expected = lowPassGain(c.hz, 1000.0, c.res);
    EXPECT_NEAR(steadyPeak(*m, kLp2, c.hz), expected, 0.01 * expected);
  }
}

// The response of the prototype 1 / (s^2 + d s + 1) behind the same transform as lowPassGain.
std::complex<double> lowPassResponse(double hz, double cutoffHz, double r) {
  const double w = std::tan(kPi * hz / 44100.0) / std::tan(kPi * cutoffHz / 44100.0);
  return 1.0 / std::complex<double>(1.0 - w * w, (1.01 - r) * w);
}

TEST_F(Filter, TheFourPoleAndBandOutputsRunTheSameSectionAgain) {
  // LP 4 is the section applied to LP 2, H * H; BP is the section applied to HP 2, H * (1 - H).
  const ResponseCase cases[] = {{1000.0, 0.5}, {1000.0, 0.9}, {300.0, 0.5}, {3000.0, 0.7}};
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz, res " + std::to_string(c.res));
    const std::complex<double> h = lowPassResponse(c.hz, 1000.0, c.res);
    const double expected[] = {std::abs(h * h), std::abs(h * (1.0 - h))};
    const int outputs[] = {kLp4, kBp};
    for (int k = 0; k < 2; ++k) {
      auto m = openAtOneKilohertz(c.res);
      ASSERT_TRUE(m);
      EXPECT_NEAR(steadyPeak(*m, outputs[k], c.hz), expected[k], 0.01 * expected[k]) << outputs[k];
    }
  }
}

TEST_F(Filter, GainCompensationFollowsTheSquareOfTheResonance) {
  auto [on, off] = settledWithAndWithoutGainComp(0.5f, 200);  // a few millionths short of r = 0.5
  ASSERT_TRUE(on && off);
  const double two = 1.0 - 0.5 * 0.25, four = 1.01 - 0.25;
  for (int i = 0; i < 128; ++i) {
    for (int out : {kLp2, kHp2})
      EXPECT_NEAR(on->buffer(out)[i], off->buffer(out)[i] * two, 1e-4 * std::fabs(off->buffer(out)[i]) + 1e-7)
          << out << ":" << i;
    for (int out : {kLp4, kBp, kHp4})
      EXPECT_NEAR(on->buffer(out)[i], off->buffer(out)[i] * four,
                  1e-4 * std::fabs(off->buffer(out)[i]) + 1e-7)
          << out << ":" << i;
  }
}

TEST_F(Filter, GainCompensationScalesTheTwoAndFourPoleOutputs) {
  auto [on, off] = settledWithAndWithoutGainComp(2.0f, 100);  // settles at r = 1
  ASSERT_TRUE(on && off);
  const double half = 0.5, hundredth = static_cast<float>(1.01 - 1.0);
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(on->buffer(kLp2)[i], static_cast<float>(off->buffer(kLp2)[i] * half)) << i;
    EXPECT_EQ(on->buffer(kHp2)[i], static_cast<float>(off->buffer(kHp2)[i] * half)) << i;
    for (int out : {kLp4, kBp, kHp4})
      EXPECT_EQ(on->buffer(out)[i], static_cast<float>(off->buffer(out)[i] * hundredth)) << i;
  }
}

TEST_F(Filter, ASampleRateSetAfterOpenChangesNothing) {
  auto a = open(64), b = open(64);
  ASSERT_TRUE(a && b);
  b->setSampleRate(96000.0f);
  long pa = 0, pb = 0;
  for (int block = 0; block < 20; ++block) {
    fillSine(*a, 500.0, 0.3, pa);
    fillSine(*b, 500.0, 0.3, pb);
    ASSERT_TRUE(a->renderBlock() && b->renderBlock());
    for (int i = 0; i < 64; ++i) ASSERT_EQ(a->buffer(kBp)[i], b->buffer(kBp)[i]);
  }
}

TEST_F(Filter, ABlockOfZeroSamplesChangesNothing) {
  auto a = open(64), b = open(64);
  ASSERT_TRUE(a && b);
  long pa = 0, pb = 0;
  for (int block = 0; block < 10; ++block) {
    fillSine(*a, 700.0, 0.3, pa);
    fillSine(*b, 700.0, 0.3, pb);
    a->fill(kLp4, 9.0f);
    ASSERT_TRUE(a->process(0, 0));
    EXPECT_EQ(a->buffer(kLp4)[0], 9.0f);
    ASSERT_TRUE(a->renderBlock() && b->renderBlock());
    for (int i = 0; i < 64; ++i) ASSERT_EQ(a->buffer(kLp4)[i], b->buffer(kLp4)[i]);
  }
}

TEST_F(Filter, TheInputsStatusGoesToAllFiveOutputsStampedWithTheModulesClock) {
  for (int status : {PinStatus::Static, PinStatus::Changed, PinStatus::Streaming}) {
    SCOPED_TRACE(status);
    auto m = open(64);
    ASSERT_TRUE(m);
    m->fill(kInput, 0.25f);
    // Queued for the 17th sample of the next block: reported from there.
    m->sendEvent(EventRecord{1016, EventType::pinStatus, status, 0, kInput});
    m->fill(kLp2, 7.0f);
    ASSERT_TRUE(m->renderBlock());
    ASSERT_EQ(m->statusReports().size(), 5u);
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(m->statusReports()[k].pin, kOutputs[k]);
      EXPECT_EQ(m->statusReports()[k].status, status);
      EXPECT_EQ(m->statusReports()[k].clock, 1016);
    }
    for (int i = 0; i < 64; ++i) {
      const bool muted = status != PinStatus::Streaming && i >= 16;
      EXPECT_EQ(m->buffer(kLp2)[i] == 0.0f, muted) << i;
    }
  }
}

// Renders a block through the record even when the module has asked to sleep, as a host that
// ignores the request would.
void renderIgnoringSleep(host::ModuleInstance& m) {
  m.legacyRecord()->process(m.legacyRecord(), 0, m.blockSize());
  m.setSampleClock(m.sampleClock() + m.blockSize());
}

TEST_F(Filter, MutedOutputsResumeFromTheStateThatKeptRunning) {
  auto muted = open(64), live = open(64);
  ASSERT_TRUE(muted && live);
  long pm = 0, pl = 0;
  for (int block = 0; block < 30; ++block) {
    if (block == 5) muted->sendPinStatus(kInput, PinStatus::Changed);
    if (block == 9) muted->sendPinStatus(kInput, PinStatus::Streaming);
    fillSine(*muted, 400.0, 0.5, pm);
    fillSine(*live, 400.0, 0.5, pl);
    renderIgnoringSleep(*muted);
    ASSERT_TRUE(live->renderBlock());
    for (int i = 0; i < 64; ++i) {
      if (block >= 5 && block < 9)
        ASSERT_EQ(muted->buffer(kHp4)[i], 0.0f);
      else
        ASSERT_EQ(muted->buffer(kHp4)[i], live->buffer(kHp4)[i]) << block << ":" << i;
    }
  }
}

TEST_F(Filter, AsksToSleepABlockAfterTheInputStopsAndSleepsUntilItStreams) {
  auto m = open(256);
  ASSERT_TRUE(m);
  m->sendPinStatus(kInput, PinStatus::Static);
  ASSERT_TRUE(m->process(0, 128));
  EXPECT_EQ(m->sleepRequests(), 0);
  ASSERT_TRUE(m->process(0, 128));
  EXPECT_EQ(m->sleepRequests(), 1);
  EXPECT_TRUE(m->sleeping());
  EXPECT_FALSE(m->renderBlock());

  m->sendPinStatus(kInput, PinStatus::Streaming);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(m->renderBlock());
  EXPECT_EQ(m->sleepRequests(), 1);
}

TEST_F(Filter, DoesNotAskToSleepWhileAnEventIsQueued) {
  auto m = open(64);
  ASSERT_TRUE(m);
  m->sendPinStatus(kInput, PinStatus::Static);
  m->sendEvent(EventRecord{1000 + 64 * 4 + 10, EventType::pinStatus, PinStatus::Static, 0, kRes});
  for (int block = 0; block < 4; ++block) ASSERT_TRUE(m->renderBlock());
  EXPECT_EQ(m->sleepRequests(), 0);
  EXPECT_EQ(m->dispatch(ModuleOpcode::canSleep), 0);
  // The Res event restarts the countdown at its sample; a block of samples later it asks.
  ASSERT_TRUE(m->renderBlock());
  EXPECT_EQ(m->sleepRequests(), 0);
  ASSERT_TRUE(m->process(0, 10));
  EXPECT_EQ(m->sleepRequests(), 1);
  EXPECT_EQ(m->dispatch(ModuleOpcode::canSleep), 1);
}

TEST_F(Filter, AnEventForNoPinIsDropped) {
  auto m = open(64);
  ASSERT_TRUE(m);
  m->sendEvent(EventRecord{1000, EventType::pinStatus, PinStatus::Static, 0, kPinCount});
  m->sendEvent(EventRecord{1000, EventType::pinStatus, PinStatus::Static, 0, -3});
  m->fill(kInput, 0.5f);
  ASSERT_TRUE(m->renderBlock());
  EXPECT_TRUE(m->statusReports().empty());
  EXPECT_NE(m->buffer(kLp2)[63], 0.0f) << "still streaming, not muted";
}

// Controls modulated so fast that the sections run away although every input is finite.
struct RunawayCase {
  const char* what;
  float sampleRate;
  int blockSize;
  int freqScale;
  double seconds;
  // Fills sample t's Cutoff and Res.
  std::function<void(std::mt19937&, long t, float& cut, float& res)> controls;
};

TEST_F(Filter, ControlsThatRunTheSectionsAwayNeverYieldANonFiniteOutputAndMatchTheStraightforwardRoutine) {
  const RunawayCase cases[] = {
      {"a 20 Hz sine over the whole cutoff range at 1 V/octave, Res 10 V", 44100.0f, 256, kOneVoltPerOctave,
       6.0,
       [](std::mt19937&, long t, float& cut, float& res) {
         cut = static_cast<float>(std::sin(2.0 * kPi * 20.0 * static_cast<double>(t) / 44100.0));
         res = 1.0f;
       }},
      {"random Cutoff (-10 to 10 V) and Res (0 to 20 V) at 1 V/kHz", 22050.0f, 1000, kOneVoltPerKilohertz,
       4.0,
       [](std::mt19937& random, long, float& cut, float& res) {
         cut = std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
         res = std::uniform_real_distribution<float>(0.0f, 2.0f)(random);
       }},
  };
  for (const RunawayCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = open(c.blockSize, c.sampleRate);
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->setValue(kFreqScale, c.freqScale));
    ASSERT_TRUE(m->setValue(kGainComp, 1));
    // The straightforward routine beside it, in the same calls: every output sample must match.
    // A call in which a section restarted leaves every history at zero, which no other call can
    // (LP 2's history takes the denormal offset), so the fixture's restarts show in its state.
    reference::FilterReference plain;
    plain.prepare(c.sampleRate, reference::kVoltPerOctave);  // the scale at open
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const int blocks = static_cast<int>(c.seconds * c.sampleRate) / c.blockSize;
    std::vector<float> expected[5];
    for (std::vector<float>& lane : expected) lane.resize(static_cast<size_t>(c.blockSize));
    long t = 0, nonFinite = 0, differing = 0, restarts = 0;
    for (int block = 0; block < blocks; ++block) {
      float* in = m->buffer(kInput);
      float* cut = m->buffer(kCutoff);
      float* res = m->buffer(kRes);
      for (int i = 0; i < c.blockSize; ++i, ++t) {
        in[i] = noise(random);
        c.controls(random, t, cut[i], res[i]);
      }
      ASSERT_TRUE(m->renderBlock());
      plain.render(in, cut, res,
                   {expected[0].data(), expected[1].data(), expected[2].data(), expected[3].data(),
                    expected[4].data()},
                   c.blockSize, c.freqScale, true, false);
      const reference::FilterReference::State& s = plain.state();
      if (bitsOf(s.y1) == 0 && bitsOf(s.z1) == 0 && bitsOf(s.w1) == 0) ++restarts;
      for (int k = 0; k < 5; ++k) {
        for (int i = 0; i < c.blockSize; ++i) {
          const float v = m->buffer(kOutputs[k])[i];
          if (!std::isfinite(v)) ++nonFinite;
          if (bitsOf(v) != bitsOf(expected[k][static_cast<size_t>(i)]) && differing++ == 0)
            ADD_FAILURE() << "first difference: block " << block << ", sample " << i << ", output "
                          << kOutputs[k] << ": " << v << " against " << expected[k][static_cast<size_t>(i)];
        }
      }
    }
    EXPECT_GT(restarts, 0) << "the fixture must run the sections away";
    EXPECT_EQ(nonFinite, 0);
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace testing_support
