// What the granulator renders, driven through the host: the grain train and its read-back
// distance, envelopes, pitch, the record buffer, random variation, Off/On and bad input.
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "envelope_reference.h"
#include "granulator_fixture.h"
#include "granulator_queries.h"
#include "random_generator.h"

namespace testing_support {
namespace {

// Latency the module reports for a read-back distance of b samples at 44100 Hz.
float latencyFor(int b) { return static_cast<float>(b * static_cast<double>(1.0f / 44100.0f) * 100.0); }

std::unique_ptr<host::ModuleInstance> streaming(std::unique_ptr<host::ModuleInstance> m,
                                                int envelope = kNone) {
  if (!m) return m;
  m->setValue(kEnvelopeType, envelope);
  m->sendPinStatus(kInput, PinStatus::Streaming);
  return m;
}

TEST_F(Granulator, DefaultGrainsReplayTheInput881SamplesLate) {
  // Every input at its default: a 20 ms grain every 20 ms, each starting 882 samples behind
  // recording, so back-to-back grains replay the input with a constant delay.
  auto m = streaming(open(256));
  ASSERT_TRUE(m);
  const int count = 6 * 882 + 10;
  const Rendered r = render(*m, count, ramp);
  for (int k = 0; k < count; ++k) {
    ASSERT_EQ(r.output[k], k >= 881 ? ramp(k - 881) : 0.0f) << "sample " << k;
    ASSERT_EQ(r.latency[k], latencyFor(882)) << "sample " << k;
  }
  EXPECT_NEAR(r.latency[0], 2.0f, 1e-6f) << "20 ms";
}

TEST_F(Granulator, CallBoundariesDoNotMoveTheGrains) {
  auto whole = streaming(open(256));
  auto split = streaming(open(256));
  ASSERT_TRUE(whole && split);
  whole->setValue(kEnvelopeType, kSine);
  split->setValue(kEnvelopeType, kSine);
  for (auto* m : {whole.get(), split.get()}) m->fill(kGrainSize, 1.3f);
  const int segments[] = {1, 100, 0, 155};
  for (int block = 0; block < 20; ++block) {
    for (auto* m : {whole.get(), split.get()})
      for (int i = 0; i < 256; ++i) m->buffer(kInput)[i] = std::sin(0.01f * (block * 256 + i));
    whole->process(0, 256);
    int start = 0;
    for (int n : segments) {
      split->process(start, n);
      start += n;
    }
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(split->buffer(kOutput)[i], whole->buffer(kOutput)[i]) << block << ":" << i;
  }
}

TEST_F(Granulator, TheEnvelopeRunsAcrossTheGrain) {
  // A 10 ms triangle grain every 20 ms over a steady input: sample i of a grain is the
  // envelope at position 50 i * 1024 / 22050; nothing sounds between grains.
  auto m = streaming(open(441), kTriangle);
  ASSERT_TRUE(m);
  m->fill(kGrainSize, 1.0f);
  const Rendered r = render(*m, 3 * 882, [](int) { return 1.0f; });
  const double step = static_cast<float>(1024.0 / 22050.0);
  for (int i = 0; i < 882; ++i) {
    const double expected =
        i < 441 ? envelope_reference::at(kTriangle, static_cast<float>(50.0 * i * step)) : 0.0;
    EXPECT_NEAR(r.output[882 + i], expected, 2e-7) << i;
    EXPECT_EQ(r.output[2 * 882 + i], r.output[882 + i]) << i;
  }
}

TEST_F(Granulator, EnvelopeTypesOutsideTheListPlayWithoutEnvelope) {
  auto reference = streaming(open(256), kNone);
  ASSERT_TRUE(reference);
  const Rendered plain = render(*reference, 3000, ramp);
  for (int type : {7, -1, 300}) {
    auto m = streaming(open(256), type);
    ASSERT_TRUE(m);
    EXPECT_EQ(render(*m, 3000, ramp).output, plain.output) << "type " << type;
  }
}

TEST_F(Granulator, ARateChangeInsideAGrainMakesItsEnvelopeWrap) {
  // 10 ms grains every 20 ms; the rate drops to 10 ms on the sample after the grain starting
  // at 882. Its envelope then runs twice as fast as its count: it passes 1024 on its sample
  // 221 and starts over, and the next grain comes only after its 441 samples.
  auto m = streaming(open(883), kTriangle);
  ASSERT_TRUE(m);
  m->fill(kGrainSize, 1.0f);
  Rendered r = render(*m, 883, [](int) { return 1.0f; });
  m->fill(kGrainRate, 1.0f);
  const Rendered after = render(*m, 883, [](int) { return 1.0f; });
  r.output.insert(r.output.end(), after.output.begin(), after.output.end());
  const double step = static_cast<float>(1024.0 / 22050.0);
  for (int i = 1; i < 441; ++i) {
    const double e = static_cast<float>((100.0 * i - 50.0) * step);
    EXPECT_NEAR(r.output[882 + i], envelope_reference::at(kTriangle, e), 2e-6) << i;
  }
  EXPECT_GT(r.output[882 + 110], 0.99f) << "the peak comes at a quarter of the count";
  EXPECT_LT(r.output[882 + 221], 0.003f) << "position 1024 reads the start of the table";
  EXPECT_GT(r.output[882 + 331], 0.99f) << "and the envelope runs a second time";
  EXPECT_EQ(r.output[882 + 441], 0.0f);
  EXPECT_NE(r.output[882 + 443], 0.0f) << "the next grain";
}

struct PitchCase {
  const char* what;
  int grainPitch;
  int gliss;
  float pitch;
  int readBack;        // b, in samples
  float latencyVolts;  // the same in milliseconds / 10, to six digits
  double ratio;
};

TEST_F(Granulator, PitchSetsTheRatioAndTheReadBackDistance) {
  const PitchCase cases[] = {
      {"5 V", 0, 1, 0.5f, 882, 2.0f, 1.0},
      {"6 V", 0, 4, 0.6f, 1764, 4.0f, 2.0},
      {"4 V", 0, 1, 0.4f, 441, 1.0f, 0.5},
      {"6 V, Variable, Gliss 4", 1, 4, 0.6f, 7056, 16.0f, 2.0},
      {"5 V, Variable, Gliss 128", 1, 128, 0.5f, 112896, 256.0f, 1.0},
  };
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = open(441);
    ASSERT_TRUE(m);
    m->setValue(kEnvelopeType, kNone);
    m->setValue(kGrainPitch, c.grainPitch);
    m->setValue(kGlissAllowance, c.gliss);
    m->setValue(kMaxBuffer, 10000);
    m->sendPinStatus(kMaxBuffer, PinStatus::Changed);
    m->sendPinStatus(kInput, PinStatus::Streaming);
    m->fill(kPitch, c.pitch);
    const int start = 882 * 140;  // a grain start late enough for every read-back distance
    const Rendered r = render(*m, start + 10, ramp);
    EXPECT_EQ(r.latency[start], latencyFor(c.readBack));
    EXPECT_NEAR(r.latency[start], c.latencyVolts, c.latencyVolts * 2e-6f);
    EXPECT_EQ(r.output[start], ramp(start + 1 - c.readBack)) << "the first sample reads b behind recording";
    EXPECT_NEAR(r.output[start + 5] - r.output[start], 5 * c.ratio, 0.02) << "it moves at the ratio";
  }
}

TEST_F(Granulator, FixedPitchGrainsKeepTheirStartRatioAndVariableOnesFollowThePitch) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "Fixed" : "Variable");
    auto m = streaming(open(441));
    ASSERT_TRUE(m);
    m->setValue(kGrainPitch, mode);
    m->sendPinStatus(kGrainPitch, PinStatus::Changed);
    Rendered r = render(*m, 20 * 441 + 441, ramp);  // a grain starts at 8820, at 5 V
    m->fill(kPitch, 0.6f);                          // halfway through it the pitch goes to 6 V
    const Rendered after = render(*m, 441, [](int k) { return ramp(21 * 441 + k); });
    r.output.insert(r.output.end(), after.output.begin(), after.output.end());
    const float before = r.output[8820 + 400] - r.output[8820 + 399];
    const float during = r.output[8820 + 600] - r.output[8820 + 599];
    EXPECT_NEAR(before, 1.0f, 3e-3f);
    EXPECT_NEAR(during, mode == 0 ? 1.0f : 2.0f, 3e-3f);
  }
}

