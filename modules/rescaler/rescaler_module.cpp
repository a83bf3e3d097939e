#include "rescaler_module.h"

#include "framework/module_entry.h"

namespace {

constexpr ModuleTexts kTexts = {
    "Rescaler",
    "Fennick Rescaler v1.0",
    "Fennick Rescaler v1.0\n"
    "\n"
    "Rescales incoming signal in the In Low - In High range to\n"
    "Out Low - Out High range.\n"
    "\n"
    "Example:\n"
    "In Low = -5\n"
    "In High = 5\n"
    "Out Low = 0\n"
    "Out High = 10\n"
    "This rescales the output of a basic Oscillator to the\n"
    "0-10 Volt range.",
};

enum Pins { kInput, kOutput, kInLow, kInHigh, kOutLow, kOutHigh };

}  // namespace

const ModuleEntry kModuleEntry = moduleEntry<RescalerModule>(kTexts);

bool RescalerModule::getPinProperties(int index, PinProperties& p) {
  switch (index) {
    case kInput: declarePin(p, &input, PinDirection::Input, PinDataType::AudioBuffer, "Input", "0"); return true;
    case kOutput: declarePin(p, &output, PinDirection::Output, PinDataType::AudioBuffer, "Output", "0"); return true;
    case kInLow: declarePin(p, &inLow, PinDirection::Parameter, PinDataType::Float, "In Low", "-5"); return true;
    case kInHigh: declarePin(p, &inHigh, PinDirection::Parameter, PinDataType::Float, "In High", "5"); return true;
    case kOutLow: declarePin(p, &outLow, PinDirection::Parameter, PinDataType::Float, "Out Low", "0"); return true;
    case kOutHigh: declarePin(p, &outHigh, PinDirection::Parameter, PinDataType::Float, "Out High", "10"); return true;
    default: return false;
  }
}

void RescalerModule::open() {
  createPins();
  setProcessRoutine<&RescalerModule::processRescale>();
}

void RescalerModule::onPinStatusChange(Pin&) {
  if (!hasPin(kInput) || !hasPin(kOutput)) return;
  Pin& in = pin(kInput);
  int status = in.status;
  if (status < PinStatus::Streaming) {
    const float current = in.currentSample();
    if (current == 0.0f || current != current) status = PinStatus::Changed;
  }
  pin(kOutput).sendStatus(status, getSampleClock());
  if (status < PinStatus::Streaming) {
    sleepCountdown = getBlockSize();
    setProcessRoutine<&RescalerModule::processRescaleCountdown>();
  } else {
    setProcessRoutine<&RescalerModule::processRescale>();
  }
}

void RescalerModule::processRescale(int startOffset, int sampleCount) {
  mapping = RangeMapping::fromVolts(inLow, inHigh, outLow, outHigh);
  if (sampleCount <= 0 || !allBound(input, output)) return;
  mapping.apply(input + startOffset, output + startOffset, sampleCount, simd::processLevel());
}

void RescalerModule::processRescaleCountdown(int startOffset, int sampleCount) {
  processRescale(startOffset, sampleCount);
  countDownToSleep(sleepCountdown, sampleCount);
}
