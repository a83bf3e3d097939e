// A pitch shifter on one circular buffer: the input is written at one slot per sample and read
// back by a second head that moves at the pitch ratio, with linear interpolation.
#pragma once

#include <cmath>
#include <cstdint>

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
    pitchRatio = static_cast<float>(std::pow(2.0, 10.0 * static_cast<double>(pitch) - 5.0));
  }

  // Writes count input samples into the ring and reads count output samples from it.
  void process(const float* in, float* out, int count) {
    const int length = bufferLength;
    const float ratio = pitchRatio;
    int write = writeIndex;
    float read = readPosition;
    for (int n = 0; n < count; ++n) {
      delayBuffer[write] = in[n];
      if (++write > length) write = 0;
      const int slot = static_cast<int>(read);
      const float fraction = read - static_cast<float>(slot);
      const double a = delayBuffer[slot];
      const double b = delayBuffer[slot + 1];
      out[n] = static_cast<float>(a + (b - a) * fraction);
      read += ratio;
      if (read > static_cast<float>(length)) read = 0.0f;  // the overshoot is dropped
    }
    writeIndex = write;
    readPosition = read;
  }
};
