// The gain module with its full-rate routine replaced by Fault::process, which does the same
// work with one fault in it; the settling and sleeping path stays the gain module's own.
#pragma once

#include "gain_module.h"

template <typename Fault>
class FaultyGainModule : public GainModule {
 public:
  using GainModule::GainModule;

  void open() override {
    GainModule::open();
    setProcessFunction(processFaulty);
  }

  void onPinStatusChange(Pin& pin) override {
    GainModule::onPinStatusChange(pin);
    if (processFunction.entry == &GainModule::processGain) setProcessFunction(processFaulty);
  }

 private:
  // Called by the host on its audio thread: no allocation, no locks.
  static void HOST_CDECL processFaulty(ModuleBase* module, int startOffset, int sampleCount) {
    auto* self = static_cast<Fault*>(module);
    if (sampleCount <= 0 || self->input == nullptr || self->output == nullptr) return;
    Fault::process(self, startOffset, sampleCount);
  }
};

// The descriptor and constructor every broken module exports.
#define EXPORT_GAIN_MODULE(Module)                                                                   \
  int describeModule(int moduleIndex, ModuleProperties* properties) {                               \
    return describeGainModule(moduleIndex, properties);                                             \
  }                                                                                                  \
  ModuleBase* constructModule(HostCallback callback, void* hostHandle) {                            \
    return new (std::nothrow) Module(callback, hostHandle);                                         \
  }
