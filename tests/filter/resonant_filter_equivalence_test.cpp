// The filter against the straightforward routine: random signals, controls and call lengths,
// every output sample and the whole state compared bit for bit after every call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "common/cpu_features.h"
#include "common/float_bits.h"
#include "reference/filter_reference.h"
#include "resonant_filter.h"
#include "section_range.h"
#include "stretch_input.h"

namespace {

// NaNs and infinities reach both the input and the controls. A NaN compares unequal to itself, so
// the tests compare results by their bits and not with ==.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The tests compare the two states with memcmp over this size, so equal sizes keep the read inside
// both objects. The assertion sees sizes only: a field moved or retyped in one state has to be
// changed in the other as well.
static_assert(sizeof(ResonantFilter::State) == sizeof(reference::FilterReference::State),
              "both states hold the same fields in the same order");

using Signal = std::function<std::vector<float>(std::mt19937&, size_t)>;

// Takes one value after another from the caller's generator, so the samples depend on everything
// drawn before them.
std::vector<float> noise(std::mt19937& random, size_t n, float amplitude) {
  std::uniform_real_distribution<float> u(-amplitude, amplitude);
  std::vector<float> v(n);
  for (float& s : v) s = u(random);
  return v;
}

// Held values for random stretches, drawn from a table that includes values outside the
// controls' range and values that are not numbers.
std::vector<float> holds(std::mt19937& random, size_t n, const std::vector<float>& values, int longest) {
  std::vector<float> v(n);
  std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
  std::uniform_int_distribution<int> length(1, longest);
  // The inner loop advances i. Each pass draws a value and a run length from 1 to longest, and the
  // check against n cuts the last run short. Two neighbouring runs may draw the same value, so a
  // value can stay longer than longest samples.
  for (size_t i = 0; i < n;) {
    const float value = values[pick(random)];
    for (int k = length(random); k > 0 && i < n; --k) v[i++] = value;
  }
  return v;
}

// Replaces a few samples with values that are not finite, subnormal, zero of either sign or huge.
std::vector<float> sprinkled(std::vector<float> v, std::mt19937& random, double share) {
  const float odd[] = {kNaN, -kNaN, kInf, -kInf, 1e-40f, -1e-45f, 0.0f, -0.0f, 3e38f, -2e38f};
  // Each sample is replaced independently with probability share: 0.01 over 30000 samples changes
  // about 300 of them.
  std::bernoulli_distribution hit(share);
  std::uniform_int_distribution<size_t> pick(0, sizeof odd / sizeof odd[0] - 1);
  for (float& s : v)
    if (hit(random)) s = odd[pick(random)];
  return v;
}

// The step is in radians per sample: 0.001 gives a cycle of about 6283 samples, so a run of 30000
// holds nearly five. Centre 0.5 with depth 0.3 moves between 0.2 and 0.8.
std::vector<float> sine(size_t n, float centre, float depth, float step) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = centre + depth * std::sin(step * static_cast<float>(i));
  return v;
}

// A cycle of the sine repeated exactly, so that the cutoff's smoothing falls into a cycle too and
// its updates find the cutoff they computed the frequency for a cycle earlier.
std::vector<float> repeatedCycle(size_t n, float centre, float depth, size_t period) {
  std::vector<float> v(n);
  // Taking i modulo the period before the sine gives samples one period apart the same argument
  // and so the same bits, which a steadily growing argument would not. With period 64, samples 16
  // and 80 are both the peak.
  for (size_t i = 0; i < n; ++i)
    v[i] = centre + depth * static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(i % period) /
                                                        static_cast<double>(period)));
  return v;
}

// One row of the equivalence test. The three signals are generated in the order input, cutoff,
// resonance from one generator, so changing how much one of them draws changes those after it.
struct Scenario {
  const char* what;
  Signal input, cutoff, resonance;
  float sampleRate;
};

// Listing 0.5 twice makes it twice as likely as any other entry: 2 draws in 11 here and 2 in 10
// for the resonances. Ordinary stretches thus come up between the extreme ones.
const std::vector<float> kCutoffs = {0.5f, 0.5f, 0.3f, 0.01f, 0.9f, 1.5f, -0.2f, -3.0f, kNaN, kInf, 1e30f};
const std::vector<float> kResonances = {0.5f, 0.5f, 0.9f, 0.01f, 0.0f, 1.0f, 1.7f, -1.0f, kNaN, -kInf};

