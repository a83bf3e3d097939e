// The filter's sound on its own: smoothing, frequency computation, clamps and bad input.
#include "resonant_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Runs the filter over per-sample signals and keeps its five outputs.
struct Outputs {
  std::vector<float> lp2, lp4, bp, hp2, hp4;

  void render(ResonantFilter& filter, const std::vector<float>& in, const std::vector<float>& cut,
              const std::vector<float>& res, int scale = kVoltPerOctave, bool gainComp = false) {
    const size_t n = in.size();
    lp2.assign(n, 0.0f), lp4.assign(n, 0.0f), bp.assign(n, 0.0f), hp2.assign(n, 0.0f), hp4.assign(n, 0.0f);
    filter.render(in.data(), cut.data(), res.data(),
                  FilterOutputs{lp2.data(), lp4.data(), bp.data(), hp2.data(), hp4.data()},
                  static_cast<int>(n), scale, gainComp, false);
  }
};

std::vector<float> held(float value, size_t n) { return std::vector<float>(n, value); }

ResonantFilter prepared(int scale = kVoltPerOctave, float rate = 44100.0f) {
  ResonantFilter filter;
  filter.prepare(rate, scale);
  return filter;
}

TEST(ResonantFilter, TheFirstSampleComputesTheFrequencyFromTheFirstSmoothingStep) {
  ResonantFilter filter = prepared();
  Outputs run;
  run.render(filter, {0.0f}, {0.5f}, {0.5f});
  const ResonantFilter::State& s = filter.state();
  EXPECT_NEAR(s.smoothing, 0.00170068, 1e-8);
  EXPECT_NEAR(s.smoothedCutoff, 0.0108333, 1e-7);
  EXPECT_NEAR(s.frequencyHz, 14.82, 0.005) << "not 440: the cutoff is still being smoothed";
  EXPECT_NEAR(s.frequencyHz, 440.0 * std::pow(2.0, 10.0 * s.smoothedCutoff - 5.0), 1e-3);
  EXPECT_EQ(s.cutoffChanges, 0) << "the coefficients were updated on that sample";
}

TEST(ResonantFilter, TheFrequencyFollowsTheCutoffOnlyEvery64SmoothingSteps) {
  ResonantFilter filter = prepared();
  const ResonantFilter::State& s = filter.state();
  Outputs run;
  run.render(filter, {0.0f}, {0.5f}, {0.5f});  // the first step computes the frequency
  const ResonantFilter::State first = s;
  run.render(filter, held(0.0f, 63), held(0.5f, 63), held(0.5f, 63));
  EXPECT_EQ(s.cutoffChanges, 63);
  EXPECT_EQ(s.frequencyHz, first.frequencyHz) << "63 steps later the frequency is still the first one";
  EXPECT_EQ(s.a0, first.a0);
  EXPECT_EQ(s.b1, first.b1);
  EXPECT_GT(s.smoothedCutoff, first.smoothedCutoff);
  run.render(filter, {0.0f}, {0.5f}, {0.5f});
  EXPECT_EQ(s.cutoffChanges, 0);
  EXPECT_NEAR(s.frequencyHz, 440.0 * std::pow(2.0, 10.0 * s.smoothedCutoff - 5.0), 1e-3);
  EXPECT_NE(s.a0, first.a0);
}

TEST(ResonantFilter, AnUpdateForcedByTheResonanceKeepsTheLastFrequency) {
  // The cutoff control equals the starting smoothed value, so it never counts as a change; a
  // new "Freq Scale" therefore does not take effect either.
  ResonantFilter filter = prepared(kVoltPerOctave);
  const ResonantFilter::State& s = filter.state();
  const float hz = s.frequencyHz, cot = s.cotOmega;
  Outputs run;
  run.render(filter, held(0.0f, 64), held(0.01f, 64), held(0.9f, 64), kVoltPerKilohertz);
  EXPECT_EQ(s.resChanges, 63) << "the first sample updated the coefficients";
  const float a0 = s.a0;
  run.render(filter, {0.0f}, {0.01f}, {0.9f}, kVoltPerKilohertz);
  EXPECT_EQ(s.resChanges, 0);
  EXPECT_NE(s.a0, a0) << "the 64th resonance step updates the coefficients";
  EXPECT_EQ(s.frequencyHz, hz);
  EXPECT_EQ(s.cotOmega, cot);
  const double g = static_cast<float>((1.01 - s.smoothedRes) * cot);
  EXPECT_NEAR(s.a0, 1.0 / (static_cast<double>(cot) * cot + g + 1.0), 1e-6 * s.a0);
}

