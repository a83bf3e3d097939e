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
    setProcessFunction(processSharing);
  }

  void onPinStatusChange(Pin& changed) override {
    GainModule::onPinStatusChange(changed);
    const bool streaming = hasPin(0) && pin(0).status >= PinStatus::Streaming;
    if (streaming) setProcessFunction(processSharing);
  }

  static void HOST_CDECL processSharing(ModuleBase* module, int startOffset, int sampleCount) {
    auto* self = static_cast<SharingModule*>(module);
    if (sampleCount <= 0 || self->input == nullptr || self->output == nullptr) return;
    const float* in = self->input + startOffset;
    float* out = self->output + startOffset;
    for (int i = 0; i < sampleCount; ++i) {
      out[i] = in[i] * self->gain + 0.125f * lastInputOfAnyInstance;
      lastInputOfAnyInstance = in[i];
    }
  }
};

}  // namespace

int describeModule(int moduleIndex, ModuleProperties* properties) {
  return describeGainModule(moduleIndex, properties);
}

ModuleBase* constructModule(HostCallback callback, void* hostHandle) {
  return new (std::nothrow) SharingModule(callback, hostHandle);
}
