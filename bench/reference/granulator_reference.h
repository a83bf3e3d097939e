// The granulator written the plain way: per sample one ring write, the pitch and rate followed
// when they change, the grain clock, and one enveloped, interpolated read of the single grain.
// Everything the engine needs (the envelope tables, the pitch table, the ring) is its own.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace reference {

// The linear congruential generator of the C standard's example: 0 to 32767.
struct GranulatorRandom {
  uint32_t state = 1;
  int next() {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. From state 1 the first
    // result is 16838.
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
  }
};

// The per-sample streams of one call, each at the call's first sample, and the list settings.
struct GranulatorStreams {
  // process clears output before it reads input, so the two must not share a buffer.
  const float* input;
  const float* pitch;
  const float* grainSize;
  const float* grainRate;
  const float* pitchVar;
  const float* grainSizeVar;
  const float* grainRateVar;
  const float* phaseShift;
  float* latency;
  float* output;
  bool on;
  bool variablePitch;
  int glissAllowance;
  // 1 to 6 pick a table; another value plays the grain with a gain of 1.
  int envelopeType;
};

// open must run before process, since the tables and ring are empty until then. State carries over
// between calls, so splitting a stream into blocks of other sizes gives the same samples.
class GranulatorReference {
 public:
  // Reads touch entries 0 to 1024, the last one as the upper neighbour of 1023, so the length must
  // stay above 1024.
  static constexpr int kEnvelopeLength = 1040;

  // The ring sized for maxBufferMs and cleared, the clock and the tables as open leaves them.
  void open(float sampleRate, float maxBufferMs) {
    buildEnvelopes();
    resize(sampleRate, maxBufferMs);
    maxIncrement = sampleRate;
    sizeScale = static_cast<float>(static_cast<double>(sampleRate) * static_cast<double>(0.01f));
    phaseShiftScale = static_cast<float>(static_cast<double>(sampleRate) * 0.5);
    inverseSampleRate = static_cast<float>(1.0 / sampleRate);
    clockPeriod = sampleRate;
    // Starting a full period in makes the first sample start a grain, as long as phaseOffset is
    // still 0.
    clockPhase = sampleRate;
    pitchTable.resize(642);
    // Entry 320 is ratio 1 and entry 640 is ratio 32. Entry 641 exists only as the upper neighbour
    // when a lookup lands on 640.
    for (int j = 0; j < 642; ++j) pitchTable[j] = std::pow(2.0, j / 64.0 - 5.0);
  }

  // One process call of count samples.
  void process(const GranulatorStreams& s, int count, GranulatorRandom& random) {
    if (count <= 0) return;
    for (int k = 0; k < count; ++k) s.output[k] = 0.0f;
    // While off, neither the ring, the clock nor the latency stream is touched.
    if (!s.on) return;
    const int gliss = s.variablePitch ? s.glissAllowance : 1;
    for (int k = 0; k < count; ++k) {
      ring[writeIndex] = s.input[k];
      writeIndex = (writeIndex + 1) & mask;

      if (!(s.pitch[k] == lastPitch)) {
        lastPitch = s.pitch[k];
        // A pitch of 0.5 gives 320, hence ratio 1. The table index is held to 0 to 640, but the
        // fraction is still applied at the ends.
        const double x = static_cast<double>(s.pitch[k]) * 640.0;
        const double whole = std::trunc(x);
        const double f = x - whole;
        const int n = whole > 0.0 ? (whole < 640.0 ? static_cast<int>(whole) : 640) : 0;
        pitchRatio = pitchTable[n] + (pitchTable[n + 1] - pitchTable[n]) * f;
      }

      // Runs after the ring write, so writeIndex is already one past the newest sample. A grain
      // still playing is replaced, as there is one voice.
      if (static_cast<double>(phaseOffset) + clockPeriod <= clockPhase) startGrain(s, k, gliss, random);

      if (grainSamplesLeft > 0) {
        --grainSamplesLeft;
        // The envelope follows the clock, not a sample count, so a rate change within a grain also
        // changes its envelope speed.
        const float e = static_cast<float>((static_cast<double>(clockPhase) - phaseOffset) * envelopeStep);
        const double p = readPosition;
        // The position is left unwrapped here; grainSample folds it into the ring.
        readPosition =
            s.variablePitch ? p + grainPitchOffset + pitchRatio : p + grainPitchRatio + grainPitchOffset;
        s.output[k] = grainSample(p, e);
      }

      s.latency[k] = latencyValue;

      if (!(s.grainRate[k] == lastGrainRate)) {
        // Uses the numerator drawn for the current grain, so a moving rate keeps that grain's
        // random variation.
        clockIncrement = incrementFor(rateNumerator, s.grainRate[k]);
        lastGrainRate = s.grainRate[k];
      }
      const float next = static_cast<float>(static_cast<double>(clockPhase) + clockIncrement);
      // A step that is not finite leaves the clock where it was; stored, it would stay in the
      // phase for good.
      if (std::isfinite(next)) clockPhase = next;
    }
  }