TEST(ResonantFilter, TheSmoothedCutoffApproachesTheControlWithATimeConstantOf588Samples) {
  ResonantFilter filter = prepared();
  Outputs run;
  run.render(filter, held(0.0f, 588), held(0.5f, 588), held(0.5f, 588));
  const double expected = 0.5 - 0.49 * std::exp(-1.0);
  EXPECT_NEAR(filter.state().smoothedCutoff, expected, 2e-3);
}

TEST(ResonantFilter, OneVoltPerKilohertzSettlesNearAThousandHertz) {
  ResonantFilter filter = prepared(kVoltPerKilohertz);
  Outputs run;
  run.render(filter, held(0.0f, 20000), held(0.1f, 20000), held(0.5f, 20000), kVoltPerKilohertz);
  EXPECT_NEAR(filter.state().frequencyHz, 1000.0, 0.1);
  EXPECT_NEAR(filter.state().normalisedFrequency, 0.0226757, 1e-6);
  EXPECT_LT(filter.state().smoothedCutoff, 0.1f) << "the smoothing stalls just short of the control";
}

struct ClampCase {
  const char* what;
  int scale;
  float cutoff;
  float normalised;
};

TEST(ResonantFilter, ClampsTheNormalisedFrequency) {
  const ClampCase cases[] = {
      {"far above Nyquist, per octave", kVoltPerOctave, 5.0f, 0.49f},
      {"far above Nyquist, per kilohertz", kVoltPerKilohertz, 10.0f, 0.49f},
      {"zero", kVoltPerKilohertz, 0.0f, 0.0001f},
      {"below zero", kVoltPerKilohertz, -1.0f, 0.0001f},
      {"far below audible", kVoltPerOctave, -10.0f, 0.0001f},
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResonantFilter filter = prepared(c.scale);
    Outputs run;
    run.render(filter, held(0.0f, 20000), held(c.cutoff, 20000), held(0.5f, 20000), c.scale);
    EXPECT_EQ(filter.state().normalisedFrequency, c.normalised);
    EXPECT_TRUE(std::isfinite(filter.state().cotOmega));
  }
}

struct ResonanceCase {
  float control;
  float r;
  float damping;  // 1.01 - r
};

TEST(ResonantFilter, ClampsTheSmoothedResonanceAndKeepsUpdatingWhileItIsHeldOutside) {
  const ResonanceCase cases[] = {{5.0f, 1.0f, 0.01f}, {-1.0f, 0.01f, 1.0f}, {0.0f, 0.01f, 1.0f}};
  for (const ResonanceCase& c : cases) {
    SCOPED_TRACE(c.control);
    ResonantFilter filter = prepared();
    Outputs run;
    run.render(filter, held(0.0f, 20000), held(0.01f, 20000), held(c.control, 20000));
    const ResonantFilter::State& s = filter.state();
    EXPECT_EQ(s.smoothedRes, c.r);
    const int16_t before = s.resChanges;
    run.render(filter, held(0.0f, 10), held(0.01f, 10), held(c.control, 10));
    EXPECT_EQ(s.resChanges, (before + 10) % ResonantFilter::kChangesPerUpdate) << "a change every sample";
    // The coefficients follow the clamped value: g = damping * c.
    const double cot = s.cotOmega;
    const double g = static_cast<float>(c.damping * cot);
    EXPECT_NEAR(s.a0, 1.0 / (cot * cot + g + 1.0), 1e-6 * s.a0);
  }
}

