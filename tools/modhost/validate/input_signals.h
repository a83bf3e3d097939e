// Signals a check writes into a module's audio inputs, without sending any status: the check
// decides what the host tells the module about them. Each comes for a list of pins and for
// every audio input.
#pragma once

#include <random>
#include <vector>

#include "host/module_instance.h"

namespace validate {

// Uniform noise of the given peak (1.0 is 10 V).
void fillWithNoise(host::ModuleInstance& instance, const std::vector<int>& pins, std::mt19937& random,
                   float peak = 0.5f);
void fillInputsWithNoise(host::ModuleInstance& instance, std::mt19937& random, float peak = 0.5f);
// One value on every sample.
void fillWith(host::ModuleInstance& instance, const std::vector<int>& pins, float value);
void fillInputs(host::ModuleInstance& instance, float value);
// Subnormal floats of both signs, spread over the whole subnormal range.
void fillWithSubnormals(host::ModuleInstance& instance, const std::vector<int>& pins, std::mt19937& random);
void fillInputsWithSubnormals(host::ModuleInstance& instance, std::mt19937& random);
// Sends one status to each pin, or to every audio input.
void sendStatuses(host::ModuleInstance& instance, const std::vector<int>& pins, int status);
void sendAudioInputStatuses(host::ModuleInstance& instance, int status);

// The audio inputs whose default is 0 V: those through which a signal, and so its silence and
// its subnormal tail, reaches a module. An input resting elsewhere is a control voltage.
std::vector<int> inputsRestingAtZero(host::ModuleInstance& instance);

}  // namespace validate
