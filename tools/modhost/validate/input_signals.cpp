#include "input_signals.h"

#include <cstdint>
#include <cstring>

#include "module_session.h"

namespace validate {

void fillInputsWithNoise(host::ModuleInstance& instance, std::mt19937& random, float peak) {
  std::uniform_real_distribution<float> noise(-peak, peak);
  for (int j : audioInputs(instance))
    for (float& x : instance.pin(j).buffer) x = noise(random);
}

void fillInputs(host::ModuleInstance& instance, float value) {
  for (int j : audioInputs(instance)) instance.fill(j, value);
}

void fillInputsWithSubnormals(host::ModuleInstance& instance, std::mt19937& random) {
  // A subnormal float has a zero exponent and a non-zero mantissa: 23 random mantissa bits
  // (never all zero) and a random sign.
  std::uniform_int_distribution<uint32_t> mantissa(1, 0x7FFFFF);
  std::bernoulli_distribution negative(0.5);
  for (int j : audioInputs(instance)) {
    for (float& x : instance.pin(j).buffer) {
      const uint32_t bits = mantissa(random) | (negative(random) ? 0x80000000u : 0u);
      std::memcpy(&x, &bits, sizeof x);
    }
  }
}

void sendAudioInputStatuses(host::ModuleInstance& instance, int status) {
  for (int j : audioInputs(instance)) instance.sendPinStatus(j, status);
}

}  // namespace validate
