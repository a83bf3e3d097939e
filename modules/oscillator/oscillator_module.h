// The oscillator: a phase accumulator at one volt per octave whose waveform is chosen from six
// shapes, four of them bent by the Limit input. Its output always streams; it never sleeps.
#pragma once

#include <cstdint>

#include "framework/module_base.h"
#include "phase_oscillator.h"

class OscillatorModule : public ModuleBase {
 public:
  using ModuleBase::ModuleBase;

  bool getPinProperties(int index, PinProperties& properties) override;
  void open() override;

  // Called by the host on its audio thread: no allocation, no locks.
  void processSignal(int startOffset, int sampleCount);

 private:
  // Bound to the host's pins; the host writes them before it first calls the module.
  float* limit = nullptr;
  float* pitch = nullptr;
  float* signalOut = nullptr;
  int16_t waveform = PhaseOscillator::kSin;
  PhaseOscillator oscillator;
};