TEST_F(Granulator, PhaseShiftDelaysTheGrainTrainOnce) {
  // 5 V is 90 degrees: the first grain starts at once and sets an offset of a quarter period,
  // so the second waits 11025 / 50 samples longer; the intervals stay 882 samples.
  auto m = streaming(open(256));
  ASSERT_TRUE(m);
  m->fill(kPhaseShift, 0.5f);
  const Rendered r = render(*m, 5000, ramp);
  for (int k = 882; k < 1103; ++k) ASSERT_EQ(r.output[k], 0.0f) << k;
  for (int k = 1103; k < 5000; ++k) ASSERT_EQ(r.output[k], ramp(k - 881)) << k;
}

TEST_F(Granulator, PhaseShiftMovesTheEnvelopeStart) {
  // With the offset of a quarter period the second grain starts 25 clock units past its start
  // condition, and its envelope starts there too.
  auto m = streaming(open(256), kTriangle);
  ASSERT_TRUE(m);
  m->fill(kPhaseShift, 0.5f);
  const Rendered r = render(*m, 2000, [](int) { return 1.0f; });
  const double step = static_cast<float>(1024.0 / 44100.0);
  for (int i = 0; i < 882; ++i) {
    const double e = static_cast<float>((25.0 + 50.0 * i) * step);
    ASSERT_NEAR(r.output[1103 + i], envelope_reference::at(kTriangle, e), 2e-7) << i;
  }
}

