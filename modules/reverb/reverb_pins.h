// The reverb's pins as the host enumerates them: index, count, the label the host shows and the
// Mode list's entries. Free of the framework, so that tests and tools name the pins and the
// modes as the module declares them.
#pragma once

namespace reverb_pins {

enum PinIndex : int {
  kLeftIn,
  kRightIn,
  kLeftOut,
  kRightOut,
  kGate,
  kSize,
  kWidth,
  kDamp,
  kMix,
  kMode,
  kUseSleepMode,
  kPinCount
};

// By pin index, byte for byte as the host shows them.
inline constexpr const char* kLabels[] = {"L In (mono)", "R In", "L Out", "R Out", "Gate",           "Size",
                                          "Width",       "Damp", "Mix",   "Mode",  "Use Sleep Mode?"};
static_assert(sizeof kLabels / sizeof kLabels[0] == kPinCount, "one label per pin");

// The numbers the Mode list stores (an entry's position), and its entries as the host reads them.
enum Mode : int { kNormal, kFreeze, kGated };
inline constexpr char kModeEntries[] = "Normal,Freeze,Gated";

}  // namespace reverb_pins
