// A small, well-behaved module for the validator's own tests: its output is its input times a
// Gain setting, it reports its input's status on its output and asks to sleep a block after the
// input stops streaming. Each deliberately broken module is this one with one fault added,
// chosen by the BROKEN_FAULT macro its build defines, so that it should fail exactly the check
// meant for that fault.
#pragma once

#include "framework/module_base.h"
#include "framework/module_entry.h"

class GainModule : public ModuleBase {
 public:
  using ModuleBase::ModuleBase;

  bool getPinProperties(int index, PinProperties& p) override {
    switch (index) {
      case 0: declarePin(p, &input, PinDirection::Input, PinDataType::AudioBuffer, "In", "0"); return true;
      case 1: declarePin(p, &output, PinDirection::Output, PinDataType::AudioBuffer, "Out", "0"); return true;
      case 2: declarePin(p, &gain, PinDirection::Parameter, PinDataType::Float, "Gain", "1"); return true;
      default: return false;
    }
  }

  void open() override {
    createPins();
    setProcessRoutine<&GainModule::processGain>();
  }

  void onPinStatusChange(Pin&) override {
    if (!hasPin(0) || !hasPin(1)) return;
    const int status = pin(0).status;
    pin(1).sendStatus(status, getSampleClock());
    if (status < PinStatus::Streaming) {
      sleepCountdown = getBlockSize();
      setProcessRoutine<&GainModule::processCountdown>();
    } else {
      setProcessRoutine<&GainModule::processGain>();
    }
  }

  // Called by the host on its audio thread: no allocation, no locks.
  void processGain(int startOffset, int sampleCount) {
    if (sampleCount <= 0 || !allBound(input, output)) return;
    const float* in = input + startOffset;
    float* out = output + startOffset;
    for (int i = 0; i < sampleCount; ++i) out[i] = in[i] * gain;
  }

  void processCountdown(int startOffset, int sampleCount) {
    processGain(startOffset, sampleCount);
    countDownToSleep(sleepCountdown, sampleCount);
  }

 protected:
  float* input = nullptr;
  float* output = nullptr;
  float gain = 1.0f;
  int sleepCountdown = 0;
};

constexpr ModuleTexts kGainTexts = {"Gain", "Validator test module", "Multiplies its input by Gain."};
