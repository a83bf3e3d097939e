// The gain module with one fault: each call of its process routines allocates a small block and
// frees it again.
#include <cstdlib>

#include "gain_module.h"

namespace {

// Where the block's address goes, so that the allocation cannot be left out.
void* volatile lastBlock = nullptr;

class AllocatingModule : public GainModule {
 public:
  using GainModule::GainModule;

  void open() override {
    GainModule::open();
    setProcessRoutine<&AllocatingModule::processAllocating>();
  }

  void onPinStatusChange(Pin& changed) override {
    GainModule::onPinStatusChange(changed);
    const bool streaming = hasPin(0) && pin(0).status >= PinStatus::Streaming;
    if (streaming)
      setProcessRoutine<&AllocatingModule::processAllocating>();
    else
      setProcessRoutine<&AllocatingModule::processAllocatingCountdown>();
  }

  void processAllocating(int startOffset, int sampleCount) {
    allocateAndFree();
    processGain(startOffset, sampleCount);
  }

  void processAllocatingCountdown(int startOffset, int sampleCount) {
    allocateAndFree();
    processCountdown(startOffset, sampleCount);
  }

 private:
  static void allocateAndFree() {
    lastBlock = std::malloc(32);
    std::free(lastBlock);
  }
};

}  // namespace

const ModuleEntry kModuleEntry = moduleEntry<AllocatingModule>(kGainTexts);
