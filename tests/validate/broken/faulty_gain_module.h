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
    setProcessRoutine<&FaultyGainModule::processFaulty>();
  }

  void onPinStatusChange(Pin& pin) override {
    GainModule::onPinStatusChange(pin);
    if (processFunction.entry == processEntry<&GainModule::processGain>)
      setProcessRoutine<&FaultyGainModule::processFaulty>();
  }

 private:
  // Called by the host on its audio thread: no allocation, no locks.
  void processFaulty(int startOffset, int sampleCount) {
    if (sampleCount <= 0 || !allBound(input, output)) return;
    Fault::process(static_cast<Fault*>(this), startOffset, sampleCount);
  }
};

// The descriptor and constructor every broken module exports.
#define EXPORT_GAIN_MODULE(Module) const ModuleEntry kModuleEntry = moduleEntry<Module>(kGainTexts);
