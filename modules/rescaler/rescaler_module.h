// The rescaler: maps its input linearly from In Low .. In High onto Out Low .. Out High, and
// sleeps a block after its input stops streaming.
#pragma once

#include "framework/module_base.h"
#include "range_mapping.h"

class RescalerModule : public ModuleBase {
 public:
  using ModuleBase::ModuleBase;

  bool getPinProperties(int index, PinProperties& properties) override;
  void open() override;
  void onPinStatusChange(Pin& pin) override;

  // Called by the host on its audio thread: no allocation, no locks.
  void processRescale(int startOffset, int sampleCount);
  void processRescaleCountdown(int startOffset, int sampleCount);

 private:
  // The host writes the bindings before it first calls the module; until then the buffers are
  // absent and the ranges hold their defaults.
  float* input = nullptr;
  float* output = nullptr;
  RangeMapping mapping = {};  // recomputed at the start of every process call
  float inLow = -5.0f;
  float inHigh = 5.0f;
  float outLow = 0.0f;
  float outHigh = 10.0f;
  int sleepCountdown = 0;
};
