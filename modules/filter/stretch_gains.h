// The gain compensation of a stretch of samples, handed from the control scan to the output pass.
#pragma once

// Sample i's gains are gain2[i * stride] (LP 2 and HP 2) and gain4[i * stride] (the others).
// While the gains stay as they were at the stretch's start, stride is 0 and the first eight
// entries of each array hold them, so that a vector of up to eight samples' gains is one load
// either way.
template <int kCapacity>
struct StretchGains {
  static_assert(kCapacity >= 8, "room for the held gains");
  alignas(16) float gain2[kCapacity];
  alignas(16) float gain4[kCapacity];
  int stride;

  // Starts a stretch with the gains held.
  void hold(float g2, float g4) {
    for (int i = 0; i < 8; ++i) gain2[i] = g2, gain4[i] = g4;
    stride = 0;
  }

  // Sample i's gains change: the samples before it keep the held ones, each from i on has its own.
  void vary(int i) {
    const float g2 = gain2[0], g4 = gain4[0];
    for (int j = 0; j < i; ++j) gain2[j] = g2, gain4[j] = g4;
    stride = 1;
  }
};
