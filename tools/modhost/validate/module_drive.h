// Driving an opened instance block by block the way a patch does, for the checks that compare
// or watch what it renders: noise written into the audio inputs without a status event, and a
// copy of every audio output.
#pragma once

#include <random>
#include <vector>

#include "host/module_instance.h"

namespace validate {

// Fills every audio input with noise of the given peak (1.0 is 10 V); sends no event.
void fillInputsWithNoise(host::ModuleInstance& instance, std::mt19937& random, float peak = 0.5f);
// Appends the current block of every audio output, pin after pin, to out.
void appendOutputs(host::ModuleInstance& instance, std::vector<float>& out);
// The caller's address as "library+0x1a2b (symbol)", from the dynamic linker's tables.
std::string codeAddressText(const void* address);

}  // namespace validate