 private:
  // Yields INT32_MIN for NaN or out-of-range values, where a plain cast would be undefined.
  static int truncate(double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); }
  static int truncate(float x) { return _mm_cvttss_si32(_mm_set_ss(x)); }

  void resize(float sampleRate, float maxBufferMs) {
    const double frames = static_cast<double>(sampleRate) * maxBufferMs * static_cast<double>(0.001f);
    int n = frames >= 2147483648.0 ? INT32_MAX : truncate(frames);
    // Also catches NaN, which truncate turned into INT32_MIN.
    if (n < 1) n = 1;
    if (10.0 * sampleRate < n) {
      const int64_t tenSeconds = 10 * static_cast<int64_t>(truncate(sampleRate));
      n = static_cast<int>(tenSeconds > 1 ? tenSeconds : 1);
    }
    if (n > (1 << 28) - 1) n = (1 << 28) - 1;
    // Finds the smallest power of two above n, so that a mask can wrap indices: 22050 frames give
    // 32768. The cap above keeps the doubling within int.
    int size = 2;
    while (size <= n) size <<= 1;
    ring.assign(static_cast<size_t>(size), 0.0f);
    mask = size - 1;
    // The write position survives a reopen and is only folded into the new size.
    writeIndex &= mask;
  }

  void buildEnvelopes() {
    constexpr double kStep = 0.0009765625;
    constexpr double kCentre = 512.0;
    constexpr double kTwoPi = 6.283186f;
    constexpr double kPi = 3.141593f;
    constexpr double kThreeHalfPi = static_cast<float>(1.5 * 3.141593f);
    constexpr double kFiveThirds = 5.0f / 3.0f;
    constexpr double kTenThirds = 10.0f / 3.0f;
    constexpr double kFlankEnd = static_cast<float>(1024.0 * 0.3f);
    constexpr double kFlankStart = static_cast<float>(1024.0 - kFlankEnd);
    constexpr double kSigmaSquared = static_cast<float>(512.0 * 512.0 * static_cast<double>(1.0f / 9.0f));
    auto gaussian = [](double z) {
      // This is the expanded square of z - 512: 1 at the centre and exp(-4.5), about 0.011, at
      // either end.
      return std::exp(((z * z - 2.0 * z * kCentre) + kCentre * kCentre) * (1.0 / kSigmaSquared) * -0.5);
    };
    envelopes.assign(6 * kEnvelopeLength, 0.0f);
    for (int type = 1; type <= 6; ++type) {
      for (int i = 0; i < kEnvelopeLength; ++i) {
        const double t = i * kStep;
        double v = 1.0;
        switch (type) {
          case 1: v = (std::sin(kTwoPi * t + kThreeHalfPi) + 1.0) * 0.5; break;
          case 2: v = gaussian(i); break;
          case 3:
            // Each half of the bell is squeezed into 30% of the table: entry 307.2 would map to
            // 512, the peak, where the flat part takes over.
            v = i <= kFlankEnd    ? gaussian(i * kFiveThirds)
                : i < kFlankStart ? 1.0
                                  : gaussian((i - kFlankStart) * kFiveThirds + kCentre);
            break;
          case 4: v = std::sin(kPi * t); break;
          case 5: v = i < 512 ? 2.0 * t : 2.0 - 2.0 * t; break;
          default:
            v = i <= kFlankEnd ? t * kTenThirds : i < kFlankStart ? 1.0 : (1.0 - t) * kTenThirds;
            break;
        }
        envelopes[static_cast<size_t>((type - 1) * kEnvelopeLength + i)] = static_cast<float>(v);
      }
    }
  }

  float incrementFor(double numerator, float grainRate) const {
    // With numerator 100 and rate 20 the clock gains 5 per sample, so a period of 44100 lasts 8820
    // samples. A rate of 0 gives infinity, which the cap turns into one period per sample.
    const double q = numerator / grainRate;
    return static_cast<float>(q > maxIncrement ? maxIncrement : q);
  }

  void startGrain(const GranulatorStreams& s, int k, int gliss, GranulatorRandom& random) {
    constexpr double kDrawScale = 0.000030518509f;
    // Three draws are made per grain even when the variations are 0, so the controls do not shift
    // the random sequence.
    const double u1 = static_cast<float>(random.next() * kDrawScale);
    const double u2 = static_cast<float>(random.next() * kDrawScale);
    const double u3 = static_cast<float>(random.next() * kDrawScale);

    // Subtracting the period keeps the overshoot: 44150 becomes 50, so grain spacing does not
    // drift.
    clockPhase = static_cast<float>(static_cast<double>(clockPhase) - clockPeriod);
    const float offset = static_cast<float>(static_cast<double>(s.phaseShift[k]) * phaseShiftScale);
    phaseOffset = std::isfinite(offset) ? offset : 0.0f;

    double v = s.grainRateVar[k];
    // A variation of 1 spreads the numerator over 50 to 150; 0 gives 100.
    const float numerator = static_cast<float>(((u1 * v) * 2.0 - v) * 50.0 + 100.0);
    rateNumerator = std::isfinite(numerator) ? numerator : 100.0f;
    clockIncrement = incrementFor(rateNumerator, s.grainRate[k]);

    v = s.grainSizeVar[k];
    const float length = static_cast<float>((((u2 * v) * 2.0 - v) + 1.0) * s.grainSize[k] * sizeScale);
    // Needs the increment set just above. The envelope covers 1024 steps over the grain if the
    // rate holds.
    envelopeStep = static_cast<float>(1024.0 / (static_cast<double>(length) * clockIncrement));

    v = s.pitchVar[k];
    grainPitchOffset = static_cast<float>((u3 * v) * 2.0 - v);
    grainEnvelope = s.envelopeType;
    grainPitchRatio = pitchRatio;
    grainSamplesLeft = truncate(length);

    // A grain of 441 samples at ratio 2 consumes 882, so it starts that far behind the write
    // position.
    const int back = truncate(static_cast<double>(length) * pitchRatio * gliss);
    // Unsigned wrap-around agrees with the ring because its size divides 2^32: index 100 minus 882
    // lands on 31986 in a ring of 32768.
    readPosition = static_cast<double>((static_cast<uint32_t>(writeIndex) - static_cast<uint32_t>(back)) &
                                       static_cast<uint32_t>(mask));
    // Counts in units of 10 ms: 882 samples at 44100 Hz give 2.
    latencyValue = static_cast<float>(static_cast<double>(back) * inverseSampleRate * 100.0);
  }

  // The grain's sample at read position p and envelope position e.
  float grainSample(double p, float e) const {
    int index = 0;
    float fraction = 0.0f;
    // Negative and NaN positions, such as after a phase shift moves the offset past the clock,
    // read the first entry.
    const float a = e >= 0.0f ? e : 0.0f;
    if (a < 2147483648.0f) {
      const int n = truncate(a);
      index = n & 1023;
      fraction = a - static_cast<float>(n);
    } else if (std::isfinite(a)) {
      // Floats this large have no fractional part, so fraction stays 0.
      index = truncate(std::fmod(a, 1024.0f));
    }
    float g = 1.0f;
    if (grainEnvelope >= 1 && grainEnvelope <= 6) {
      const float* t = &envelopes[static_cast<size_t>((grainEnvelope - 1) * kEnvelopeLength)];
      const double low = t[index];
      g = static_cast<float>(low + (static_cast<double>(t[index + 1]) - low) * fraction);
    }

    int whole = 0;
    double q = 0.0;
    if (p > -2147483648.0 && p < 2147483648.0) {
      whole = truncate(p);
      q = p - whole;
    } else if (!std::isfinite(p)) {
      q = p - p;
    } else {
      // Reducing modulo 2^32 keeps the ring slot, since the ring size divides it.
      const double wrapped = std::fmod(p, 4294967296.0);
      const int64_t w = static_cast<int64_t>(wrapped);
      whole = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(w)));
      q = wrapped - static_cast<double>(w);
    }
    const int i0 = whole & mask;
    const int i1 = (i0 + 1) & mask;
    const double a0 = ring[static_cast<size_t>(i0)];
    return static_cast<float>((a0 + (static_cast<double>(ring[static_cast<size_t>(i1)]) - a0) * q) * g);
  }

  std::vector<float> envelopes;
  std::vector<double> pitchTable;
  std::vector<float> ring;
  // Ring size minus one; it must match ring, as reads and writes rely on it for their bounds.
  int32_t mask = 1;
  int32_t writeIndex = 0;
  float lastPitch = 5.0f;
  float lastGrainRate = 0.0f;
  float maxIncrement = 44100.0f;
  float phaseShiftScale = 22050.0f;
  float sizeScale = 441.0f;
  double pitchRatio = 1.0;
  float latencyValue = 0.0f;
  float inverseSampleRate = 0.0f;
  float rateNumerator = 1.0f;
  float clockPhase = 0.0f;
  float envelopeStep = 0.0f;
  float clockIncrement = 1.0f;
  float clockPeriod = 0.0f;
  float phaseOffset = 0.0f;
  // The single grain voice.
  double readPosition = 0.0;
  // The ratio at grain start, which fixed pitch mode uses until the grain ends.
  double grainPitchRatio = 1.0;
  int32_t grainSamplesLeft = 0;
  int32_t grainEnvelope = 1;
  float grainPitchOffset = 0.0f;
};

}  // namespace reference