TEST_F(Granulator, LongGrainsAreCutOffByTheNextStart) {
  // 30 ms triangle grains every 20 ms: each stops two thirds through its envelope.
  auto m = streaming(open(256), kTriangle);
  ASSERT_TRUE(m);
  m->fill(kGrainSize, 3.0f);
  const Rendered r = render(*m, 4 * 882, [](int) { return 1.0f; });
  const double step = static_cast<float>(1024.0 / (1323.0 * 50.0));
  for (int i = 0; i < 882; ++i) {
    const double e = static_cast<float>(50.0 * i * step);
    ASSERT_NEAR(r.output[2 * 882 + i], envelope_reference::at(kTriangle, e), 2e-7) << i;
  }
  EXPECT_GT(r.output[3 * 882 - 1], 0.6f);
  EXPECT_EQ(r.output[3 * 882], 0.0f) << "the next grain starts at envelope position 0";
}

struct BufferCase {
  const char* what;
  float maxBufferMs;
  float sampleRate;
  int size;
};

TEST_F(Granulator, MaxBufferSizesTheRingTheGrainsReadFrom) {
  // Variable grains of 200 ms with "Gliss Allowance" 128 start 128 grain lengths back; a
  // smaller ring wraps that distance, so the sample a grain starts on tells the ring size.
  const BufferCase cases[] = {
      {"0 ms", 0.0f, 44100.0f, 2},
      {"500 ms", 500.0f, 44100.0f, 32768},
      {"500 ms at 48 kHz", 500.0f, 48000.0f, 32768},
      {"20000 ms is capped at ten seconds", 20000.0f, 44100.0f, 524288},
      {"negative", -30.0f, 44100.0f, 2},
      {"not a number", kNaN, 44100.0f, 2},
      {"huge", 1e30f, 44100.0f, 524288},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = open(1024, c.sampleRate);
    ASSERT_TRUE(m);
    m->setValue(kEnvelopeType, kNone);
    m->setValue(kGrainPitch, 1);
    m->setValue(kGlissAllowance, 128);
    m->fill(kGrainSize, 20.0f);
    m->setValue(kMaxBuffer, c.maxBufferMs);
    m->sendPinStatus(kMaxBuffer, PinStatus::Changed);
    m->sendPinStatus(kInput, PinStatus::Streaming);
    const int interval = static_cast<int>(c.sampleRate / 50);
    const long long readBack = 128LL * 20 * interval / 2;  // 128 grains of 200 ms
    const int start = (c.size / interval + 1) * interval;
    const Rendered r = render(*m, start + 1, ramp);
    const int distance = static_cast<int>((readBack - 1) % c.size);
    EXPECT_EQ(r.output[start], ramp(start - distance));
  }
}

