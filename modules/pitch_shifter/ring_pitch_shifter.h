// A pitch shifter on one circular buffer: the input is written at one slot per sample and read
// back by a second head that moves at the pitch ratio, with linear interpolation.
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "common/cpu_features.h"
#include "common/numeric.h"

// Contract: prepare() before the first block; then for every block setBufferLength() and
// setPitch() with the block's controls, and process(). A ring of length L uses slots 0 to L;
// the write comes before the read, so heads on the same slot give the sample just written.
// Where the read head runs past the end it jumps back to slot 0 without a cross-fade. State is
// plain 32-bit floats and ints, held by value (the object is large: allocate it on the heap).
struct RingPitchShifter {
  static constexpr int kCapacity = 100000;
  static constexpr int kOpenLength = 900;
  static constexpr float kNoPitchYet = -20.0f;
  // A 16-bit length puts both heads at slot 32767 at most, and the interpolation reads one
  // slot beyond the read head.
  static_assert(kCapacity > INT16_MAX + 1, "every 16-bit buffer length fits the buffer");

  int bufferLength = kOpenLength;
  float readPosition = 0.0f;
  float lastPitch = kNoPitchYet;
  float pitchRatio = 0.0f;  // read-head advance per output sample
  int writeIndex = 0;
  // Zero from construction; prepare() clears only the first kOpenLength slots, so a longer ring
  // starts out holding whatever an earlier run left there.
  float delayBuffer[kCapacity] = {};

  // Both heads to slot 0, no pitch taken yet, the default length and its slots cleared.
  void prepare() {
    writeIndex = 0;
    lastPitch = kNoPitchYet;
    pitchRatio = 0.0f;
    readPosition = 0.0f;
    bufferLength = kOpenLength;
    for (int i = 0; i < kOpenLength; ++i) delayBuffer[i] = 0.0f;
  }

  // Takes effect from the next sample; the buffer is not cleared and neither head moves. A head
  // beyond the new end finishes its step there and then wraps to slot 0. A length of 0 or less
  // leaves a one-slot ring at slot 0.
  void setBufferLength(int16_t length) { bufferLength = length; }

  // Takes a pitch (1.0 = 10 V; 0.5 plays at the input's speed, each volt doubles or halves the
  // ratio). The ratio is recomputed only when the pitch differs exactly from the last one
  // taken; a NaN pitch changes nothing.
  void setPitch(float pitch) {
    if (pitch == lastPitch || pitch != pitch) return;
    lastPitch = pitch;
    pitchRatio = static_cast<float>(voltsToRatio(static_cast<double>(pitch)));
  }

  // Writes count input samples into the ring and reads count output samples from it, with the
  // vectors of the given level; every level gives the same samples.
  void process(const float* in, float* out, int count, simd::Level level = simd::Level::Sse2) {
    if (level == simd::Level::Avx2)
      processAvx2(in, out, count);
    else
      processSamples(in, out, count, 0);
  }

 private:
  static float step(float read, float ratio, float end) {
    read += ratio;
    return read > end ? 0.0f : read;  // the overshoot is dropped
  }

  // Samples from..count-1, one after the other.
  void processSamples(const float* in, float* out, int count, int from) {
    const int length = bufferLength;
    const float ratio = pitchRatio;
    const float end = static_cast<float>(length);
    int write = writeIndex;
    float read = readPosition;
    for (int n = from; n < count; ++n) {
      delayBuffer[write] = in[n];
      if (++write > length) write = 0;
      const int slot = static_cast<int>(read);
      const float fraction = read - static_cast<float>(slot);
      const double a = delayBuffer[slot];
      const double b = delayBuffer[slot + 1];
      out[n] = static_cast<float>(a + (b - a) * fraction);
      read = step(read, ratio, end);
    }
    writeIndex = write;
    readPosition = read;
  }

