// The reverb library opened through the host side, and a reference network to compare with.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "reverb/reverb_pins.h"
#include "reverb/reverb_test_signals.h"
#include "reverb_network.h"
#include "support/module_fixture.h"

namespace testing_support {

using namespace reverb_pins;

class ReverbTest : public ModuleTest {
 protected:
  ReverbTest() : ModuleTest(modulePath("reverb")) {}

  // Copies count samples of a signal into a pin's buffer from its start.
  static void load(host::ModuleInstance& instance, int pin, const float* samples, int count) {
    std::copy(samples, samples + count, instance.buffer(pin));
  }

  // The routine the host would call next.
  static ProcessEntry routine(const host::ModuleInstance& instance) { return instance.record()->process; }
};

// The network parameters a module should arrive at.
struct NetworkParameters {
  float roomSize, width, damp, wet, dry;
};

// A network set to the parameters, not frozen, for comparison with a module's output.
inline std::unique_ptr<ReverbNetwork> referenceNetwork(const NetworkParameters& p) {
  auto network = std::make_unique<ReverbNetwork>();
  network->roomSize = p.roomSize;
  network->width = p.width;
  network->damp = p.damp;
  network->wet = p.wet;
  network->dry = p.dry;
  network->update();
  return network;
}

}  // namespace testing_support