TEST(ResonantFilter, ControlsThatAreNotNumbersLeaveTheSmoothingUndisturbed) {
  const float inputs[] = {kNaN, -kNaN, kInf, -kInf};
  for (float bad : inputs) {
    SCOPED_TRACE(bad);
    ResonantFilter filter = prepared();
    Outputs run;
    run.render(filter, held(0.0f, 100), held(0.3f, 100), held(0.7f, 100));
    const ResonantFilter::State before = filter.state();
    run.render(filter, {0.0f}, {bad}, {std::isnan(bad) ? bad : 0.7f});
    EXPECT_EQ(filter.state().smoothedCutoff, before.smoothedCutoff);
    EXPECT_EQ(filter.state().cutoffChanges, before.cutoffChanges);
    if (std::isnan(bad)) {
      EXPECT_EQ(filter.state().smoothedRes, before.smoothedRes);
      EXPECT_EQ(filter.state().resChanges, before.resChanges);
    }
    run.render(filter, held(0.0f, 5000), held(0.3f, 5000), held(0.7f, 5000));
    EXPECT_NEAR(filter.state().smoothedCutoff, 0.3f, 1e-4) << "the control still works afterwards";
  }
}

TEST(ResonantFilter, AnInfiniteResonanceIsClampedLikeAnyOtherValue) {
  ResonantFilter filter = prepared();
  Outputs run;
  run.render(filter, {0.0f, 0.0f}, {0.3f, 0.3f}, {kInf, -kInf});
  EXPECT_EQ(filter.state().smoothedRes, 0.01f);
  run.render(filter, {0.0f}, {0.3f}, {kInf});
  EXPECT_EQ(filter.state().smoothedRes, 1.0f);
}

TEST(ResonantFilter, AnInputSampleThatIsNotFiniteCountsAsSilence) {
  const float inputs[] = {kNaN, kInf, -kInf};
  for (float bad : inputs) {
    SCOPED_TRACE(bad);
    std::vector<float> in(400), silent(400);
    for (size_t i = 0; i < in.size(); ++i) in[i] = silent[i] = 0.3f * std::sin(0.05f * i);
    in[100] = bad;
    silent[100] = 0.0f;
    ResonantFilter a = prepared(), b = prepared();
    Outputs ra, rb;
    ra.render(a, in, held(0.6f, 400), held(0.9f, 400));
    rb.render(b, silent, held(0.6f, 400), held(0.9f, 400));
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_TRUE(std::isfinite(ra.lp2[i]) && std::isfinite(ra.bp[i]) && std::isfinite(ra.hp4[i])) << i;
      ASSERT_EQ(ra.lp4[i], rb.lp4[i]) << i;
      ASSERT_EQ(ra.hp2[i], rb.hp2[i]) << i;
    }
  }
}

TEST(ResonantFilter, AnInputSoLargeThatASectionOverflowsRestartsTheSectionsFromSilenceOnTheSpot) {
  // Two filters fed different signals, then the same spike and the same signal after it. The
  // spike overflows a section within a few samples; both then start again from silence, so what
  // follows no longer depends on what came before, and no output is ever infinite or NaN.
  ResonantFilter a = prepared(), b = prepared();
  Outputs ra, rb;
  const size_t n = 256, spike = 50, settled = 64;
  std::vector<float> inA(n), inB(n);
  for (int block = 0; block < 40; ++block) {
    for (size_t i = 0; i < n; ++i) {
      const float t = static_cast<float>(block * n + i);
      inA[i] = 0.3f * std::sin(0.05f * t);
      inB[i] = block < 20 || (block == 20 && i < spike) ? 0.2f * std::sin(0.09f * t) : inA[i];
    }
    if (block == 20) inA[spike] = inB[spike] = 3e38f;  // finite, but the sections overflow on it
    ra.render(a, inA, held(1.0f, n), held(0.9f, n));
    rb.render(b, inB, held(1.0f, n), held(0.9f, n));
    for (const Outputs* run : {&ra, &rb})
      for (const std::vector<float>* out : {&run->lp2, &run->lp4, &run->bp, &run->hp2, &run->hp4})
        for (size_t i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite((*out)[i])) << block << ":" << i;
    if (block == 20) {
      ASSERT_NE(ra.lp2[spike - 1], rb.lp2[spike - 1]) << "the two pasts differ";
    }
    if (block < 20) continue;
    for (size_t i = block == 20 ? settled : 0; i < n; ++i) {
      ASSERT_EQ(ra.lp2[i], rb.lp2[i]) << block << ":" << i;
      ASSERT_EQ(ra.lp4[i], rb.lp4[i]) << block << ":" << i;
      ASSERT_EQ(ra.bp[i], rb.bp[i]) << block << ":" << i;
      ASSERT_EQ(ra.hp2[i], rb.hp2[i]) << block << ":" << i;
      ASSERT_EQ(ra.hp4[i], rb.hp4[i]) << block << ":" << i;
    }
  }
  EXPECT_LT(std::fabs(ra.lp2[n - 1]), 1.0f) << "back to the signal's level";
}

