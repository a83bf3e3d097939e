// The vector sine, cosine and tangent: accuracy against a reference of higher precision, the
// AVX2 forms against the SSE2 forms, the block functions against the kernels and the C runtime,
// the C runtime's values outside the fast range, and the arrays' bounds.
#include "oscillator/vector_trig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "oscillator/coarse_trig_lanes.h"
#include "trig_reference.h"

namespace {

using trig_reference::Exact;
using vector_trig::Function;

constexpr Function kFunctions[] = {Function::kSin, Function::kCos, Function::kTan};
constexpr double kFastLimit = vector_trig::kFastLimit;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char* nameOf(Function f) { return f == Function::kSin ? "sin" : f == Function::kCos ? "cos" : "tan"; }

double runtime(Function f, double x) {
  return f == Function::kSin ? std::sin(x) : f == Function::kCos ? std::cos(x) : std::tan(x);
}

double kernelSse2(Function f, double x) {
  const __m128d v = _mm_set1_pd(x);
  const __m128d y = f == Function::kSin   ? vector_trig::sin(v)
                    : f == Function::kCos ? vector_trig::cos(v)
                                          : vector_trig::tan(v);
  return _mm_cvtsd_f64(y);
}

// y[i] for x[i], i < count (a multiple of 4), four lanes at a time.
__attribute__((target("avx2"))) void kernelsAvx2(Function f, const double* x, double* y, int count) {
  for (int i = 0; i < count; i += 4) {
    const __m256d v = _mm256_loadu_pd(x + i);
    _mm256_storeu_pd(y + i, f == Function::kSin   ? vector_trig::sin(v)
                            : f == Function::kCos ? vector_trig::cos(v)
                                                  : vector_trig::tan(v));
  }
}

void halfBlock(Function f, simd::Level level, const float* phase, float* out, int count) {
  if (f == Function::kSin) vector_trig::halfSin(level, phase, out, count);
  if (f == Function::kCos) vector_trig::halfCos(level, phase, out, count);
  if (f == Function::kTan) vector_trig::halfTan(level, phase, out, count);
}

float halfOfKernel(Function f, float phase) {
  return static_cast<float>(0.5 * kernelSse2(f, static_cast<double>(phase)));
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<simd::Level> availableLevels() {
  std::vector<simd::Level> levels = {simd::Level::Sse2};
  if (simd::detectLevel() == simd::Level::Avx2) levels.push_back(simd::Level::Avx2);
  return levels;
}

#if defined(__GLIBC__)
// glibc's long double functions carry 64 bits and reduce accurately: within about 2^-63 of the
// exact value, relative, over the whole fast range, near multiples of π/2 included (2^-65.8 at
// the double nearest 29·π/2). ReferenceAgreesWithLongDouble checks the double-double reference
// against them.
Exact reference(Function f, double x) {
  const long double v = f == Function::kSin   ? sinl(static_cast<long double>(x))
                        : f == Function::kCos ? cosl(static_cast<long double>(x))
                                              : tanl(static_cast<long double>(x));
  const double hi = static_cast<double>(v);
  return {hi, static_cast<double>(v - hi)};
}
#else
// MinGW's long double sinl is off by 3·10^-5 of its value at the double nearest π already, and
// the arguments that test a reduction lie nearer still to multiples of π/2; the double-double
// reference, checked against glibc's functions on the native build, computes the same here.
Exact reference(Function f, double x) {
  return trig_reference::evaluate(static_cast<trig_reference::Function>(f), x);
}
#endif

// |y - exact| in units of the last place of the exact value hi + lo.
double ulpError(double y, Exact exact) {
  int exponent = 0;
  const double fraction = std::frexp(exact.hi, &exponent);  // |hi| = |fraction|·2^exponent
  double ulp = std::ldexp(1.0, std::max(exponent - 53, -1074));
  if (std::fabs(fraction) == 0.5 && exact.lo != 0.0 && (exact.lo < 0.0) != (exact.hi < 0.0)) ulp *= 0.5;
  return std::fabs((y - exact.hi) - exact.lo) / ulp;
}

// The double nearest k·π/2 (or one next to it).
double nearMultipleOfHalfPi(double k) {
  const Exact product = trig_reference::add(trig_reference::twoProduct(k, trig_reference::kPiOver2[0]),
                                            trig_reference::twoProduct(k, trig_reference::kPiOver2[1]));
  return product.hi;
}

void addNeighbours(std::vector<double>& values, double x, int steps) {
  double below = x, above = x;
  values.push_back(x);
  for (int i = 0; i < steps; ++i) {
    below = std::nextafter(below, -kInf);
    above = std::nextafter(above, kInf);
    values.push_back(below);
    values.push_back(above);
  }
}

struct ArgumentSet {
  std::string name;
  std::vector<double> values;
};

std::vector<ArgumentSet> makeArgumentSets() {
  std::mt19937_64 rng(20240611);
  std::vector<ArgumentSet> sets;
  ArgumentSet phases{"random phases in [0, 2pi]", {}};
  std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
  for (int i = 0; i < 200000; ++i) phases.values.push_back(phase(rng));
  sets.push_back(phases);

  ArgumentSet wide{"random over the fast range", {}};
  std::uniform_real_distribution<double> anywhere(-kFastLimit, kFastLimit);
  for (int i = 0; i < 200000; ++i) wide.values.push_back(anywhere(rng));
  sets.push_back(wide);

  // Multiples of π/4 at both ends of the range, where sine, cosine and tangent cross zero, peak,
  // or change the branch of their reduced form; k·π/4 is (2k)·π/2 / 2.
  ArgumentSet quarters{"near multiples of pi/4", {}};
  for (int k = 1; k <= 20000; ++k) addNeighbours(quarters.values, 0.5 * nearMultipleOfHalfPi(k), 2);
  for (int k = (1 << 21) - 20000; k < (1 << 21); ++k)
    addNeighbours(quarters.values, 0.5 * nearMultipleOfHalfPi(k), 2);
  sets.push_back(quarters);

  // The doubles of the range closest to a multiple of π/2: 2^-60.5 from 29·π/2, then its
  // doublings and the closest beyond them.
  ArgumentSet closest{"closest to multiples of pi/2", {}};
  for (double k : {29.0, 58.0, 116.0, 232.0, 464.0, 928.0, 1856.0, 204551.0}) {
    addNeighbours(closest.values, nearMultipleOfHalfPi(k), 3);
    addNeighbours(closest.values, -nearMultipleOfHalfPi(k), 3);
  }
  sets.push_back(closest);

  ArgumentSet tiny{"tiny", {0.0, -0.0}};
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  for (int e = 20; e <= 1074; ++e) {
    tiny.values.push_back(std::ldexp(mantissa(rng), -e));
    tiny.values.push_back(-std::ldexp(mantissa(rng), -e));
  }
  sets.push_back(tiny);

  ArgumentSet largest{"largest of the fast range", {}};
  addNeighbours(largest.values, std::nextafter(kFastLimit, 0.0), 0);
  double x = kFastLimit;
  for (int i = 0; i < 1000; ++i, x = std::nextafter(x, 0.0)) {
    largest.values.push_back(x);
    largest.values.push_back(-x);
  }
  std::uniform_real_distribution<double> top(0.5 * kFastLimit, kFastLimit);
  for (int i = 0; i < 10000; ++i) largest.values.push_back(top(rng));
  sets.push_back(largest);
  return sets;
}

const std::vector<ArgumentSet>& argumentSets() {
  static const std::vector<ArgumentSet> sets = makeArgumentSets();
  return sets;
}

TEST(VectorTrig, KernelsAreWithinAnUlpOfTheExactValue) {
  for (const ArgumentSet& set : argumentSets()) {
    for (Function f : kFunctions) {
      double worst = 0.0, worstAt = 0.0;
      for (double x : set.values) {
        const double error = ulpError(kernelSse2(f, x), reference(f, x));
        if (!(error <= worst)) worst = error, worstAt = x;
      }
      std::printf("%s, %s: at most %.3f ulp (at %.17g)\n", nameOf(f), set.name.c_str(), worst, worstAt);
      EXPECT_LE(worst, 1.0) << nameOf(f) << ", " << set.name << ", at " << worstAt;
    }
  }
}

#if defined(__GLIBC__)
TEST(VectorTrig, ReferenceAgreesWithLongDouble) {
  for (const ArgumentSet& set : argumentSets()) {
    for (Function f : kFunctions) {
      for (size_t i = 0; i < set.values.size(); i += 7) {
        const double x = set.values[i];
        const Exact glibc = reference(f, x);
        const Exact ours = trig_reference::evaluate(static_cast<trig_reference::Function>(f), x);
        const long double expected = static_cast<long double>(glibc.hi) + glibc.lo;
        const long double difference = (static_cast<long double>(ours.hi) + ours.lo) - expected;
        EXPECT_LE(fabsl(difference), 0x1p-60L * fabsl(expected)) << nameOf(f) << " at " << x;
      }
    }
  }
}
#endif

// Where a coarse value holds, it is within 2^-48 of the accurate one, and its bracket holds half
// the accurate value: what the block functions rely on to leave the accurate kernels aside.
template <Function f>
void expectCoarseValuesAndBracketsToHold(const ArgumentSet& set) {
  for (double x : set.values) {
    const __m128d lanes = _mm_set1_pd(x);
    const auto coarse = trig_lanes::coarse<f>(lanes);
    if (coarse.holds[0] == 0) continue;
    const double accurate = kernelSse2(f, x);
    EXPECT_LE(std::fabs(coarse.value[0] - accurate), 0x1p-48 * std::fabs(accurate))
        << nameOf(f) << " at " << x;
    const auto bracket = trig_lanes::halfBracket<f>(lanes);
    const double half = 0.5 * accurate;
    EXPECT_TRUE(std::min(bracket.below[0], bracket.above[0]) <= half &&
                half <= std::max(bracket.below[0], bracket.above[0]))
        << nameOf(f) << " at " << x;
  }
}

TEST(VectorTrig, CoarseValuesAndTheirBracketsHoldWhereTheySaySo) {
  for (const ArgumentSet& set : argumentSets()) {
    expectCoarseValuesAndBracketsToHold<Function::kSin>(set);
    expectCoarseValuesAndBracketsToHold<Function::kCos>(set);
    expectCoarseValuesAndBracketsToHold<Function::kTan>(set);
  }
}

// Floats of [-1, 2π] (the float 2π included): every float within 2^-12 of each multiple of π/2
// in the range, where the reduced argument is smallest, the ends, zeros and subnormals, and a
// million more spread over the range.
std::vector<float> phasesOfOnePeriod() {
  const float kTwoPiFloat = 6.2831855f;
  std::vector<float> phases = {-1.0f, -0.0f, 0.0f, 1e-45f, -1e-45f, 1e-38f, -3e-39f, kTwoPiFloat};
  for (int k = 1; k <= 4; ++k) {
    const double multiple = nearMultipleOfHalfPi(k);
    float x = static_cast<float>(multiple - 0x1p-12);
    while (x <= multiple + 0x1p-12 && x <= kTwoPiFloat) {
      phases.push_back(x);
      x = std::nextafter(x, 8.0f);
    }
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> phase(-1.0f, kTwoPiFloat);
  for (int i = 0; i < 1000000; ++i) phases.push_back(phase(rng));
  return phases;
}

// Where the arguments are known to be phases, the coarse values leave out their range test: it
// must hold for every phase, and the brackets must be those of any other argument. The tangent
// of a phase stays below 2^27.
template <Function f>
void expectTheRangeTestToHoldForPhases(const std::vector<float>& phases) {
  using trig_lanes::Arguments;
  for (float p : phases) {
    const __m128d lanes = _mm_set1_pd(static_cast<double>(p));
    ASSERT_NE(trig_lanes::coarse<f>(lanes).holds[0], 0) << nameOf(f) << " at " << p;
    const auto any = trig_lanes::halfBracket<f, Arguments::kAny>(lanes);
    const auto phase = trig_lanes::halfBracket<f, Arguments::kPhases>(lanes);
    ASSERT_TRUE(sameBits(any.below[0], phase.below[0]) && sameBits(any.above[0], phase.above[0]))
        << nameOf(f) << " at " << p;
    // And half the tangent of a phase is never infinite: the shaping rules rely on it.
    if (f == Function::kTan) {
      ASSERT_LT(std::fabs(kernelSse2(f, static_cast<double>(p))), 0x1p27) << p;
    }
  }
}

TEST(VectorTrig, ForPhasesOfOnePeriodTheCoarseValuesAlwaysHold) {
  const std::vector<float> phases = phasesOfOnePeriod();
  ASSERT_GT(phases.size(), 1005000u);
  expectTheRangeTestToHoldForPhases<Function::kSin>(phases);
  expectTheRangeTestToHoldForPhases<Function::kCos>(phases);
  expectTheRangeTestToHoldForPhases<Function::kTan>(phases);
}

std::vector<double> argumentsOutsideTheFastRange() {
  return {std::nextafter(kFastLimit, kInf),
          1647100.0,
          0x1p21,
          -0x1p30,
          1e10,
          0x1p64,
          FLT_MAX,
          DBL_MAX,
          kInf,
          -kInf,
          kNaN,
          -kNaN};
}

TEST(VectorTrig, ArgumentsOutsideTheFastRangeTakeTheCRuntimesValues) {
  for (Function f : kFunctions) {
    for (double x : argumentsOutsideTheFastRange()) {
      // Paired with an argument of the fast range, whose lane must be unaffected.
      const __m128d v = _mm_set_pd(0.5, x);
      const __m128d y = f == Function::kSin   ? vector_trig::sin(v)
                        : f == Function::kCos ? vector_trig::cos(v)
                                              : vector_trig::tan(v);
      EXPECT_TRUE(sameBits(y[0], runtime(f, x))) << nameOf(f) << " at " << x;
      EXPECT_TRUE(sameBits(y[1], kernelSse2(f, 0.5))) << nameOf(f) << " beside " << x;
      if (simd::detectLevel() == simd::Level::Avx2) {
        const double args[4] = {0.5, x, 2.0, x};
        double values[4];
        kernelsAvx2(f, args, values, 4);
        EXPECT_TRUE(sameBits(values[1], runtime(f, x)) && sameBits(values[3], runtime(f, x)))
            << nameOf(f) << " at " << x;
        EXPECT_TRUE(sameBits(values[0], kernelSse2(f, 0.5)) && sameBits(values[2], kernelSse2(f, 2.0)));
      }
    }
  }
}

// Phases a block may see: spread over [0, 2π] and over every binade below it, beyond the fast
// range, and infinities and NaN.
std::vector<float> makePhases() {
  std::vector<float> phases;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> phase(0.0f, 6.2831855f);
  for (int i = 0; i < 1000000; ++i) phases.push_back(phase(rng));
  for (uint32_t bits = 0; bits <= 0x40C90FDBu; bits += 4093) {
    float p;
    std::memcpy(&p, &bits, sizeof p);
    phases.push_back(p);
  }
  std::uniform_real_distribution<float> large(0.0f, 4e6f);
  for (int i = 0; i < 100000; ++i) phases.push_back(large(rng));
  for (double x : argumentsOutsideTheFastRange()) phases.push_back(static_cast<float>(x));
  phases.push_back(-0.0f);
  return phases;
}

// Phases whose half value lies within 2^-40 of a point halfway between two floats, where a
// value of less than double precision could round to the wrong float.
std::vector<float> phasesNearRoundingBoundaries(Function f, const std::vector<float>& candidates) {
  std::vector<float> near;
  for (float p : candidates) {
    const double half = 0.5 * kernelSse2(f, static_cast<double>(p));
    if (!std::isfinite(half)) continue;
    const float rounded = static_cast<float>(half);
    const float other = std::nextafter(rounded, half > rounded ? FLT_MAX : -FLT_MAX);
    const double midpoint = 0.5 * (static_cast<double>(rounded) + static_cast<double>(other));
    if (std::fabs(half - midpoint) <= 0x1p-40 * std::fabs(half)) near.push_back(p);
  }
  return near;
}

TEST(VectorTrig, BlocksGiveTheKernelsResultsRoundedToFloat) {
  const std::vector<float> phases = makePhases();
  for (Function f : kFunctions) {
    const std::vector<float> near = phasesNearRoundingBoundaries(f, phases);
    ASSERT_FALSE(near.empty()) << nameOf(f) << ": no phase near a rounding boundary to test";
    for (const std::vector<float>* set : {&phases, &near}) {
      for (simd::Level level : availableLevels()) {
        std::vector<float> out(set->size());
        halfBlock(f, level, set->data(), out.data(), static_cast<int>(set->size()));
        for (size_t i = 0; i < set->size(); ++i) {
          ASSERT_TRUE(sameBits(out[i], halfOfKernel(f, (*set)[i])))
              << nameOf(f) << " at " << (*set)[i]
              << (level == simd::Level::Avx2 ? " with AVX2" : " with SSE2");
        }
      }
    }
  }
}

TEST(VectorTrig, AvxGivesTheSseResults) {
  if (simd::detectLevel() != simd::Level::Avx2) GTEST_SKIP() << "this processor has no AVX2";
  std::vector<double> args;
  for (const ArgumentSet& set : argumentSets()) args.insert(args.end(), set.values.begin(), set.values.end());
  for (double x : argumentsOutsideTheFastRange()) args.push_back(x);
  args.resize((args.size() + 3) / 4 * 4, 1.0);
  const std::vector<float> phases = makePhases();
  for (Function f : kFunctions) {
    std::vector<double> values(args.size());
    kernelsAvx2(f, args.data(), values.data(), static_cast<int>(args.size()));
    for (size_t i = 0; i < args.size(); ++i) {
      ASSERT_TRUE(sameBits(values[i], kernelSse2(f, args[i]))) << nameOf(f) << " at " << args[i];
    }
    std::vector<float> withSse2(phases.size()), withAvx2(phases.size());
    halfBlock(f, simd::Level::Sse2, phases.data(), withSse2.data(), static_cast<int>(phases.size()));
    halfBlock(f, simd::Level::Avx2, phases.data(), withAvx2.data(), static_cast<int>(phases.size()));
    EXPECT_EQ(std::memcmp(withSse2.data(), withAvx2.data(), phases.size() * sizeof(float)), 0) << nameOf(f);
  }
}

// Every 509th float of [0, 2π] (all binades, 2.1 million) and 2 million uniform phases. Where
// the C runtime and the kernel are both within an ulp of the exact value, their floats differ
// only if a float's rounding boundary lies between them: about 2 in 2^29 of the time. The bound
// of one in a million leaves room for a runtime that is a few ulps off in places.
TEST(VectorTrig, BlocksAgreeWithTheCRuntimeInAllButRareCases) {
  std::vector<float> phases;
  for (uint32_t bits = 0; bits <= 0x40C90FDBu; bits += 509) {
    float p;
    std::memcpy(&p, &bits, sizeof p);
    phases.push_back(p);
  }
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> phase(0.0f, 6.2831855f);
  for (int i = 0; i < 2000000; ++i) phases.push_back(phase(rng));
  std::vector<float> out(phases.size());
  for (Function f : kFunctions) {
    halfBlock(f, simd::Level::Sse2, phases.data(), out.data(), static_cast<int>(phases.size()));
    size_t differing = 0;
    for (size_t i = 0; i < phases.size(); ++i) {
      if (!sameBits(out[i], static_cast<float>(0.5 * runtime(f, static_cast<double>(phases[i])))))
        ++differing;
    }
    std::printf("%s: %lu of %lu floats differ from the C runtime's\n", nameOf(f),
                static_cast<unsigned long>(differing), static_cast<unsigned long>(phases.size()));
    EXPECT_LE(differing, phases.size() / 1000000) << nameOf(f);
  }
}

TEST(VectorTrig, BlocksTouchNothingOutsideTheirArrays) {
  constexpr int kGuard = 8;
  const float kSentinel = -123.25f;
  for (Function f : kFunctions) {
    for (simd::Level level : availableLevels()) {
      for (int count = 0; count <= 13; ++count) {
        // An input of exactly count values, so that a sanitizer sees any read beyond it.
        std::vector<float> phase(count);
        for (int i = 0; i < count; ++i) phase[i] = 0.37f * static_cast<float>(i + 1);
        const std::vector<float> before = phase;
        std::vector<float> buffer(count + 2 * kGuard, kSentinel);
        halfBlock(f, level, phase.data(), buffer.data() + kGuard, count);
        EXPECT_EQ(phase, before);
        for (int i = 0; i < kGuard; ++i) {
          EXPECT_EQ(buffer[i], kSentinel) << nameOf(f) << ", count " << count;
          EXPECT_EQ(buffer[kGuard + count + i], kSentinel) << nameOf(f) << ", count " << count;
        }
        for (int i = 0; i < count; ++i) {
          EXPECT_TRUE(sameBits(buffer[kGuard + i], halfOfKernel(f, phase[i])))
              << nameOf(f) << ", count " << count;
        }
        // In place.
        halfBlock(f, level, phase.data(), phase.data(), count);
        for (int i = 0; i < count; ++i) EXPECT_TRUE(sameBits(phase[i], buffer[kGuard + i]));
      }
    }
  }
}

}  // namespace