TEST_F(Granulator, ASampleRateSetAfterOpenReachesOnlyTheRecordBuffer) {
  // Opened at 44100 Hz, then told 22050 Hz: 250 ms now make a ring of 8192 floats, while the
  // grains keep the lengths, the clock and the latency of 44100 Hz.
  auto m = open(882);
  ASSERT_TRUE(m);
  m->setSampleRate(22050.0f);
  m->setValue(kEnvelopeType, kNone);
  m->setValue(kGrainPitch, 1);
  m->setValue(kGlissAllowance, 128);
  m->fill(kGrainSize, 20.0f);
  m->setValue(kMaxBuffer, 250.0f);
  m->sendPinStatus(kMaxBuffer, PinStatus::Changed);
  m->sendPinStatus(kInput, PinStatus::Streaming);
  const int readBack = 128 * 8820;
  const int start = 10 * 882;
  const Rendered r = render(*m, start + 1, ramp);
  EXPECT_EQ(r.output[start], ramp(start - (readBack - 1) % 8192));
  EXPECT_EQ(r.latency[start], latencyFor(readBack));
}

struct UnusableRateCase {
  const char* what;
  float sampleRate;
  bool negatedAt44100;  // else the latency is 0 throughout
};

TEST_F(Granulator, AnUnusableSampleRateGivesTheLatencyTheScaleOf44100) {
  // The latency is the read-back distance times the rate's reciprocal; a rate whose reciprocal
  // is not a positive finite float takes 44100's, and everything else stays as the rate makes
  // it. At 0, and at a rate so small that its reciprocal overflows, every grain is empty, so
  // nothing is read back; at -44100 each grain is the 44100 one negated, and so is its read-back;
  // at NaN no grain starts.
  const UnusableRateCase cases[] = {
      {"0 Hz", 0.0f, false},
      {"1e-40 Hz", 1e-40f, false},
      {"-44100 Hz", -44100.0f, true},
      {"NaN", kNaN, false},
  };
  const int count = 4 * 882;
  auto usable = streaming(open(256));
  ASSERT_TRUE(usable);
  const Rendered at44100 = render(*usable, count, ramp);
  ASSERT_EQ(at44100.latency[0], latencyFor(882));
  for (const UnusableRateCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = streaming(open(256, c.sampleRate));
    ASSERT_TRUE(m);
    const Rendered r = render(*m, count, ramp);
    for (int k = 0; k < count; ++k) {
      ASSERT_TRUE(std::isfinite(r.latency[k])) << "sample " << k;
      ASSERT_EQ(r.latency[k], c.negatedAt44100 ? -at44100.latency[k] : 0.0f) << "sample " << k;
    }
  }
}

TEST_F(Granulator, AMaxBufferStatusClearsTheRecordedAudio) {
  for (float ms : {500.0f, 1000.0f}) {
    SCOPED_TRACE(ms);
    auto m = streaming(open(882));
    ASSERT_TRUE(m);
    render(*m, 3 * 882, [](int) { return 0.5f; });
    EXPECT_EQ(m->buffer(kOutput)[881], 0.5f);
    m->setValue(kMaxBuffer, ms);
    m->sendPinStatus(kMaxBuffer, PinStatus::Changed);
    const Rendered r = render(*m, 882, [](int) { return 0.0f; });
    for (int i = 0; i < 882; ++i) ASSERT_EQ(r.output[i], 0.0f) << i;
    EXPECT_NEAR(r.latency[0], 2.0f, 1e-6f) << "the clock and the grains go on";
  }
}