TEST(ResonantFilter, ARestartOfTheLaterSectionsLeavesTheTwoPoleOutputsRunning) {
  // The same input at two scales 2^100 apart. Scaling by a power of two is exact through every
  // operation while no value comes near the float range's ends (nor the denormal offset's), so
  // the smaller filter is the larger one scaled down until the larger one's LP 4 or BP overflows.
  // The input is a sine at the cutoff with the resonance at its peak, where LP 2 gains 100 and
  // LP 4 and BP, which filter LP 2 and HP 2 again, about 100 times more: at 1e35 LP 2 stays below
  // 2^126 while LP 4 and BP pass the largest float, again and again. They restart each time;
  // LP 2 and HP 2 do not depend on them and go on as they are. The sine starts off zero, so that
  // the input outweighs the offset in the silent histories from the first sample on.
  constexpr int kShift = 100;
  const size_t warmUp = 20000, n = 44100;
  ResonantFilter large = prepared(kVoltPerKilohertz), small = prepared(kVoltPerKilohertz);
  Outputs rl, rs;
  const float cutoff = 0.1f, res = 2.0f;  // 1 kHz, and r clamped at 1
  rl.render(large, held(0.0f, warmUp), held(cutoff, warmUp), held(res, warmUp), kVoltPerKilohertz);
  rs.render(small, held(0.0f, warmUp), held(cutoff, warmUp), held(res, warmUp), kVoltPerKilohertz);
  ASSERT_EQ(large.state().smoothedRes, 1.0f);
  std::vector<float> inLarge(n), inSmall(n);
  for (size_t i = 0; i < n; ++i) {
    inLarge[i] = static_cast<float>(
        1e35 * std::sin(2.0 * 3.14159265358979 * 1000.0 * static_cast<double>(i + 1) / 44100.0));
    inSmall[i] = std::ldexp(inLarge[i], -kShift);
  }
  rl.render(large, inLarge, held(cutoff, n), held(res, n), kVoltPerKilohertz);
  rs.render(small, inSmall, held(cutoff, n), held(res, n), kVoltPerKilohertz);
  size_t overflows = 0;
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(rl.lp2[i], std::ldexp(rs.lp2[i], kShift)) << i;
    ASSERT_EQ(rl.hp2[i], std::ldexp(rs.hp2[i], kShift)) << i;
    const float scaled[] = {std::ldexp(rs.lp4[i], kShift), std::ldexp(rs.bp[i], kShift),
                            std::ldexp(rs.hp4[i], kShift)};
    const float got[] = {rl.lp4[i], rl.bp[i], rl.hp4[i]};
    if (overflows == 0) {
      for (int k = 0; k < 3; ++k) {
        if (std::isfinite(scaled[k])) {
          ASSERT_EQ(got[k], scaled[k]) << i << ", output " << k;
        } else {
          ASSERT_EQ(got[k], 0.0f) << i << ", output " << k;
        }
      }
    }
    if (!std::isfinite(scaled[0]) || !std::isfinite(scaled[1])) ++overflows;
  }
  EXPECT_GT(overflows, 1u) << "the fixture must overflow LP 4 or BP, and more than once";
  for (size_t i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(rl.lp4[i]) && std::isfinite(rl.bp[i])) << i;
}

