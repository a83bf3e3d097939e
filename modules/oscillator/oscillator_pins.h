// The oscillator's pins as the host enumerates them: index, count, the label the host shows and
// the Waveform list's entries. Free of the framework, so that tests and tools name the pins and
// the waveforms as the module declares them.
#pragma once

namespace oscillator_pins {

enum PinIndex : int { kPitch, kWaveform, kLimit, kSignalOut, kPinCount };

// By pin index, byte for byte as the host shows them.
inline constexpr const char* kLabels[] = {"Pitch", "Waveform", "Limit", "Signal Out"};
static_assert(sizeof kLabels / sizeof kLabels[0] == kPinCount, "one label per pin");

// The numbers the Waveform list stores, and its entries as the host reads them.
enum Waveform : int { kSin = 1, kCos, kTan, kHypertan, kSqrSaw, kSquare };
inline constexpr char kWaveformEntries[] = "Sin=1,Cos=2,Tan=3,Hypertan=4,SqrSaw=5,Square=6";

}  // namespace oscillator_pins