TEST_F(Granulator, SwitchedOffFreezesEverything) {
  auto reference = streaming(open(256), kGaussian);
  auto paused = streaming(open(256), kGaussian);
  ASSERT_TRUE(reference && paused);
  for (auto* m : {reference.get(), paused.get()}) m->fill(kGrainSize, 1.7f);
  const Rendered firstPart = render(*reference, 10 * 256, ramp);
  EXPECT_EQ(render(*paused, 10 * 256, ramp).output, firstPart.output);

  paused->setValue(kOffOn, 0);
  paused->fill(kLatency, -4.0f);
  for (int block = 0; block < 3; ++block) {
    paused->fill(kInput, 0.9f);
    paused->fill(kOutput, 0.3f);
    ASSERT_TRUE(paused->renderBlock());
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(paused->buffer(kOutput)[i], 0.0f);
      ASSERT_EQ(paused->buffer(kLatency)[i], -4.0f);
    }
  }
  paused->setValue(kOffOn, 1);
  const auto continued = [](int k) { return ramp(10 * 256 + k); };
  EXPECT_EQ(render(*paused, 10 * 256, continued).output, render(*reference, 10 * 256, continued).output);
}

TEST_F(Granulator, ABlockOfNoSamplesChangesNothing) {
  auto a = streaming(open(256));
  auto b = streaming(open(256));
  ASSERT_TRUE(a && b);
  render(*a, 512, ramp);
  render(*b, 512, ramp);
  b->fill(kOutput, 7.0f);
  b->process(0, 0);
  b->process(10, -5);
  EXPECT_EQ(b->buffer(kOutput)[0], 7.0f);
  EXPECT_EQ(render(*b, 2048, ramp).output, render(*a, 2048, ramp).output);
}

// The variations of one grain as the module draws them: rate, length and pitch, in this order.
struct Draw {
  double rate, length, pitch;
};

Draw drawFrom(RandomGenerator& random) {
  auto u = [&] {
    return static_cast<double>(static_cast<float>(random.next() * static_cast<double>(1.0f / 32767.0f)));
  };
  Draw d;
  d.rate = u();
  d.length = u();
  d.pitch = u();
  return d;
}

TEST_F(Granulator, EachGrainDrawsItsLengthAndPitchVariation) {
  // 10 ms grains every 20 ms over a ramp; Grain Size Var 10 V and Pitch Var 1 V. A grain of
  // length L plays L samples, each step reading 1 + d samples further on.
  auto m = streaming(openWithQueries(882));
  ASSERT_TRUE(m);
  m->fill(kGrainSize, 1.0f);
  m->fill(kGrainSizeVar, 1.0f);
  m->fill(kPitchVar, 0.1f);
  m->dispatch(granulator_queries::seedRandom, 0, 1234);
  const Rendered r = render(*m, 12 * 882, ramp);

  RandomGenerator random;
  random.seed(1234);
  drawFrom(random);  // the grain at sample 0 reads the cleared ring
  int distinctLengths = 0, previous = -1;
  for (int g = 1; g < 12; ++g) {
    SCOPED_TRACE("grain " + std::to_string(g));
    const Draw d = drawFrom(random);
    const double v = 1.0;
    const int length = static_cast<int>(static_cast<float>((((d.length * v) * 2.0 - v) + 1.0) * 1.0 * 441.0));
    const double pitchVar = 0.1f;
    const double offset = static_cast<float>((d.pitch * pitchVar) * 2.0 - pitchVar);
    const int s = 882 * g;
    for (int i = 0; i < 882; ++i) {
      ASSERT_EQ(r.output[s + i] != 0.0f, i < length) << i;
    }
    if (length > 2) {
      EXPECT_NEAR(r.output[s + 2] - r.output[s + 1], 1.0 + offset, 3e-3);
    }
    distinctLengths += length != previous;
    previous = length;
  }
  EXPECT_GT(distinctLengths, 5);
}

