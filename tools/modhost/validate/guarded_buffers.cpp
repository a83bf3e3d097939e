/*
 * Marks the guard zones around pin buffers with a sentinel bit pattern and later finds which
 * elements lost it. fillGuards has to run before the calls into the module and findGuardBreach
 * after them; breachText then words the result for a report.
 */
#include "guarded_buffers.h"

#include <cstring>
#include <string>

namespace validate {

float sentinel() {
  float x;
  std::memcpy(&x, &kSentinelBits, sizeof x);
  return x;
}

// Compares bits, since a NaN is unequal even to itself under ==.
bool isSentinel(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits == kSentinelBits;
}

void fillSentinel(float* samples, int count) {
  const float s = sentinel();
  for (int i = 0; i < count; ++i) samples[i] = s;
}

// length() places the rear zone, so a pin's length has to be settled before this runs.
void fillGuards(host::ModuleInstance& instance) {
  for (int j = 0; j < instance.pinCount(); ++j) {
    host::HostPin& pin = instance.pin(j);
    fillSentinel(pin.buffer.data(), pin.guard);
    fillSentinel(pin.samples() + pin.length(), pin.guard);
  }
}

std::optional<GuardBreach> findGuardBreach(host::ModuleInstance& instance) {
  for (int j = 0; j < instance.pinCount(); ++j) {
    host::HostPin& pin = instance.pin(j);
    std::optional<GuardBreach> breach;
    const auto look = [&](int index) {
      if (isSentinel(pin.samples()[index])) return;
      if (!breach) breach = GuardBreach{j, index, 0};
      ++breach->written;
    };
    // Nearest the buffer first: that is where an off-by-one lands.
    for (int i = 0; i < pin.guard; ++i) look(pin.length() + i);
    // Starts at 1 because index 0 is the buffer's own first element. With breaches on both sides,
    // the index kept is the one past the end.
    for (int i = 1; i <= pin.guard; ++i) look(-i);
    if (breach) return breach;
  }
  return std::nullopt;
}

std::string breachText(const GuardBreach& breach, host::ModuleInstance& instance) {
  const int length = instance.pin(breach.pin).length();
  // With length 256, index 256 reads as 1 sample past the end and index -3 as 3 before the buffer.
  const std::string where = breach.index < 0
                                ? std::to_string(-breach.index) + " sample(s) before the buffer"
                                : std::to_string(breach.index - length + 1) +
                                      " sample(s) past the end of the buffer (element " +
                                      std::to_string(breach.index) + " of " + std::to_string(length) + ")";
  return "wrote outside its buffer: " + where + ", " + std::to_string(breach.written) +
         " guard element(s) changed";
}

}  // namespace validate
