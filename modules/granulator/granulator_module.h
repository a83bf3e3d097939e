// The granulator's host glue: fifteen pins bound to the grain engine, the choice among
// fixed-pitch grains, variable-pitch grains and silence, and the countdown to sleep.
#pragma once

#include <cstdint>

#include "framework/module_base.h"
#include "grain_engine.h"

class GranulatorModule : public ModuleBase {
 public:
  using ModuleBase::ModuleBase;
  // Called by the host's dispatcher on close: frees everything the module owns.
  ~GranulatorModule() override = default;

  // Called by the host and by createPins: the fifteen pin declarations.
  bool getPinProperties(int index, PinProperties& properties) override;
  // Called by the host's dispatcher (opcode 0): allocates and prepares everything; no other
  // granulator instance may be opened or destroyed at the same time.
  void open() override;
  // Called by the framework when the host reports an input status: reports both outputs and
  // picks the process routine.
  void onPinStatusChange(Pin& pin) override;
  // Called by the host's dispatcher; in the test build it also answers the test queries.
  int dispatch(int opcode, int index, int value, void* data, float opt) override;

  // Called by the host on its audio thread: no allocation, no locks.
  void processFixedPitch(int startOffset, int sampleCount);
  void processVariablePitch(int startOffset, int sampleCount);
  void processSilence(int startOffset, int sampleCount);

 private:
  void renderGrains(bool variablePitch, int startOffset, int sampleCount);

  // Bound by the host to its pin buffers; absent until then.
  float* audioIn = nullptr;
  float* pitch = nullptr;
  float* grainSize = nullptr;
  float* grainRate = nullptr;
  float* pitchVar = nullptr;
  float* grainSizeVar = nullptr;
  float* grainRateVar = nullptr;
  float* phaseShift = nullptr;
  float* latencyOut = nullptr;
  float* audioOut = nullptr;
  // Written by the host through the pin bindings.
  float maxBufferMs = 500.0f;
  int16_t onOff = 0;
  int16_t envelopeType = 1;
  int16_t glissAllowance = 1;
  int16_t grainPitchMode = 0;  // 0 Fixed, 1 Variable
  int32_t sleepCountdown = 0;
  GrainEngine engine;
};