TEST_F(Granulator, GrainRateVarStretchesTheIntervalsWithinTheirBounds) {
  // 1 ms grains every 20 ms with Grain Rate Var 10 V: intervals between 2/3 and 2 times 882.
  auto m = streaming(openWithQueries(1024));
  ASSERT_TRUE(m);
  m->fill(kGrainSize, 0.1f);
  m->fill(kGrainRateVar, 1.0f);
  m->dispatch(granulator_queries::seedRandom, 0, 4321);
  const Rendered r = render(*m, 200 * 882, [](int) { return 1.0f; });
  std::vector<int> starts;
  for (int k = 882; k < static_cast<int>(r.output.size()); ++k)
    if (r.output[k] != 0.0f && r.output[k - 1] == 0.0f) starts.push_back(k);
  ASSERT_GT(starts.size(), 50u);
  int shortest = 1 << 30, longest = 0;
  for (size_t i = 1; i < starts.size(); ++i) {
    const int interval = starts[i] - starts[i - 1];
    shortest = std::min(shortest, interval);
    longest = std::max(longest, interval);
  }
  EXPECT_GE(shortest, 588);
  EXPECT_LE(longest, 1765);
  EXPECT_LT(shortest, 700) << "the variation spans its range";
  EXPECT_GT(longest, 1400);
}

TEST_F(Granulator, AllInstancesDrawFromOneGenerator) {
  auto varied = [&](host::ModuleInstance& m) {
    m.fill(kGrainSize, 1.0f);
    m.fill(kGrainSizeVar, 1.0f);
    m.sendPinStatus(kInput, PinStatus::Streaming);
  };
  auto alone = openWithQueries(882);
  ASSERT_TRUE(alone);
  varied(*alone);
  alone->dispatch(granulator_queries::seedRandom, 0, 99);
  const Rendered single = render(*alone, 8 * 882, [](int) { return 1.0f; });

  auto again = openWithQueries(882);
  ASSERT_TRUE(again);
  varied(*again);
  again->dispatch(granulator_queries::seedRandom, 0, 99);
  EXPECT_EQ(render(*again, 8 * 882, [](int) { return 1.0f; }).output, single.output) << "the seed decides";

  auto first = openWithQueries(882);
  auto second = openWithQueries(882);
  ASSERT_TRUE(first && second);
  varied(*first);
  varied(*second);
  first->dispatch(granulator_queries::seedRandom, 0, 99);
  Rendered interleaved;
  for (int block = 0; block < 8; ++block) {
    const Rendered part = render(*first, 882, [](int) { return 1.0f; });
    interleaved.output.insert(interleaved.output.end(), part.output.begin(), part.output.end());
    render(*second, 882, [](int) { return 1.0f; });
  }
  EXPECT_NE(interleaved.output, single.output) << "the other instance's grains took draws in between";
}

TEST_F(Granulator, OpenSeedsTheGeneratorWithTheCalendarSecond) {
  // Grains of varied length rendered right after open follow the sequence that the second of
  // the open seeds; a generator left as before, or seeded otherwise, gives other lengths.
  auto varied = [&](host::ModuleInstance& m) {
    m.fill(kGrainSize, 1.0f);
    m.fill(kGrainSizeVar, 1.0f);
    m.sendPinStatus(kInput, PinStatus::Streaming);
  };
  const long long before = std::time(nullptr);
  auto opened = open(882);
  const long long after = std::time(nullptr);
  ASSERT_TRUE(opened);
  varied(*opened);
  const Rendered first = render(*opened, 8 * 882, [](int) { return 1.0f; });

  bool matched = false;
  for (long long second = before; second <= after && !matched; ++second) {
    auto reference = openWithQueries(882);
    ASSERT_TRUE(reference);
    varied(*reference);
    reference->dispatch(granulator_queries::seedRandom, 0, static_cast<int>(static_cast<uint32_t>(second)));
    matched = render(*reference, 8 * 882, [](int) { return 1.0f; }).output == first.output;
  }
  EXPECT_TRUE(matched);
}

TEST_F(Granulator, GrainsShorterThanASampleStaySilent) {
  for (float size : {0.001f, 0.0f, -1.0f, kNaN}) {
    SCOPED_TRACE(size);
    auto m = streaming(open(256));
    ASSERT_TRUE(m);
    m->fill(kGrainSize, size);
    const Rendered r = render(*m, 3000, ramp);
    for (float v : r.output) ASSERT_EQ(v, 0.0f);
  }
}

TEST_F(Granulator, AGrainRateOfZeroStartsAGrainOnEverySample) {
  auto m = streaming(open(256));
  ASSERT_TRUE(m);
  m->fill(kGrainSize, 1.0f);
  m->fill(kGrainRate, 0.0f);
  const Rendered r = render(*m, 2000, ramp);
  for (int k = 440; k < 2000; ++k) ASSERT_EQ(r.output[k], ramp(k - 440)) << k;
}

