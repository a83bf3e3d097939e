// Triangular (TPDF) dither for integer output: the difference of two uniform random numbers,
// between -1 and +1 steps of the integer format, added before the samples are rounded. It
// turns rounding's distortion into a steady noise floor. The generator starts from a fixed
// seed, so the same render writes the same file every time.
#pragma once

#include <cstdint>

namespace modhost {

class TpdfDither {
 public:
  // step: one step of the integer format at full scale 1.0 (1/32768 for 16 bits).
  explicit TpdfDither(double step) : step_(step) {}

  float apply(float sample) {
    const double noise = uniform() - uniform();  // triangular on (-1, 1)
    return static_cast<float>(sample + noise * step_);
  }

 private:
  // xorshift32: fast, and the same sequence on every machine.
  double uniform() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_ >> 8) * (1.0 / 16777216.0);
  }

  double step_;
  uint32_t state_ = 0x6d6f6468u;
};

}  // namespace modhost
