// The filter's pins as the host enumerates them: index, count, the label the host shows and the
// Freq Scale list's entries. Free of the framework, so that tests and tools name the pins and
// the scales as the module declares them.
#pragma once

namespace filter_pins {

enum PinIndex : int { kInput, kCutoff, kRes, kFreqScale, kGainComp, kLp2, kLp4, kBp, kHp2, kHp4, kPinCount };

// By pin index, byte for byte as the host shows them.
inline constexpr const char* kLabels[] = {"Input", "Cutoff", "Res", "Freq Scale", "Gain Comp",
                                          "LP 2",  "LP 4",   "BP",  "HP 2",       "HP 4"};
static_assert(sizeof kLabels / sizeof kLabels[0] == kPinCount, "one label per pin");

// The numbers the Freq Scale list stores (an entry's position), and its entries as the host
// reads them.
enum FreqScale : int { kOneVoltPerOctave, kOneVoltPerKilohertz };
inline constexpr char kFreqScaleEntries[] = "1 Volt/Octave,1 Volt/kHz";

}  // namespace filter_pins
