/*
 * Resolves pins written by the user to indexes and settles which outputs are heard. applyRoutes
 * and fileOutputs both go through routedPin, which rejects a pin of the wrong direction or type
 * with a UsageError that begins with the stage's name. The indexes from fileOutputs are then an
 * input to unusedOutputNotes, which compares them and the chain's wiring with the audio outputs of
 * every module.
 */
#include "routing.h"

#include <algorithm>

#include "errors.h"
#include "module_text.h"
#include "pin_values.h"

namespace modhost {

namespace {

std::string quoted(host::ModuleInstance& instance, int pin) {
  return "\"" + displayText(instance.pin(pin).properties.name) + "\"";
}

// What the pin is, for a message saying why it cannot be routed.
std::string kind(const PinProperties& p) {
  // Direction is tested before data type, so only an input is ever described as not being audio.
  if (p.direction == PinDirection::Output) return "an output";
  if (p.direction == PinDirection::Parameter) return "a setting";
  if (p.dataType != PinDataType::AudioBuffer) return "an input that is not audio";
  return "an input";
}

// The pin a route names on one side, which must be an audio pin going the given way.
int routedPin(Chain& chain, int stage, const std::string& written, int direction, const std::string& role) {
  host::ModuleInstance& instance = chain.module(stage);
  const int pin = findPin(instance, chain.name(stage), written);
  const PinProperties& p = instance.pin(pin).properties;
  if (p.direction != direction || p.dataType != PinDataType::AudioBuffer)
    throw UsageError(chain.name(stage) + ": " + quoted(instance, pin) + " is " + kind(p) + "; " + role);
  return pin;
}

}  // namespace

void applyRoutes(Chain& chain, int stage, const std::vector<PinRoute>& routes,
                 const std::set<int>& assigned) {
  if (routes.empty()) return;
  // The loop below looks up outputs in module stage - 1, so stage 0 has to be refused before it.
  if (stage == 0)
    throw UsageError(chain.name(0) + " is first in the chain, so '" + routes[0].word +
                     "' has no module before it to take an output from");
  std::set<int> routed;
  for (const PinRoute& r : routes) {
    const int input =
        routedPin(chain, stage, r.input, PinDirection::Input, "a route feeds an audio input (INPUT=^OUTPUT)");
    const int output = routedPin(chain, stage - 1, r.output, PinDirection::Output,
                                 "a route takes an audio output of the module before (INPUT=^OUTPUT)");
    const std::string pin = chain.name(stage) + ": " + quoted(chain.module(stage), input);
    // Both checks compare resolved indexes, not the written text, so an input named once by label
    // and once by index still counts as the same pin.
    if (assigned.count(input)) throw UsageError(pin + " is both set and routed");
    if (!routed.insert(input).second) throw UsageError(pin + " is routed twice");
    // Routes are wired one by one: when a later route throws, the earlier ones have already been
    // handed to the chain.
    chain.route(stage, input, output);
  }
}

std::vector<int> fileOutputs(Chain& chain, const std::vector<std::string>& named) {
  // The chain must hold at least one module here, since an empty one would make this index -1.
  const int last = chain.size() - 1;
  if (named.empty()) return chain.signalOutputs(last);
  std::vector<int> outputs;
  for (const std::string& written : named)
    outputs.push_back(routedPin(chain, last, written, PinDirection::Output,
                                "--outputs names audio outputs of the last module"));
  return outputs;
}

std::vector<std::string> unusedOutputNotes(Chain& chain, const std::vector<int>& fileOutputs) {
  std::vector<std::string> notes;
  for (int k = 0; k < chain.size(); ++k) {
    host::ModuleInstance& instance = chain.module(k);
    const bool last = k == chain.size() - 1;
    std::string unused;
    int count = 0;
    for (int j = 0; j < instance.pinCount(); ++j) {
      const PinProperties& p = instance.pin(j).properties;
      if (p.direction != PinDirection::Output || p.dataType != PinDataType::AudioBuffer) continue;
      // Only the last module can feed the file. For the others, an output is taken when some input
      // of the next module is wired from it, and the search stops at the first such input.
      bool taken = last && std::count(fileOutputs.begin(), fileOutputs.end(), j) > 0;
      if (!last)
        for (int i = 0; i < chain.module(k + 1).pinCount() && !taken; ++i)
          taken = chain.wiredFrom(k + 1, i) == j;
      if (taken) continue;
      // The count picks the separator here and the verb below: one output gives "A" goes nowhere,
      // two give "A", "B" go nowhere.
      unused += (count++ == 0 ? "" : ", ") + quoted(instance, j);
    }
    if (count > 0)
      notes.push_back(chain.name(k) + ": " + unused + (count == 1 ? " goes" : " go") + " nowhere");
  }
  return notes;
}

}  // namespace modhost
