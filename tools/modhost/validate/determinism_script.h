// The seeded module script the determinism check runs: a few sessions at random sample rates,
// block sizes and clock starts, finite signals on the module's signal inputs, every control
// starting where the host puts it (its default) and moved now and then, input statuses as a
// host sends them, and blocks split into several process calls at random points. What it knows
// of the module comes from the pin table of an opened instance.
#pragma once

#include <cstdint>
#include <vector>

#include "host/module_instance.h"
#include "module_script.h"

namespace validate {

// `samples` is the length of the whole script in samples, shared among its sessions.
modscript::Script determinismScript(host::ModuleInstance& opened, uint32_t seed, long long samples);

// The controls the script moves away from their defaults, in pin order.
std::vector<int> movedControls(const modscript::Script& script);

}  // namespace validate
