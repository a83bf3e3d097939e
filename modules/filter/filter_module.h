// The resonant filter module: binds the ten pins to the filter, mutes and passes the input's
// status on to all five outputs when the input stops streaming, and sends requestSleep a block
// later once no event is waiting.
#pragma once

#include "framework/module_base.h"
#include "resonant_filter.h"

class FilterModule : public ModuleBase {
 public:
  FilterModule(HostCallback callback, void* hostHandle);

  void onPinStatusChange(Pin& pin) override;
  void open() override;
  bool getPinProperties(int index, PinProperties& properties) override;

  // Called through processWithEvents on the host's audio thread: no allocation, no locks.
  // processFilter renders while the input streams; processFilterCountdown, installed when it
  // stops, renders muted and counts down to sleep.
  void processFilter(int startOffset, int sampleCount);
  void processFilterCountdown(int startOffset, int sampleCount);

 private:
  void render(int startOffset, int sampleCount, bool muted);

  // The host writes the bindings before it first calls the module; until then the buffers are
  // absent and processFilter renders nothing.
  float* input = nullptr;
  float* cutoff = nullptr;
  float* resonance = nullptr;
  float* lp2Out = nullptr;
  float* lp4Out = nullptr;
  float* bpOut = nullptr;
  float* hp2Out = nullptr;
  float* hp4Out = nullptr;
  ResonantFilter filter;
  int16_t freqScale = kVoltPerOctave;
  int16_t gainCompMode = 0;
  int sleepCountdown = 0;
};
