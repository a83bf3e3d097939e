// What a stretch's passes hand on to each other.
#pragma once

// The stretch's input as prepareInput leaves it, after the two samples before the stretch, and
// LP 2's feed-forward sums; the values the sections make, in pairs: sample i's [lp2, hp2] at
// lows[2 i] and its [lp4, bp] at highs[2 i]. One block, so that a loop over the stretch reaches
// every array from one register. When the sections restart from silence at a sample, the input
// there and on the sample before reads as silence, and the sums after it follow.
template <int kCapacity>
struct Stretch {
  static constexpr int kSamples = kCapacity;
  alignas(16) float x[kCapacity + 2];  // x[0] and x[1]: the two input samples before the stretch
  alignas(16) double sum[kCapacity];
  alignas(16) float lows[2 * kCapacity];
  alignas(16) float highs[2 * kCapacity];
  int count;         // the stretch's samples
  bool mayOverflow;  // whether the input or a section value reached the range where an output
                     // can overflow, or a section value was not finite
  bool restarted;    // whether a section restarted in this call (kept from stretch to stretch)

  const float* input() const { return x + 2; }
  float* input() { return x + 2; }
};
