// Which audio pins carry a chain's signal. Modules use audio buffers both for sound and for
// control voltages, so the pin's label decides: an audio input whose label has the word "In"
// or "Input" takes the signal ("Input", "L In (mono)"); an audio output whose label has "Out"
// or "Output" gives it ("Signal Out", "R Out"). A module none of whose audio outputs is so
// named gives the signal on all of them (a filter's "LP 2" ... "HP 4"); one with no such input
// takes no signal (an oscillator's "Pitch" and "Limit" are controls).
#pragma once

#include <vector>

#include "host/module_instance.h"

namespace modhost {

// Runtime indexes, in pin order.
std::vector<int> signalInputs(host::ModuleInstance& instance);
std::vector<int> signalOutputs(host::ModuleInstance& instance);

}  // namespace modhost
