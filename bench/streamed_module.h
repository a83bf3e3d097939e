// One module loaded from the dist directory and driven the way the host drives a patched module:
// opened at a sample rate and block size, its inputs fed and their statuses sent, then rendered
// block by block. The benchmarks time only the blocks; everything else happens in open.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/module_instance.h"

namespace bench {

// How one input pin is fed for the whole run. The buffers are filled once, at open.
enum class Feed {
  Noise,     // white noise, `value` volts peak; reported Streaming
  Sweep,     // one sine cycle per block, `value` volts +-1 V, so the control moves; reported Streaming
  Constant,  // `value` volts on an audio pin, otherwise the value a setting or list stores; Static
  Held,      // `value` volts on an audio pin, reported Streaming: a patched signal that stands still
};

struct PinFeed {
  const char* label;
  Feed feed;
  double value;
};

class StreamedModule {
 public:
  // Loads NAME from the dist directory, opens it and feeds the given pins; every other input
  // keeps its default and is reported Static, as an unpatched pin is. Null, with the reason in
  // error, when the library does not load, the module refuses or a label names no pin.
  // With ignoreSleep the host answers requestSleep without honouring it, so that a module on its
  // way to sleep keeps being called on that path.
  static std::unique_ptr<StreamedModule> open(const std::string& name, float sampleRate, int blockSize,
                                              const std::vector<PinFeed>& feeds, std::string& error,
                                              const std::string& directory = MODULE_DIR,
                                              bool ignoreSleep = false);

  // Renders one block; false when the module was asleep and so not called.
  bool renderBlock() { return instance_->renderBlock(); }
  int blocksSlept() const { return instance_->blocksSlept(); }
  host::ModuleInstance& instance() { return *instance_; }
  // The host's buffer of the pin with that label; null when there is none.
  float* buffer(const char* label);
  // Whether any audio output varies within the last block: a module that went quiet or only
  // holds a value was not doing the work the benchmark means to time.
  bool outputMoves();

 private:
  std::unique_ptr<host::ModuleLibrary> library_;
  std::unique_ptr<host::ModuleInstance> instance_;  // after the library: closed before it unloads
};

}  // namespace bench
