// The granulator driven through the host side: its pins by name, and a rig that feeds the
// audio input sample by sample and collects both outputs over many blocks.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "granulator/granulator_pins.h"
#include "support/module_fixture.h"

namespace testing_support {

using namespace granulator_pins;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// What a run of blocks produced, indexed by sample from the first rendered one.
struct Rendered {
  std::vector<float> output;
  std::vector<float> latency;
};

class Granulator : public ModuleTest {
 protected:
  Granulator() : ModuleTest(modulePath("granulator")) {}

  // An opened instance of the granulator's test build, which answers the test queries
  // (granulator_queries.h); all of a test's such instances come from one library, so they
  // share its random generator and envelope tables as instances of the deliverable do.
  std::unique_ptr<host::ModuleInstance> openWithQueries(int blockSize) {
    if (!withQueries) withQueries = loadLibrary(testBuildPath("granulator_with_queries"));
    if (!withQueries) return nullptr;
    return openInstance(*withQueries, blockSize);
  }

  // Renders blocks until count samples are done, the input at overall sample k being input(k);
  // other pins keep what their buffers hold.
  static Rendered render(host::ModuleInstance& m, int count, const std::function<float(int)>& input) {
    Rendered r;
    const int block = m.blockSize();
    for (int done = 0; done < count; done += block) {
      for (int i = 0; i < block; ++i) m.buffer(kInput)[i] = input(done + i);
      EXPECT_TRUE(m.renderBlock());
      r.output.insert(r.output.end(), m.buffer(kOutput), m.buffer(kOutput) + block);
      r.latency.insert(r.latency.end(), m.buffer(kLatency), m.buffer(kLatency) + block);
    }
    r.output.resize(count);
    r.latency.resize(count);
    return r;
  }

  // Input whose sample k records the value k + 1, so an output shows which sample it read.
  static float ramp(int k) { return static_cast<float>(k + 1); }

  std::unique_ptr<host::ModuleLibrary> withQueries;
};

}  // namespace testing_support
