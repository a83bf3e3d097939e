// The gain module with one fault: once one instance has been sent a great many status events
// and process calls, as only a long session full of them does, its process routine never
// returns.
#include "gain_module.h"

namespace {

constexpr long long kStatusEventsBeforeHang = 20000;
constexpr long long kProcessCallsBeforeHang = 50000;

class Hangs : public GainModule {
 public:
  using GainModule::GainModule;

  void open() override {
    GainModule::open();
    setProcessFunction(processCounting);
  }

  void onPinStatusChange(Pin& changed) override {
    ++statusEvents;
    GainModule::onPinStatusChange(changed);
    if (hasPin(0) && pin(0).status >= PinStatus::Streaming) setProcessFunction(processCounting);
  }

  static void HOST_CDECL processCounting(ModuleBase* module, int startOffset, int sampleCount) {
    auto* self = static_cast<Hangs*>(module);
    if (++self->processCalls >= kProcessCallsBeforeHang && self->statusEvents >= kStatusEventsBeforeHang)
      for (;;) self->spin = self->spin + 1;
    processGain(module, startOffset, sampleCount);
  }

 private:
  long long statusEvents = 0;
  long long processCalls = 0;
  volatile int spin = 0;
};

}  // namespace

int describeModule(int moduleIndex, ModuleProperties* properties) {
  return describeGainModule(moduleIndex, properties);
}

ModuleBase* constructModule(HostCallback callback, void* hostHandle) {
  return new (std::nothrow) Hangs(callback, hostHandle);
}
