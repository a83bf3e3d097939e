// The gain module whose output, while its input streams, has a random lowest bit from the C
// library's shared generator: two runs of the same calls never give the same output. It should
// fail the determinism check only; while the input is not streaming it renders as the
// well-behaved module does.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gain_module.h"

class RandomOutputModule : public GainModule {
 public:
  using GainModule::GainModule;

  void open() override {
    GainModule::open();
    setProcessRoutine<&RandomOutputModule::processNoisy>();
  }

  void onPinStatusChange(Pin& changed) override {
    GainModule::onPinStatusChange(changed);
    if (hasPin(0) && pin(0).status >= PinStatus::Streaming)
      setProcessRoutine<&RandomOutputModule::processNoisy>();
  }

  // Called by the host on its audio thread: no allocation, no locks.
  void processNoisy(int startOffset, int sampleCount) {
    processGain(startOffset, sampleCount);
    if (sampleCount <= 0 || !allBound(output)) return;
    float* out = output + startOffset;
    for (int i = 0; i < sampleCount; ++i) {
      uint32_t bits;
      std::memcpy(&bits, &out[i], sizeof bits);
      if ((bits & 0x7F800000u) == 0x7F800000u || (bits & 0x7FFFFFFFu) == 0) continue;  // keep 0, Inf, NaN
      bits ^= static_cast<uint32_t>(std::rand() & 1);
      std::memcpy(&out[i], &bits, sizeof bits);
    }
  }
};

const ModuleEntry kModuleEntry = moduleEntry<RandomOutputModule>(kGainTexts);
