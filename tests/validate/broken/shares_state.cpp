// The gain module with one fault: every instance of the library adds a trace of the last input
// sample any instance processed, kept in one variable for all of them, so that instances
// rendered in turn hear each other. Each open clears it, so a lone instance renders the same
// every time.
#include "gain_module.h"

namespace {

float lastInputOfAnyInstance = 0.0f;

class SharingModule : public GainModule {
 public:
  using GainModule::GainModule;

  void open() override {
    GainModule::open();
    lastInputOfAnyInstance = 0.0f;
    setProcessRoutine<&SharingModule::processSharing>();
  }

  void onPinStatusChange(Pin& changed) override {
    GainModule::onPinStatusChange(changed);
    const bool streaming = hasPin(0) && pin(0).status >= PinStatus::Streaming;
    if (streaming) setProcessRoutine<&SharingModule::processSharing>();
  }

  void processSharing(int startOffset, int sampleCount) {
    if (sampleCount <= 0 || !allBound(input, output)) return;
    const float* in = input + startOffset;
    float* out = output + startOffset;
    for (int i = 0; i < sampleCount; ++i) {
      out[i] = in[i] * gain + 0.125f * lastInputOfAnyInstance;
      lastInputOfAnyInstance = in[i];
    }
  }
};

}  // namespace

const ModuleEntry kModuleEntry = moduleEntry<SharingModule>(kGainTexts);
