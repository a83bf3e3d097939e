// The pitch shifter: its input runs through a ring of 225 to 3600 samples, read back at the
// pitch ratio. Its output always streams; it never sleeps.
#pragma once

#include <cstdint>

#include "framework/module_base.h"
#include "ring_pitch_shifter.h"

// The ring lives inside the module object, so makeModule's one allocation is all there is.
class PitchShifterModule : public ModuleBase {
 public:
  using ModuleBase::ModuleBase;

  bool getPinProperties(int index, PinProperties& properties) override;
  void open() override;

  // Called by the host on its audio thread: no allocation, no locks.
  void processShift(int startOffset, int sampleCount);

 private:
  // Bound to the host's pins; the host writes them before it first calls the module.
  float* input = nullptr;
  float* pitch = nullptr;
  float* output = nullptr;
  int16_t bufferSizeSetting = RingPitchShifter::kOpenLength;
  RingPitchShifter shifter;
};
