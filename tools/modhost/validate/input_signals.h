// Signals a check writes into every audio input of a module, without sending any status: the
// check decides what the host tells the module about them.
#pragma once

#include <random>

#include "host/module_instance.h"

namespace validate {

// Uniform noise of the given peak (1.0 is 10 V).
void fillInputsWithNoise(host::ModuleInstance& instance, std::mt19937& random, float peak = 0.5f);
// One value on every sample.
void fillInputs(host::ModuleInstance& instance, float value);
// Subnormal floats of both signs, spread over the whole subnormal range.
void fillInputsWithSubnormals(host::ModuleInstance& instance, std::mt19937& random);
// Sends one status to every audio input.
void sendAudioInputStatuses(host::ModuleInstance& instance, int status);

}  // namespace validate
