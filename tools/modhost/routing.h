// Routing a chain's signal by name: which outputs of a module feed which inputs of the next
// (INPUT<-OUTPUT after a module), which outputs of the last one go to the file (--outputs),
// and a word on every output that goes nowhere. Only audio pins are routed: a module's outputs
// are sample buffers, so any of them, signal or not ("Latency (ms)"), can feed an audio input.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "chain.h"
#include "chain_syntax.h"

namespace modhost {

// Before connect: wires the module's inputs as its routes say. Throws UsageError, naming the
// module, for a route on the first module, an unknown pin, a pin that is not an audio input
// (or not an audio output of the module before), and an input routed twice or both set and
// routed.
void applyRoutes(Chain& chain, int stage, const std::vector<PinRoute>& routes, const std::set<int>& assigned);

// The last module's outputs that go to the file, one channel each: the ones named (label or
// index, in the order given, the same one as often as named), or else its signal outputs.
std::vector<int> fileOutputs(Chain& chain, const std::vector<std::string>& named);

// After connect: one line per module naming its outputs that neither the next module nor the
// file takes; none when every output is used.
std::vector<std::string> unusedOutputNotes(Chain& chain, const std::vector<int>& fileOutputs);

}  // namespace modhost
