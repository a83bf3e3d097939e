// The granulator's single grain voice: an enveloped, linearly interpolated read from the ring
// buffer the engine records into.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/numeric.h"
#include "envelope_tables.h"

// A sum and a product whose NaN, when both operands are one, is the first operand's: the
// compiler may swap the operands of + and *, and x86 gives the NaN of whichever it puts first.
// These keep the order the compiled one-sample routine has, so that NaN samples keep the same
// payloads. (With at most one NaN operand, either order gives the same result.)
inline double sumFirstNaN(double a, double b) { return std::isnan(a) ? a + a : a + b; }
inline double productFirstNaN(double a, double b) { return std::isnan(a) ? a * a : a * b; }

// Contract: buffer points at a ring of mask + 1 floats (mask + 1 a power of two) whenever a
// sample is asked for; every read is masked into it, whatever readPosition holds. The engine
// sets the grain's fields at each grain start and counts samplesLeft; the voice only reads the
// envelope tables, so they must be held (EnvelopeTables::acquire) while it renders.
struct Grain {
  float* buffer = nullptr;  // not owned
  int32_t mask = 0;
  int32_t envelopeType = 1;
  double readPosition = 0.0;
  double pitchRatio = 1.0;  // captured at grain start; used by nextFixedSample
  int32_t samplesLeft = 0;
  float pitchOffset = 0.0f;  // random pitch variation, added on every sample

  // One sample at envelope position e, moving at the ratio captured at grain start.
  float nextFixedSample(float e) {
    const double p = readPosition;
    readPosition = fixedStep(p, pitchRatio, pitchOffset);
    return sampleFromRing(p, e);
  }

  // One sample at envelope position e, moving at the given (current) ratio.
  float nextVariableSample(float e, double ratio) {
    const double p = readPosition;
    readPosition = variableStep(p, pitchOffset, ratio);
    return sampleFromRing(p, e);
  }

  // The read position after p: (p + ratio) + offset at the ratio captured at grain start,
  // (p + offset) + ratio at a followed one. Where both terms are NaN, the first sum carries the
  // ratio's (fixed) or the offset's (followed) and the second the first sum's, as compiled.
  static double fixedStep(double p, double ratio, double offset) {
    return sumFirstNaN(sumFirstNaN(ratio, p), offset);
  }
  static double variableStep(double p, double offset, double ratio) {
    return sumFirstNaN(sumFirstNaN(offset, p), ratio);
  }

  // The sample at read position p and envelope position e, for an envelope table as
  // EnvelopeTables::table gives it (null: none), reading ring slot i (0 to mask) as read(i).
  template <class Read>
  static float sampleAt(double p, float e, const float* envelope, int32_t mask, Read read) {
    int index;
    float fraction;
    splitEnvelopePosition(e, index, fraction);
    const float g = EnvelopeTables::interpolate(envelope, index, fraction);
    int whole;
    double q;
    splitReadPosition(p, whole, q);
    const int i0 = whole & mask;
    const int i1 = (i0 + 1) & mask;
    const double a = read(i0);
    const double d = static_cast<double>(read(i1)) - a;
    return static_cast<float>(sumFirstNaN(productFirstNaN(d, q), a) * g);  // a + (b - a) * q, times g
  }

  // Table index (the truncated position, wrapped at 1024) and fraction of an envelope position;
  // negative positions and NaN read position 0.
  static void splitEnvelopePosition(float e, int& index, float& fraction) {
    const float a = e >= 0.0f ? e : 0.0f;
    if (a < 2147483648.0f) {
      const int n = truncateToInt(a);
      index = n & (EnvelopeTables::kPositions - 1);
      fraction = a - static_cast<float>(n);
      return;
    }
    // A float this large is a whole number; only its remainder modulo 1024 matters. An infinite
    // position has none and reads position 0.
    index = std::isfinite(a) ? truncateToInt(std::fmod(a, 1024.0f)) : 0;
    fraction = 0.0f;
  }

  // The truncated read position (kept modulo 2^32, so masking it wraps around the ring however
  // far the position has grown) and its fraction.
  static void splitReadPosition(double p, int& whole, double& fraction) {
    if (p > -2147483648.0 && p < 2147483648.0) {
      whole = truncateToInt(p);
      fraction = p - whole;
      return;
    }
    if (!std::isfinite(p)) {  // nothing sensible to read: the result is not a number
      whole = 0;
      fraction = p - p;
      return;
    }
    const double wrapped = std::fmod(p, 4294967296.0);  // exact, keeps the fraction and sign
    const int64_t w = static_cast<int64_t>(wrapped);
    whole = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(w)));
    fraction = wrapped - static_cast<double>(w);
  }

 private:
  float sampleFromRing(double position, float e) const {
    const float* ring = buffer;
    return sampleAt(position, e, EnvelopeTables::table(envelopeType), mask,
                    [ring](int i) { return ring[i]; });
  }
};
