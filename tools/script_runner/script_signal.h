// The samples of a script's input signal, one after the other. Only integer arithmetic and
// single-precision adds, multiplies and divides are used (no library functions), so that every
// build with SSE2 float code gives the same samples bit for bit.
#pragma once

#include <cstdint>

#include "module_script.h"

namespace modscript {

class SignalGenerator {
 public:
  explicit SignalGenerator(const SignalSpec& spec = {}) : spec_(spec), random_(spec.n) {}

  float next() {
    const uint32_t i = position_++;
    switch (spec_.kind) {
      case SignalSpec::Noise: {
        random_ = random_ * 1664525u + 1013904223u;
        const float unit = static_cast<float>(static_cast<int32_t>(random_)) * 4.656612873e-10f;  // 2^-31
        return spec_.a + spec_.b * unit;
      }
      case SignalSpec::Ramp: {
        const float done = static_cast<float>(i < spec_.n ? i : spec_.n) / static_cast<float>(spec_.n);
        return spec_.a + (spec_.b - spec_.a) * done;
      }
      case SignalSpec::Steps: return (i / spec_.n) % 2 == 0 ? spec_.a : spec_.b;
      case SignalSpec::Const: break;
    }
    return spec_.a;
  }

 private:
  SignalSpec spec_;
  uint32_t random_;
  uint32_t position_ = 0;
};

}  // namespace modscript
