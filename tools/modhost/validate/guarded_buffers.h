// Pin buffers as a careful host sets them up to catch stray writes: every buffer sits between
// guard zones (HostSettings::guardSamples) filled with a sentinel NaN whose bit pattern no
// arithmetic produces, and output buffers can be filled with it too, so that afterwards every
// element still holding it is one the module did not write.
#pragma once

#include <cstdint>
#include <optional>

#include "host/module_instance.h"

namespace validate {

// A quiet NaN with a payload of its own: arithmetic on finite values never yields it, and a NaN
// a module makes from nothing is the processor's default one.
constexpr uint32_t kSentinelBits = 0x7FDEAD01u;
constexpr int kGuardSamples = 64;

float sentinel();
bool isSentinel(float x);
void fillSentinel(float* samples, int count);

// Fills the guard zones of every pin with the sentinel.
void fillGuards(host::ModuleInstance& instance);

// The first guard element of any pin that no longer holds the sentinel: its pin, its index
// relative to the buffer's element 0 (negative before it, length() or more after it), and how
// many guard elements of that pin were written.
struct GuardBreach {
  int pin;
  int index;
  int written;
};
std::optional<GuardBreach> findGuardBreach(host::ModuleInstance& instance);
// "3 samples before the buffer" or "1 sample past the end of the buffer (element 64)".
std::string breachText(const GuardBreach& breach, host::ModuleInstance& instance);

}  // namespace validate