  // Eight samples at a time wherever neither head wraps inside the eight: the read head takes
  // its eight float steps one after the other as before, and everything else runs in vectors.
  // The two slots each sample reads are loaded before the eight writes and then, where a slot
  // is one the group has already written at or before that sample, replaced by that sample's
  // input; a read of a slot written later in the group keeps what the slot held. So every read
  // sees the ring exactly as the sample-by-sample loop leaves it after that sample's write,
  // and the interpolation is the same double-precision arithmetic rounded once.
  __attribute__((target("avx2"))) void processAvx2(const float* in, float* out, int count) {
    const int length = bufferLength;
    const float ratio = pitchRatio;
    const float end = static_cast<float>(length);
    // Up to this ratio the sixteen slots the group reads lie within 24 of the first.
    const bool narrow = ratio <= 2.5f;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int n = 0;
    while (n + 8 <= count) {
      const int write = writeIndex;
      const float p0 = readPosition, p1 = p0 + ratio, p2 = p1 + ratio, p3 = p2 + ratio, p4 = p3 + ratio,
                  p5 = p4 + ratio, p6 = p5 + ratio, p7 = p6 + ratio, next = p7 + ratio;
      // The positions only grow (the ratio is never negative), so no step of the eight passes the
      // end when the last one does not; the writes stay inside the ring when the last does.
      if (next > end || write + 8 > length) {
        processSamples(in, out, n + 1, n);
        ++n;
        continue;
      }
      const __m256 position = _mm256_setr_ps(p0, p1, p2, p3, p4, p5, p6, p7);
      const __m256i slots = _mm256_cvttps_epi32(position);
      const __m256 fraction = _mm256_sub_ps(position, _mm256_cvtepi32_ps(slots));
      __m256 a, b;
      if (narrow) {
        const int first = static_cast<int>(p0);
        const float* window = delayBuffer + first;
        const __m256 w0 = _mm256_loadu_ps(window), w1 = _mm256_loadu_ps(window + 8),
                     w2 = _mm256_loadu_ps(window + 16);
        const __m256i index = _mm256_sub_epi32(slots, _mm256_set1_epi32(first));
        a = pick(w0, w1, w2, index);
        b = pick(w0, w1, w2, _mm256_add_epi32(index, _mm256_set1_epi32(1)));
      } else {
        a = _mm256_i32gather_ps(delayBuffer, slots, 4);
        b = _mm256_i32gather_ps(delayBuffer + 1, slots, 4);
      }
      const __m256 fresh = _mm256_loadu_ps(in + n);
      _mm256_storeu_ps(delayBuffer + write, fresh);
      const __m256i offset = _mm256_sub_epi32(slots, _mm256_set1_epi32(write));
      a = writtenSoFar(a, fresh, offset, lane);
      b = writtenSoFar(b, fresh, _mm256_add_epi32(offset, _mm256_set1_epi32(1)), lane);
      _mm_storeu_ps(out + n, interpolate(_mm256_castps256_ps128(a), _mm256_castps256_ps128(b),
                                         _mm256_castps256_ps128(fraction)));
      _mm_storeu_ps(out + n + 4, interpolate(_mm256_extractf128_ps(a, 1), _mm256_extractf128_ps(b, 1),
                                             _mm256_extractf128_ps(fraction, 1)));
      writeIndex = write + 8 > length ? 0 : write + 8;
      readPosition = next;
      n += 8;
    }
    processSamples(in, out, count, n);
  }

  // Lane i of window w0 w1 w2 (24 consecutive floats) at index[i], for indexes 0 to 23.
  __attribute__((target("avx2"))) static __m256 pick(__m256 w0, __m256 w1, __m256 w2, __m256i index) {
    const __m256 low =
        _mm256_blendv_ps(_mm256_permutevar8x32_ps(w0, index), _mm256_permutevar8x32_ps(w1, index),
                         _mm256_castsi256_ps(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(7))));
    return _mm256_blendv_ps(low, _mm256_permutevar8x32_ps(w2, index),
                            _mm256_castsi256_ps(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(15))));
  }

  // The value read for each lane: the lane's own or an earlier lane's input where offset (the
  // slot less the group's first write slot) is 0 to the lane's number, the loaded value otherwise.
  __attribute__((target("avx2"))) static __m256 writtenSoFar(__m256 loaded, __m256 fresh, __m256i offset,
                                                             __m256i lane) {
    const __m256i written = _mm256_andnot_si256(_mm256_cmpgt_epi32(offset, lane),
                                                _mm256_cmpgt_epi32(offset, _mm256_set1_epi32(-1)));
    return _mm256_blendv_ps(loaded, _mm256_permutevar8x32_ps(fresh, offset), _mm256_castsi256_ps(written));
  }

  // a + (b - a) * f for four samples in double, each rounded once to float.
  __attribute__((target("avx2"))) static __m128 interpolate(__m128 a, __m128 b, __m128 f) {
    const __m256d x = _mm256_cvtps_pd(a);
    return _mm256_cvtpd_ps(
        _mm256_add_pd(x, _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(b), x), _mm256_cvtps_pd(f))));
  }
};