TEST_F(Granulator, ANegativeGrainRateWindsTheClockBack) {
  // The first grain starts at once; 2000 samples at -20 ms take the clock 100000 below its
  // start, and at +20 ms it needs 2882 samples to climb back.
  auto m = streaming(open(1000));
  ASSERT_TRUE(m);
  m->fill(kGrainRate, -2.0f);
  Rendered r = render(*m, 2000, ramp);
  m->fill(kGrainRate, 2.0f);
  const Rendered after = render(*m, 4000, [](int k) { return ramp(2000 + k); });
  r.output.insert(r.output.end(), after.output.begin(), after.output.end());
  for (int k = 882; k < 4882; ++k) ASSERT_EQ(r.output[k], 0.0f) << k;
  EXPECT_EQ(r.output[4882], ramp(4882 - 881));
}

TEST_F(Granulator, PitchFarOutsideTenVoltsStaysInsideTheTable) {
  struct Case {
    float pitch;
    double lowestRatio, highestRatio;
  };
  const double top = std::pow(2.0, 5.0 + 1.0 / 64.0);
  const double bottom = 1.0 / 32.0;
  const Case cases[] = {{1.1f, 32.0, top},
                        {1e30f, 32.0, top},
                        {-0.2f, bottom - (std::pow(2.0, 1.0 / 64.0 - 5.0) - bottom), bottom},
                        {-1e30f, bottom - 0.001, bottom}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    auto m = streaming(open(882));
    ASSERT_TRUE(m);
    m->fill(kPitch, c.pitch);
    const Rendered r = render(*m, 882, ramp);
    EXPECT_GE(r.latency[0], latencyFor(static_cast<int>(882 * c.lowestRatio)));
    EXPECT_LE(r.latency[0], latencyFor(static_cast<int>(882 * c.highestRatio)));
  }
}

struct BadValueCase {
  const char* what;
  int pin;
  float value;
};

TEST_F(Granulator, OneBlockOfBadControlValuesDoesNotStopTheGrains) {
  const BadValueCase cases[] = {
      {"Grain Rate not a number", kGrainRate, kNaN},
      {"Grain Rate a tiny negative (infinite increment)", kGrainRate, -1e-40f},
      {"Phase Shift not a number", kPhaseShift, kNaN},
      {"Phase Shift huge", kPhaseShift, 1e38f},
      {"Grain Rate Var not a number", kGrainRateVar, kNaN},
      {"Grain Rate Var infinite", kGrainRateVar, INFINITY},
      {"Grain Size not a number", kGrainSize, kNaN},
      {"Grain Size Var not a number", kGrainSizeVar, kNaN},
      {"Pitch Var not a number", kPitchVar, kNaN},
      {"Pitch not a number", kPitch, kNaN},
      {"Pitch infinite", kPitch, INFINITY},
      {"Input not a number", kInput, kNaN},
  };
  for (const BadValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = streaming(openWithQueries(882));
    ASSERT_TRUE(m);
    m->dispatch(granulator_queries::seedRandom, 0, 2026);  // the same draws on every run
    render(*m, 2 * 882, ramp);
    const float good = m->buffer(c.pin)[0];
    m->fill(c.pin, c.value);
    for (int i = 0; i < 882; ++i) m->buffer(kInput)[i] = c.pin == kInput ? kNaN : ramp(2 * 882 + i);
    m->record()->process(m->module(), 0, 882);
    m->fill(c.pin, good);
    const Rendered r = render(*m, 4 * 882, [](int k) { return ramp(3 * 882 + k); });
    int sounding = 0;
    for (int k = 2 * 882; k < 4 * 882; ++k) {
      ASSERT_TRUE(std::isfinite(r.output[k])) << k;
      sounding += r.output[k] != 0.0f;
    }
    EXPECT_GT(sounding, 882) << "grains go on after the bad block";
    EXPECT_NEAR(r.latency.back(), 2.0f, 1e-6f);
  }
}

}  // namespace
}  // namespace testing_support