std::vector<Scenario> scenarios() {
  // The amplitude is captured by value because the returned function is stored in a scenario and
  // runs after this call has ended.
  const auto noiseOf = [](float amplitude) {
    return [amplitude](std::mt19937& r, size_t n) { return noise(r, n, amplitude); };
  };
  // Ignores the generator, so a held signal leaves the draws of the signals after it unaffected.
  const auto held = [](float value) {
    return [value](std::mt19937&, size_t n) { return std::vector<float>(n, value); };
  };
  const Signal silence = held(0.0f);
  const Signal cutoffHolds = [](std::mt19937& r, size_t n) { return holds(r, n, kCutoffs, 700); };
  const Signal resonanceHolds = [](std::mt19937& r, size_t n) { return holds(r, n, kResonances, 700); };
  return {
      {"noise, controls held at their defaults", noiseOf(0.5f), held(0.5f), held(0.5f), 44100.0f},
      {"noise, cutoff sweeping", noiseOf(0.5f),
       [](std::mt19937&, size_t n) { return sine(n, 0.5f, 0.3f, 0.001f); }, held(0.5f), 44100.0f},
      {"noise, cutoff sweeping in a cycle of 64 samples", noiseOf(0.5f),
       [](std::mt19937&, size_t n) { return repeatedCycle(n, 0.5f, 0.1f, 64); }, held(0.5f), 44100.0f},
      {"noise, resonance sweeping", noiseOf(0.5f), held(0.6f),
       [](std::mt19937&, size_t n) { return sine(n, 0.5f, 0.45f, 0.0007f); }, 48000.0f},
      {"noise, both controls jumping between held values", noiseOf(1.0f), cutoffHolds, resonanceHolds,
       44100.0f},
      {"controls changing every few samples", noiseOf(0.3f),
       [](std::mt19937& r, size_t n) { return holds(r, n, kCutoffs, 5); },
       [](std::mt19937& r, size_t n) { return holds(r, n, kResonances, 5); }, 96000.0f},
      {"controls equal to the starting smoothed values", noiseOf(0.5f), held(0.01f), held(0.01f), 44100.0f},
      {"silence, so the histories sit at the denormal guard", silence, cutoffHolds, held(0.9f), 44100.0f},
      {"silence with the controls held, so the sections settle for good", silence, held(0.5f), held(0.5f),
       44100.0f},
      {"a held input with the controls held", held(0.25f), held(0.7f), held(0.2f), 44100.0f},
      {"tiny input around the guard's threshold", noiseOf(1e-17f), held(0.2f), held(0.95f), 44100.0f},
      {"input with bad and huge samples",
       [](std::mt19937& r, size_t n) { return sprinkled(noise(r, n, 0.5f), r, 0.01); }, cutoffHolds,
       resonanceHolds, 44100.0f},
      {"everything sprinkled with bad values",
       [](std::mt19937& r, size_t n) { return sprinkled(noise(r, n, 2.0f), r, 0.02); },
       [](std::mt19937& r, size_t n) { return sprinkled(sine(n, 0.4f, 0.4f, 0.003f), r, 0.02); },
       [](std::mt19937& r, size_t n) { return sprinkled(holds(r, n, kResonances, 300), r, 0.02); }, 22050.0f},
      {"noise near the top of the float range, the cutoff sweeping at full resonance, so that the "
       "sections overflow every few thousand samples",
       noiseOf(2e37f), [](std::mt19937&, size_t n) { return sine(n, 0.0f, 1.0f, 0.0057f); }, held(1.0f),
       22050.0f},
      {"an unusable sample rate", noiseOf(0.5f), cutoffHolds, resonanceHolds, 0.0f},
      {"a sample rate so low that the smoothing overshoots into infinities and NaNs", noiseOf(0.5f),
       cutoffHolds, resonanceHolds, 0.001f},
  };
}

// Call lengths: the edges of the vector width, of the stretches and of the update interval,
// and random ones.
int callLength(std::mt19937& random) {
  const int edges[] = {0, 1, 2, 3, 4, 5, 7, 8, 63, 64, 65, 127, 128, 129, 255, 256, 257, 1000};
  // Half of the calls take a length from the table and the others any length from 0 to 600. Both
  // ways can give 0, an empty call, which callers must accept.
  if (std::bernoulli_distribution(0.5)(random))
    return edges[std::uniform_int_distribution<size_t>(0, sizeof edges / sizeof edges[0] - 1)(random)];
  return std::uniform_int_distribution<int>(0, 600)(random);
}

