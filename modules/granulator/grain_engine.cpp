#include "grain_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "common/numeric.h"
#include "control_following.h"
#include "envelope_tables.h"

const SimdRoutines SimdRoutines::kSse2{simd::Level::Sse2, renderRunSse2, control_following::pitchRatiosSse2,
                                       control_following::clockIncrementsSse2};
const SimdRoutines SimdRoutines::kAvx2{simd::Level::Avx2, renderRunAvx2, control_following::pitchRatiosAvx2,
                                       control_following::clockIncrementsAvx2};

namespace {

// The single-precision value of 1 / 32767: turns a draw of 0 to 32767 into 0 to 1, both ends
// included.
constexpr double kDrawScale = 0.000030518509f;
constexpr double kMillisecond = 0.001f;
constexpr double kSizeScale = 0.01f;
constexpr float kDefaultInverseRate = static_cast<float>(1.0 / 44100.0);

double uniform(RandomGenerator& random) { return static_cast<float>(random.next() * kDrawScale); }

}  // namespace

GrainEngine::~GrainEngine() {
  delete[] recordBuffer_;
  delete[] pitchTable_;
  if (grain_ != nullptr) {
    EnvelopeTables::release();
    delete grain_;
  }
}

void GrainEngine::resizeRecordBuffer(float sampleRate, float maxBufferMs) {
  const double frames = static_cast<double>(sampleRate) * maxBufferMs * kMillisecond;
  // Too large for an integer counts as above the cap; not a number or below 1 counts as 1.
  int n = frames >= 2147483648.0 ? INT32_MAX : truncateToInt(frames);
  if (n < 1) n = 1;
  if (10.0 * sampleRate < n) {
    const int64_t tenSeconds = 10 * static_cast<int64_t>(truncateToInt(sampleRate));
    n = static_cast<int>(std::max<int64_t>(tenSeconds, 1));  // a rate of 0 or less still gets a ring
  }
  n = std::min(n, kLargestRing - 1);
  int size = 2;
  while (size <= n) size <<= 1;

  const int previous = bufferMask_ + 1;
  bufferMask_ = size - 1;
  if (recordBuffer_ != nullptr && size != previous) {
    delete[] recordBuffer_;
    recordBuffer_ = nullptr;
  }
  if (recordBuffer_ == nullptr) recordBuffer_ = new (std::nothrow) float[size];
  if (recordBuffer_ != nullptr) std::fill(recordBuffer_, recordBuffer_ + size, 0.0f);
  writeIndex_ &= bufferMask_;
  if (grain_ != nullptr) {
    grain_->buffer = recordBuffer_;
    grain_->mask = bufferMask_;
  }
}

void GrainEngine::createGrain() {
  if (grain_ != nullptr) return;
  grain_ = new (std::nothrow) Grain;
  if (grain_ == nullptr) return;
  grain_->buffer = recordBuffer_;
  grain_->mask = bufferMask_;
  EnvelopeTables::acquire();
}

void GrainEngine::prepare(float sampleRate) {
  const double rate = sampleRate;
  maxIncrement_ = sampleRate;
  sizeScale_ = static_cast<float>(rate * kSizeScale);
  phaseShiftScale_ = static_cast<float>(rate * 0.5);
  // The latency's scale, the one division by the rate. A rate whose reciprocal is not a positive
  // finite float (0, negative, NaN, infinite, subnormal) takes the default rate's, as the other
  // modules run such a rate, so that the latency is never infinite or NaN.
  const float inverse = static_cast<float>(1.0 / rate);
  inverseSampleRate_ = inverse > 0.0f && std::isfinite(inverse) ? inverse : kDefaultInverseRate;
  clockPeriod_ = sampleRate;
  clockPhase_ = sampleRate;  // one full period up: the first sample starts a grain
  useSimdLevel(simd::detectLevel());
}

void GrainEngine::useSimdLevel(simd::Level level) {
  simd_ = level == simd::Level::Avx2 ? &SimdRoutines::kAvx2 : &SimdRoutines::kSse2;
}

void GrainEngine::fillPitchTable() {
  if (pitchTable_ == nullptr) pitchTable_ = new (std::nothrow) double[kPitchTableSize];
  if (pitchTable_ == nullptr) return;
  for (int j = 0; j < kPitchTableSize; ++j) pitchTable_[j] = ratioAtVolts(j / 64.0);
}

bool GrainEngine::ready() const {
  return recordBuffer_ != nullptr && pitchTable_ != nullptr && grain_ != nullptr &&
         EnvelopeTables::available();
}

void GrainEngine::startGrain(const GrainStreams& s, int k, int32_t writeIndex, int gliss, int envelopeType,
                             RandomGenerator& random) {
  const double u1 = uniform(random);
  const double u2 = uniform(random);
  const double u3 = uniform(random);

  clockPhase_ = static_cast<float>(static_cast<double>(clockPhase_) - clockPeriod_);
  // An offset or a rate that is not finite would stop the clock for good; they count as none.
  const float offset = static_cast<float>(static_cast<double>(s.phaseShift[k]) * phaseShiftScale_);
  phaseOffset_ = std::isfinite(offset) ? offset : 0.0f;

  double v = s.grainRateVar[k];
  const float numerator = static_cast<float>(((u1 * v) * 2.0 - v) * 50.0 + 100.0);
  rateNumerator_ = std::isfinite(numerator) ? numerator : 100.0f;
  clockIncrement_ = incrementFor(rateNumerator_, s.grainRate[k]);

  v = s.grainSizeVar[k];
  const float length = static_cast<float>((((u2 * v) * 2.0 - v) + 1.0) * s.grainSize[k] * sizeScale_);
  envelopeStep_ = static_cast<float>(1024.0 / (static_cast<double>(length) * clockIncrement_));

  v = s.pitchVar[k];
  const float pitchOffset = static_cast<float>((u3 * v) * 2.0 - v);

  Grain& voice = *grain_;
  voice.envelopeType = envelopeType;
  voice.pitchRatio = pitchRatio_;
  voice.pitchOffset = pitchOffset;
  voice.samplesLeft = truncateToInt(length);

  // Start far enough back that a grain at its start ratio ends where recording stood; further
  // back by the gliss allowance for grains that follow a rising pitch.
  const int back = truncateToInt(static_cast<double>(length) * pitchRatio_ * gliss);
  voice.readPosition = static_cast<double>((static_cast<uint32_t>(writeIndex) - static_cast<uint32_t>(back)) &
                                           static_cast<uint32_t>(voice.mask));
  latencyValue_ = static_cast<float>(static_cast<double>(back) * inverseSampleRate_ * 100.0);
}

double GrainEngine::ratioFor(float pitch) const { return control_following::pitchRatio(pitch, pitchTable_); }

float GrainEngine::incrementFor(double numerator, float grainRate) const {
  return control_following::clockIncrement(numerator, grainRate, maxIncrement_);
}
