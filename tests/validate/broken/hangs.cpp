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
    setProcessRoutine<&Hangs::processCounting>();
  }

  void onPinStatusChange(Pin& changed) override {
    ++statusEvents;
    GainModule::onPinStatusChange(changed);
    if (hasPin(0) && pin(0).status >= PinStatus::Streaming) setProcessRoutine<&Hangs::processCounting>();
  }

  void processCounting(int startOffset, int sampleCount) {
    if (++processCalls >= kProcessCallsBeforeHang && statusEvents >= kStatusEventsBeforeHang)
      for (;;) spin = spin + 1;
    processGain(startOffset, sampleCount);
  }

 private:
  long long statusEvents = 0;
  long long processCalls = 0;
  volatile int spin = 0;
};

}  // namespace

const ModuleEntry kModuleEntry = moduleEntry<Hangs>(kGainTexts);