// Output buffers with guard samples before and after the call's samples.
struct GuardedOutputs {
  // Eight floats are 32 bytes, one AVX2 register, so a store running up to one whole vector past
  // either end of the samples lands in the guard and not outside the allocation.
  static constexpr size_t kGuard = 8;
  static constexpr float kPattern = -1234.5f;
  std::vector<float> lanes[5];

  // The samples start out as the pattern too, so a sample that one routine writes and the other
  // skips shows up as a difference. With a count of 0 a lane is just its 16 guard samples.
  explicit GuardedOutputs(int count) {
    for (std::vector<float>& lane : lanes) lane.assign(static_cast<size_t>(count) + 2 * kGuard, kPattern);
  }
  float* at(int lane) { return lanes[lane].data() + kGuard; }
  // The pointers lead into this object's own vectors, so the view must not outlive it. Lanes 0 to
  // 4 are LP 2, LP 4, BP, HP 2 and HP 4, the order in which the tests name them.
  FilterOutputs view() { return {at(0), at(1), at(2), at(3), at(4)}; }
  // Walks inwards from both ends at once. For a count of 3 a lane has 19 floats: indices 0 to 7
  // and 18 down to 11 are checked, and 8 to 10 are the samples.
  bool guardsIntact() const {
    for (const std::vector<float>& lane : lanes)
      for (size_t i = 0; i < kGuard; ++i)
        if (lane[i] != kPattern || lane[lane.size() - 1 - i] != kPattern) return false;
    return true;
  }
};

// Each test runs on every instruction level; one the processor lacks is skipped.
class ResonantFilterEquivalence : public testing::TestWithParam<simd::Level> {
 protected:
  // A skip issued in SetUp keeps the test body from running, so no AVX2 code is executed on a
  // processor without it.
  void SetUp() override {
    if (GetParam() == simd::Level::Avx2 && simd::detectLevel() != simd::Level::Avx2)
      GTEST_SKIP() << "this processor has no AVX2";
  }
};

// Generates the whole signals first, then cuts them into calls and hands each piece to both
// routines with the same arguments. State carries over from call to call, so the first mismatch
// ends the test: later ones could merely follow from it.
TEST_P(ResonantFilterEquivalence, EveryOutputSampleAndTheStateMatchTheStraightforwardRoutine) {
  const simd::Level level = GetParam();
  const char* const lanes[] = {"LP 2", "LP 4", "BP", "HP 2", "HP 4"};
  for (const Scenario& scenario : scenarios()) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(testing::Message() << scenario.what << ", seed " << seed);
      // This one generator supplies the signals, the scale, the call lengths and the flags, so
      // scenario and seed together reproduce a run. An added draw changes everything drawn after
      // it.
      std::mt19937 random(seed);
      const size_t total = 30000;
      const std::vector<float> input = scenario.input(random, total);
      const std::vector<float> cutoff = scenario.cutoff(random, total);
      const std::vector<float> resonance = scenario.resonance(random, total);
      int scale = std::bernoulli_distribution(0.3)(random) ? kVoltPerKilohertz : kVoltPerOctave;

      ResonantFilter filter;
      reference::FilterReference plain;
      filter.prepare(scenario.sampleRate, scale);
      plain.prepare(scenario.sampleRate, scale);
      // Comparing straight after prepare keeps a difference in the starting state from being
      // blamed on the first call.
      ASSERT_EQ(std::memcmp(&filter.state(), &plain.state(), sizeof(ResonantFilter::State)), 0);

      size_t position = 0;
      for (int call = 0; position < total; ++call) {
        // The cap makes the last call end exactly at the end of the signals. A length of 0 leaves
        // the position where it is, but the guards and the state are still checked.
        const int count = std::min(callLength(random), static_cast<int>(total - position));
        // Switches to the other scale in about one call in twenty, in the middle of a run. The
        // subtraction needs the two scale constants to be 0 and 1.
        if (std::bernoulli_distribution(0.05)(random)) scale = 1 - scale;
        const bool gainComp = std::bernoulli_distribution(0.7)(random);
        const bool muted = std::bernoulli_distribution(0.1)(random);
        GuardedOutputs fast(count), slow(count);
        const FilterOutputs fastView = fast.view();
        // The reference has an output type of its own, so its pointers are listed by hand, in the
        // same lane order as view().
        const reference::FilterOutputs slowView{slow.at(0), slow.at(1), slow.at(2), slow.at(3), slow.at(4)};
        filter.render(&input[position], &cutoff[position], &resonance[position], fastView, count, scale,
                      gainComp, muted, level);
        plain.render(&input[position], &cutoff[position], &resonance[position], slowView, count, scale,
                     gainComp, muted);
        ASSERT_TRUE(fast.guardsIntact()) << "call " << call << " wrote outside its samples";
        // Comparing bits tells 0.0 from -0.0 and lets identical NaNs match, neither of which a
        // comparison of values would do.
        for (int lane = 0; lane < 5; ++lane)
          for (int i = 0; i < count; ++i)
            ASSERT_EQ(bitsOf(fast.at(lane)[i]), bitsOf(slow.at(lane)[i]))
                << lanes[lane] << ", call " << call << " (" << count << " samples), sample " << i << ": "
                << fast.at(lane)[i] << " against " << slow.at(lane)[i];
        // Catches a difference that has not reached the outputs yet, in the call that caused it.
        ASSERT_EQ(std::memcmp(&filter.state(), &plain.state(), sizeof(ResonantFilter::State)), 0)
            << "state after call " << call;
        position += static_cast<size_t>(count);
      }
    }
  }
}

