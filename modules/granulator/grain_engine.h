// The granulator's sound: a ring buffer recorded without pause and played back as one grain at a
// time, started by a grain clock, pitch-shifted through a table of ratios, varied at random per
// grain and shaped by an envelope.
#pragma once

#include <cstdint>

#include "../common/cpu_features.h"
#include "control_following.h"
#include "grain_run.h"
#include "grain_voice.h"
#include "random_generator.h"

// The sample streams of one block, each pointing at the block's first sample. Controls are in
// the host's signal unit (1.0 = 10 volts): Grain Size and Grain Rate in tens of milliseconds,
// Pitch at 0.5 for no change, Phase Shift 0 to 1 for 0 to 180 degrees.
struct GrainStreams {
  const float* input;
  const float* pitch;
  const float* grainSize;
  const float* grainRate;
  const float* pitchVar;
  const float* grainSizeVar;
  const float* grainRateVar;
  const float* phaseShift;
  float* latency;  // the read-back distance in milliseconds / 10
  float* output;
};

// The list settings of one block.
struct GrainSettings {
  bool on;             // off freezes everything and renders silence
  bool variablePitch;  // a running grain follows the current pitch instead of its start pitch
  int glissAllowance;  // read-back multiplier of variable-pitch grains
  int envelopeType;    // 0 to 6; anything else plays without envelope
};

// The vector routines of one instruction set.
struct SimdRoutines {
  simd::Level level;
  RunRenderer renderRun;
  control_following::PitchRatios pitchRatios;
  control_following::ClockIncrements clockIncrements;
  static const SimdRoutines kSse2;
  static const SimdRoutines kAvx2;
};

// Contract: prepare the engine once (resizeRecordBuffer, createGrain, prepare, fillPitchTable,
// in any order); render() then writes silence until every allocation has succeeded, and never
// reads or writes outside its buffers whatever the streams hold. The streams are distinct
// buffers. All state carries over from one render call to the next. Not copyable: it owns its
// buffers and its hold on the envelope tables.
//
// Rendering takes a block in stretches of up to kStretch samples. A stretch's inputs are recorded
// first. The clock pass then steps the grain clock, and a fixed ratio's read position, a block of
// samples at a time, on the ratios and increments the pitch and rate following gives (found for
// many samples at once), and stops at each grain start. At the end of each run of samples
// between grain starts, the sample renderer computes the run's samples several at once (moving
// a followed ratio's read position itself), each reading the ring as it stood at its own sample.
// Every sample is what the one-sample-at-a-time routine gives, bit for bit.
class GrainEngine {
 public:
  static constexpr int kPitchTableSize = 642;   // 0 to 10 volts at 64 steps per volt, plus one
  static constexpr int kLargestRing = 1 << 28;  // 1 GiB of floats, well inside what new[] accepts

  GrainEngine() = default;
  ~GrainEngine();
  GrainEngine(const GrainEngine&) = delete;
  GrainEngine& operator=(const GrainEngine&) = delete;

  // Sizes the ring to hold maxBufferMs of audio at sampleRate (at least 2 floats, at most ten
  // seconds, always a power of two) and clears it; the grain reads the new ring from then on.
  void resizeRecordBuffer(float sampleRate, float maxBufferMs);
  // Creates the grain voice on the current ring; holds the envelope tables from then on.
  void createGrain();
  // Sample-rate values and the clock start: the first rendered sample starts a grain. The latency
  // takes 44100's scale at a rate whose reciprocal is not a positive finite float.
  void prepare(float sampleRate);
  void fillPitchTable();
  bool ready() const;
  // The vector instructions the sample renderer uses: prepare picks the widest this processor
  // runs; a test may pick any level the processor runs. Every level renders the same samples.
  void useSimdLevel(simd::Level level);
  simd::Level simdLevel() const { return simd_->level; }

  // Renders count samples. Writes every output sample; writes the latency stream only while on.
  void render(const GrainStreams& streams, int count, const GrainSettings& settings, RandomGenerator& random);

  // Observers, for tests and diagnostics.
  int bufferSize() const { return bufferMask_ + 1; }
  int writeIndex() const { return writeIndex_; }
  const float* recordBuffer() const { return recordBuffer_; }
  const double* pitchTable() const { return pitchTable_; }
  const Grain* grain() const { return grain_; }
  double pitchRatio() const { return pitchRatio_; }
  float latencyValue() const { return latencyValue_; }

 private:
  static constexpr int kStretch = 128;  // samples per stretch; its scratch arrays take about 3 KB
  static constexpr int kBlock = 16;     // clock steps taken before looking for the events among them
  struct Stretch;
  struct Clock;

  template <bool kVariable>
  void renderStretch(const GrainStreams& s, int n, int gliss, int envelopeType, RandomGenerator& random);
  void record(const float* input, int n, float* overwritten);
  template <bool kVariable>
  int advanceClock(const Stretch& stretch, Clock& clock, int k);
  template <class Advance>
  int stepClock(const Stretch& stretch, Clock& clock, int k, Advance advance);
  template <bool kVariable>
  void finishRun(const Stretch& stretch, int begin, int end);
  void startGrain(const GrainStreams& s, int k, int32_t writeIndex, int gliss, int envelopeType,
                  RandomGenerator& random);
  double ratioFor(float pitch) const;
  float incrementFor(double numerator, float grainRate) const;

  float lastPitch_ = 5.0f;
  float lastGrainRate_ = 0.0f;
  float maxIncrement_ = 44100.0f;
  float phaseShiftScale_ = 22050.0f;
  float sizeScale_ = 441.0f;
  double pitchRatio_ = 1.0;
  float* recordBuffer_ = nullptr;
  double* pitchTable_ = nullptr;
  float latencyValue_ = 0.0f;
  float inverseSampleRate_ = 0.0f;
  int32_t bufferMask_ = 4095;
  int32_t writeIndex_ = 0;
  float rateNumerator_ = 1.0f;
  float clockPhase_ = 0.0f;
  float envelopeStep_ = 0.0f;
  float clockIncrement_ = 1.0f;
  float clockPeriod_ = 0.0f;
  float phaseOffset_ = 0.0f;
  Grain* grain_ = nullptr;
  const SimdRoutines* simd_ = &SimdRoutines::kSse2;
};