TEST(ResonantFilter, IsStableFromTheFirstSampleWhenTheCutoffNeverMoves) {
  for (int scale : {int{kVoltPerOctave}, int{kVoltPerKilohertz}}) {
    SCOPED_TRACE(scale);
    ResonantFilter filter = prepared(scale);
    // Before any cutoff change the section is tuned to the starting control, 0.01.
    const double hz = scale == kVoltPerOctave ? 440.0 * std::pow(2.0, 0.1 - 5.0) : 100.0;
    EXPECT_NEAR(filter.state().frequencyHz, hz, 1e-3);
    EXPECT_NEAR(filter.state().cotOmega, 1.0 / std::tan(3.14159265 * hz / 44100.0), 1e-3);

    const size_t n = 44100;
    std::vector<float> impulse(n, 0.0f);
    impulse[0] = 1.0f;
    Outputs run;
    run.render(filter, impulse, held(0.01f, n), held(0.01f, n), scale);
    float peak = 0.0f;
    for (float v : run.lp2) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 0.01f);
    EXPECT_LT(std::fabs(run.lp2[n - 1]), 1e-6f) << "the impulse response dies away";
    EXPECT_LT(std::fabs(run.hp4[n - 1]), 1e-6f);
  }
}

TEST(ResonantFilter, TheDenormalGuardStaysInTheHistoryAndOutOfTheOutputs) {
  ResonantFilter filter = prepared();
  Outputs run;
  run.render(filter, {0.0f}, {0.3f}, {0.5f});
  for (const std::vector<float>* out : {&run.lp2, &run.lp4, &run.bp, &run.hp2, &run.hp4})
    EXPECT_EQ((*out)[0], 0.0f) << "silence from the start gives exact zeros";

  // After an impulse the response dies away in silence, but never through subnormal numbers.
  const size_t n = 200000;
  std::vector<float> impulse(n, 0.0f);
  impulse[0] = 1.0f;
  run.render(filter, impulse, held(0.3f, n), held(0.5f, n));
  for (const std::vector<float>* out : {&run.lp2, &run.lp4, &run.bp, &run.hp2, &run.hp4})
    for (size_t i = 0; i < n; ++i) ASSERT_NE(std::fpclassify((*out)[i]), FP_SUBNORMAL) << i;
  EXPECT_NE(filter.state().y1, 0.0f);
}

TEST(ResonantFilter, SilenceLeavesTheOffsetOf1e25InEverySectionHistory) {
  // From silent histories every section computes +0, and each history takes that value plus
  // the offset, rounded to float; the sample after moves it on to the older history.
  ResonantFilter filter = prepared();
  const ResonantFilter::State& s = filter.state();
  const float offset = static_cast<float>(0.0 + 1e-25);
  const struct {
    const char* section;
    const float& last;
    const float& older;
  } histories[] = {{"LP 2", s.y1, s.y2}, {"LP 4", s.z1, s.z2}, {"BP", s.w1, s.w2}};
  Outputs run;
  run.render(filter, {0.0f}, {0.3f}, {0.5f});
  for (const auto& history : histories) EXPECT_EQ(history.last, offset) << history.section;
  run.render(filter, {0.0f}, {0.3f}, {0.5f});
  for (const auto& history : histories) EXPECT_EQ(history.older, offset) << history.section;
}

TEST(ResonantFilter, AnUnusableSampleRateFallsBackTo44100) {
  for (float rate : {0.0f, -48000.0f, kNaN, kInf}) {
    SCOPED_TRACE(rate);
    ResonantFilter filter = prepared(kVoltPerOctave, rate);
    EXPECT_EQ(filter.state().inverseSampleRate, static_cast<float>(1.0 / 44100.0));
  }
}

}  // namespace