TEST_P(ResonantFilterEquivalence, FiltersTakingTurnsAtDifferentHeldCutoffsEachMatchTheirRoutine) {
  const simd::Level level = GetParam();
  // The filters of a library share the last power of two computed; taking turns, each one's
  // updates find the other's there.
  const float cutoffs[] = {0.5f, 0.62f, 0.5f};
  // Each filter keeps its own state and its own reference, while the calls go round in the order
  // 0, 1, 2. The cutoffs therefore run 0.5, 0.62, 0.5, 0.5, 0.62 and so on: some turns follow a
  // different cutoff, others the same cutoff used by another filter.
  ResonantFilter filters[3];
  reference::FilterReference plains[3];
  for (int f = 0; f < 3; ++f)
    filters[f].prepare(44100.0f, kVoltPerOctave), plains[f].prepare(44100.0f, kVoltPerOctave);
  std::mt19937 random(3);
  for (int call = 0; call < 300; ++call) {
    const int f = call % 3;
    const int count = std::uniform_int_distribution<int>(1, 200)(random);
    const std::vector<float> input = noise(random, static_cast<size_t>(count), 0.5f);
    const std::vector<float> cutoff(static_cast<size_t>(count), cutoffs[f]),
        res(static_cast<size_t>(count), 0.7f);
    GuardedOutputs fast(count), slow(count);
    filters[f].render(input.data(), cutoff.data(), res.data(), fast.view(), count, kVoltPerOctave, true,
                      false, level);
    plains[f].render(input.data(), cutoff.data(), res.data(),
                     {slow.at(0), slow.at(1), slow.at(2), slow.at(3), slow.at(4)}, count, kVoltPerOctave,
                     true, false);
    for (int lane = 0; lane < 5; ++lane)
      ASSERT_EQ(std::memcmp(fast.at(lane), slow.at(lane), sizeof(float) * static_cast<size_t>(count)), 0)
          << "filter " << f << ", call " << call << ", lane " << lane;
    ASSERT_EQ(std::memcmp(&filters[f].state(), &plains[f].state(), sizeof(ResonantFilter::State)), 0)
        << "filter " << f << ", call " << call;
  }
}

