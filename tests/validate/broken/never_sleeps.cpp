// The gain module with one fault: it reports its output Static when its input stops streaming,
// yet goes on rendering and never asks to sleep.
#include "gain_module.h"

namespace {

class NeverSleeps : public GainModule {
 public:
  using GainModule::GainModule;

  void onPinStatusChange(Pin&) override {
    if (!hasPin(0) || !hasPin(1)) return;
    pin(1).sendStatus(pin(0).status, getSampleClock());
  }
};

}  // namespace

const ModuleEntry kModuleEntry = moduleEntry<NeverSleeps>(kGainTexts);
