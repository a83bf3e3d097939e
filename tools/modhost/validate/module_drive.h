// Driving an opened instance block by block the way a patch does, for the checks that compare
// or watch what it renders: a copy of every audio output, and where a call came from (the
// noise they feed comes from input_signals.h).
#pragma once

#include <random>
#include <vector>

#include "host/module_instance.h"
#include "input_signals.h"

namespace validate {

// Appends the current block of every audio output, pin after pin, to out.
void appendOutputs(host::ModuleInstance& instance, std::vector<float>& out);
// The caller's address as "library+0x1a2b (symbol)", from the dynamic linker's tables.
std::string codeAddressText(const void* address);

}  // namespace validate
