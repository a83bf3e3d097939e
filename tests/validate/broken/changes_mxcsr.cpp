// The gain module with one fault: its process routine turns on flush-to-zero and leaves it on,
// so the host's own float code runs in another mode after every call.
#include <xmmintrin.h>

#include "gain_module.h"

namespace {

class ChangesMxcsr : public GainModule {
 public:
  using GainModule::GainModule;

  void open() override {
    GainModule::open();
    setProcessRoutine<&ChangesMxcsr::processFlushing>();
  }

  void onPinStatusChange(Pin& changed) override {
    GainModule::onPinStatusChange(changed);
    if (hasPin(0) && pin(0).status >= PinStatus::Streaming)
      setProcessRoutine<&ChangesMxcsr::processFlushing>();
  }

  void processFlushing(int startOffset, int sampleCount) {
    _mm_setcsr(_mm_getcsr() | 0x8000);
    processGain(startOffset, sampleCount);
  }
};

}  // namespace

const ModuleEntry kModuleEntry = moduleEntry<ChangesMxcsr>(kGainTexts);
