// The granulator's source of random variation: the linear congruential generator of the C
// standard's example, yielding integers uniformly distributed over 0 to 32767.
#pragma once

#include <cstdint>

// Contract: next() returns integers from 0 to 32767 inclusive; the same seed gives the same
// sequence. It holds no resources and is safe to copy.
class RandomGenerator {
 public:
  static constexpr int kMax = 32767;

  void seed(uint32_t value) { state_ = value; }
  int next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }

 private:
  uint32_t state_ = 1;
};
