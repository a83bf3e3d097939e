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
  static void HOST_CDECL processRescale(ModuleBase* module, int startOffset, int sampleCount);
  static void HOST_CDECL processRescaleCountdown(ModuleBase* module, int startOffset, int sampleCount);

 private:
  // The host writes the bindings before it first calls the module; until then the buffers are
  // absent and the ranges hold their defaults.
  float* input = nullptr;
  float* output = nullptr;
  // The mapping, remade at the start of a process call whenever a range end differs (bitwise)
  // from the ones it was made from: the division is the costliest part of a short block.
  RangeMapping mapping = RangeMapping::fromVolts(-5.0f, 5.0f, 0.0f, 10.0f);
  RangeEnds mappedEnds = {-5.0f, 5.0f, 0.0f, 10.0f};
  float inLow = -5.0f;
  float inHigh = 5.0f;
  float outLow = 0.0f;
  float outHigh = 10.0f;
  int sleepCountdown = 0;
  simd::Level level = simd::Level::Sse2;  // the widest vector path this processor runs, from open
};
