// The rescaler's pins as the host enumerates them: index, count and the label the host shows.
// Free of the framework, so that tests and tools name the pins as the module declares them.
#pragma once

namespace rescaler_pins {

enum PinIndex : int { kInput, kOutput, kInLow, kInHigh, kOutLow, kOutHigh, kPinCount };

// By pin index, byte for byte as the host shows them.
inline constexpr const char* kLabels[] = {"Input", "Output", "In Low", "In High", "Out Low", "Out High"};
static_assert(sizeof kLabels / sizeof kLabels[0] == kPinCount, "one label per pin");

}  // namespace rescaler_pins