TEST_P(ResonantFilterEquivalence, ANegativeCountRendersNothingAndKeepsTheState) {
  const simd::Level level = GetParam();
  ResonantFilter filter;
  reference::FilterReference plain;
  filter.prepare(44100.0f, kVoltPerOctave);
  plain.prepare(44100.0f, kVoltPerOctave);
  std::mt19937 random(7);
  // A first call of 100 samples moves both states on from their prepared values, so a later reset
  // to those values would be noticed.
  const std::vector<float> input = noise(random, 100, 0.5f), controls(100, 0.5f);
  GuardedOutputs fast(100), slow(100);
  filter.render(input.data(), controls.data(), controls.data(), fast.view(), 100, kVoltPerOctave, true, false,
                level);
  plain.render(input.data(), controls.data(), controls.data(),
               {slow.at(0), slow.at(1), slow.at(2), slow.at(3), slow.at(4)}, 100, kVoltPerOctave, true,
               false);
  const ResonantFilter::State before = filter.state();
  // Buffers for no samples consist of guards alone, so a write within them that changes a value is
  // found.
  GuardedOutputs none(0), plainNone(0);
  // Muted is now true where the first call passed false, so a change of state made for the flag
  // before the count is looked at would show.
  filter.render(input.data(), controls.data(), controls.data(), none.view(), -5, kVoltPerOctave, true, true,
                level);
  plain.render(input.data(), controls.data(), controls.data(),
               {plainNone.at(0), plainNone.at(1), plainNone.at(2), plainNone.at(3), plainNone.at(4)}, -5,
               kVoltPerOctave, true, true);
  EXPECT_TRUE(none.guardsIntact());
  // The state must equal both the copy taken before the call and the reference's state, so the two
  // routines cannot pass by changing in the same way.
  EXPECT_EQ(std::memcmp(&filter.state(), &before, sizeof before), 0);
  EXPECT_EQ(std::memcmp(&filter.state(), &plain.state(), sizeof before), 0);
}

TEST_P(ResonantFilterEquivalence, TheInputPassReportsAFiniteSampleAtTheTopOfTheFloatRangeWhenAsked) {
  const simd::Level level = GetParam();
  const float bound = section_range::kOutputsFiniteBelow;
  struct Case {
    float sample;
    bool reported;
  };
  // The bound itself counts as reached, and the nearest float below it does not. Infinities and
  // NaNs are not reported, although an infinity's magnitude is above the bound.
  const Case cases[] = {{std::nextafter(bound, 0.0f), false},
                        {-std::nextafter(bound, 0.0f), false},
                        {bound, true},
                        {-bound, true},
                        {3.4028235e38f, true},
                        {-3.4028235e38f, true},
                        {kInf, false},
                        {-kInf, false},
                        {kNaN, false},
                        {0.5f, false}};
  // Each value at every position of calls long enough for the vector loops and their remainders;
  // asked or not, the prepared input and sums are the same.
  for (const Case& c : cases) {
    // For vectors of four floats, 1 and 3 never fill one, 4, 8 and 128 leave no remainder, and 7
    // and 13 leave 3 and 1 samples over.
    for (int count : {1, 3, 4, 7, 8, 13, 128}) {
      for (int at = 0; at < count; ++at) {
        SCOPED_TRACE(testing::Message() << c.sample << " at " << at << " of " << count);
        const size_t n = static_cast<size_t>(count);
        // The two extra floats lie in front of the prepared samples, since the pass is given
        // x.data() + 2. The comparison below covers them as well.
        std::vector<float> input(n, 0.25f), x(n + 2, 0.0f), xUnasked(n + 2, 0.0f);
        std::vector<double> sum(n), sumUnasked(n);
        input[static_cast<size_t>(at)] = c.sample;
        // The level is a template argument, so the run-time parameter has to choose between two
        // instantiations.
        const auto prepare = [&](float* into, double* sums, bool findsRange) {
          return level == simd::Level::Avx2 ? filter_sections::prepareInputAt<simd::Level::Avx2>(
                                                  input.data(), count, into, sums, findsRange)
                                            : filter_sections::prepareInputAt<simd::Level::Sse2>(
                                                  input.data(), count, into, sums, findsRange);
        };
        ASSERT_EQ(prepare(x.data() + 2, sum.data(), true), c.reported);
        // When the range is not asked for, the answer must be false even for a sample that would
        // be reported.
        ASSERT_FALSE(prepare(xUnasked.data() + 2, sumUnasked.data(), false));
        ASSERT_EQ(std::memcmp(x.data(), xUnasked.data(), sizeof(float) * x.size()), 0);
        ASSERT_EQ(std::memcmp(sum.data(), sumUnasked.data(), sizeof(double) * n), 0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ResonantFilterEquivalence,
                         testing::Values(simd::Level::Sse2, simd::Level::Avx2),
                         [](const testing::TestParamInfo<simd::Level>& instance) {
                           // The returned text becomes the suffix of each test's name, where
                           // GoogleTest accepts only letters, digits and underscores and requires
                           // each name to be unique.
                           return instance.param == simd::Level::Avx2 ? "Avx2" : "Sse2";
                         });

}  // namespace
