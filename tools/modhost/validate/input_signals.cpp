/*
 * Writes test signals into pin buffers, sends pin statuses and picks out inputs by their default
 * value. The variants for audio inputs look the pins up with audioInputs on each call and hand
 * them to the pin-list versions. Random fills draw from the caller's generator, so the samples
 * depend on its seed and on the draws made before.
 */
#include "input_signals.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "module_session.h"

namespace validate {

// Covers pin.buffer whole, guard zones included, so fillGuards has to come afterwards where guards
// are checked.
void fillWithNoise(host::ModuleInstance& instance, const std::vector<int>& pins, std::mt19937& random,
                   float peak) {
  std::uniform_real_distribution<float> noise(-peak, peak);
  for (int j : pins)
    for (float& x : instance.pin(j).buffer) x = noise(random);
}

void fillInputsWithNoise(host::ModuleInstance& instance, std::mt19937& random, float peak) {
  fillWithNoise(instance, audioInputs(instance), random, peak);
}

void fillWith(host::ModuleInstance& instance, const std::vector<int>& pins, float value) {
  for (int j : pins) instance.fill(j, value);
}

void fillInputs(host::ModuleInstance& instance, float value) {
  fillWith(instance, audioInputs(instance), value);
}

void fillWithSubnormals(host::ModuleInstance& instance, const std::vector<int>& pins, std::mt19937& random) {
  // A subnormal float has a zero exponent and a non-zero mantissa: 23 random mantissa bits
  // (never all zero) and a random sign.
  std::uniform_int_distribution<uint32_t> mantissa(1, 0x7FFFFF);
  std::bernoulli_distribution negative(0.5);
  for (int j : pins) {
    for (float& x : instance.pin(j).buffer) {
      // Assembled as bits, so a flush-to-zero mode cannot turn the value into 0. Mantissa 1 with
      // the sign set gives 0x80000001, the negative subnormal nearest zero.
      const uint32_t bits = mantissa(random) | (negative(random) ? 0x80000000u : 0u);
      std::memcpy(&x, &bits, sizeof x);
    }
  }
}

void fillInputsWithSubnormals(host::ModuleInstance& instance, std::mt19937& random) {
  fillWithSubnormals(instance, audioInputs(instance), random);
}

void sendStatuses(host::ModuleInstance& instance, const std::vector<int>& pins, int status) {
  for (int j : pins) instance.sendPinStatus(j, status);
}

void sendAudioInputStatuses(host::ModuleInstance& instance, int status) {
  sendStatuses(instance, audioInputs(instance), status);
}

std::vector<int> inputsRestingAtZero(host::ModuleInstance& instance) {
  std::vector<int> out;
  for (int j : audioInputs(instance)) {
    const char* text = instance.pin(j).properties.defaultText;
    // strtod returns 0.0 for text with no leading number, so such a default counts as zero, just
    // as a null one does; "0.5" is left out.
    if (text == nullptr || std::strtod(text, nullptr) == 0.0) out.push_back(j);
  }
  return out;
}

}  // namespace validate
