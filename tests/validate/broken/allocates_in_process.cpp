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
    setProcessFunction(processAllocating);
  }

  void onPinStatusChange(Pin& changed) override {
    GainModule::onPinStatusChange(changed);
    const bool streaming = hasPin(0) && pin(0).status >= PinStatus::Streaming;
    setProcessFunction(streaming ? processAllocating : processAllocatingCountdown);
  }

  static void HOST_CDECL processAllocating(ModuleBase* module, int startOffset, int sampleCount) {
    allocateAndFree();
    processGain(module, startOffset, sampleCount);
  }

  static void HOST_CDECL processAllocatingCountdown(ModuleBase* module, int startOffset, int sampleCount) {
    allocateAndFree();
    processCountdown(module, startOffset, sampleCount);
  }

 private:
  static void allocateAndFree() {
    lastBlock = std::malloc(32);
    std::free(lastBlock);
  }
};

}  // namespace

int describeModule(int moduleIndex, ModuleProperties* properties) {
  return describeGainModule(moduleIndex, properties);
}

ModuleBase* constructModule(HostCallback callback, void* hostHandle) {
  return new (std::nothrow) AllocatingModule(callback, hostHandle);
}
