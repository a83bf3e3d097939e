// The probe module of one generation, created with a chosen pin layout.
#pragma once

#include "probe/probe_protocol.h"
#include "support/module_fixture.h"

namespace testing_support {

constexpr int kGenerations[] = {2080, 2120, 2210, 2230};

struct Probe : LoadedInstance {
  // The runtime pin as the module sees it; index -1 in the snapshot when it does not exist.
  probe::PinSnapshot pin(int index) {
    probe::PinSnapshot s{};
    s.index = -1;
    instance->dispatch(probe::describePin, index, 0, &s);
    return s;
  }
  int runtimePins() { return instance->dispatch(probe::runtimePinCount); }
  void install(probe::Routine routine, int word1 = 0) {
    instance->dispatch(probe::installRoutine, word1, routine);
  }
  std::vector<int> reports(int opcode, int host::CallbackCall::*field = &host::CallbackCall::index) {
    std::vector<int> values;
    for (const host::CallbackCall& c : instance->calls(opcode)) values.push_back(c.*field);
    return values;
  }
};

// Creates (but does not open) a probe instance of the generation with the layout.
inline Probe makeProbe(int generation, probe::Layout layout, host::HostSettings settings = {}) {
  auto otherAnswers = settings.overrideAnswer;
  settings.overrideAnswer = [layout, otherAnswers](const host::CallbackCall& c) -> std::optional<int> {
    if (c.opcode == probe::askLayout) return layout;
    return otherAnswers ? otherAnswers(c) : std::nullopt;
  };
  Probe p;
  static_cast<LoadedInstance&>(p) = loadInstance(probePath(generation), std::move(settings));
  return p;
}

// Creates and opens a probe with a block of the given size.
inline Probe openProbe(int generation, probe::Layout layout, host::HostSettings settings = {},
                       int blockSize = 64) {
  Probe p = makeProbe(generation, layout, std::move(settings));
  if (!p.instance) return p;
  p->setBlockSize(blockSize);
  p->open();
  return p;
}

}  // namespace testing_support
