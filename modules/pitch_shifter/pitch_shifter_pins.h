// The pitch shifter's pins as the host enumerates them: index, count and the label the host
// shows. Free of the framework, so that tests and tools name the pins as the module declares them.
#pragma once

namespace pitch_shifter_pins {

enum PinIndex : int { kInput, kPitch, kBufferSize, kOutput, kPinCount };

// By pin index, byte for byte as the host shows them ("Bufer Size" is the declared text, spelling
// and all).
inline constexpr const char* kLabels[] = {"Input", "Pitch", "Bufer Size", "Output"};
static_assert(sizeof kLabels / sizeof kLabels[0] == kPinCount, "one label per pin");

}  // namespace pitch_shifter_pins
