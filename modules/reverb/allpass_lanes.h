// A delay-line all-pass rendered W samples at a time.
#pragma once

#include <cstdint>

#include "reverb_lanes.h"

// A delay-line all-pass. The owner points buffer at memory of length samples. Each sample v it
// reads b = flush(buffer[position]), writes v + b * feedback in its place, moves on by one and
// returns b - v, where flush is the network's loop read rule.
struct AllpassFilter {
  float feedback;
  float* buffer;
  int32_t length;
  int32_t position;
};

namespace reverb_lanes {

// One vector of samples v through the W line slots at slots.
template <int W>
REVERB_LANES_INLINE void allpassStep(float* slots, float* v, const Float<W>& feedback) {
  Float<W> b, in;
  load<W>(b, slots);
  flushLoopLanes<W>(b);
  load<W>(in, v);
  store<W>(slots, in + b * feedback);
  store<W>(v, b - in);
}

// Runs count samples through the all-pass in place, W to a vector. A sample reads the slot the
// sample one line length earlier wrote; the line being longer than W, that one lies in an earlier
// vector, which has been stored by then. samples has room for W - 1 more beyond count; what it
// holds there is overwritten.
template <int W>
REVERB_LANES_INLINE void renderAllpass(AllpassFilter& a, float* samples, int count) {
  Float<W> feedback;
  broadcast<W>(feedback, a.feedback);
  float* const line = a.buffer;
  const int32_t length = a.length;
  int32_t position = a.position;
  const auto slot = [length](int32_t p) { return p < length ? p : p - length; };

  int i = 0;
  while (i < count) {
    const int span = count - i < length - position ? count - i : length - position;
    const int whole = span - span % W;
    for (int k = 0; k < whole; k += W) allpassStep<W>(line + position + k, samples + i + k, feedback);
    i += whole;
    position += whole;
    if (position == length) position = 0;
    if (whole == span) continue;

    // A vector across the line's end, or the last samples of the call: through a copy.
    const int rows = count - i < W ? count - i : W;
    float staged[W] = {};
    for (int j = 0; j < rows; ++j) staged[j] = line[slot(position + j)];
    allpassStep<W>(staged, samples + i, feedback);
    for (int j = 0; j < rows; ++j) line[slot(position + j)] = staged[j];
    i += rows;
    position = slot(position + rows);
  }
  a.position = position;
}

}  // namespace reverb_lanes
