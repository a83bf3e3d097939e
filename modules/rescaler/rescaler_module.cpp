/*
 * Declares the rescaler's pins and drives its rendering through two process routines. A pin status
 * change forwards the input's status to the output and picks the routine: the plain one while the
 * input streams, otherwise one that also counts down to sleep. Both render through the same
 * mapping, rebuilt from the range pins on each call.
 */
#include "rescaler_module.h"

#include "framework/module_entry.h"
#include "rescaler_pins.h"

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

using namespace rescaler_pins;

}  // namespace

const ModuleEntry kModuleEntry = moduleEntry<RescalerModule>(kTexts);

bool RescalerModule::getPinProperties(int index, PinProperties& p) {
  using namespace PinDirection;
  using PinDataType::AudioBuffer;
  using PinDataType::Float;
  switch (index) {
    case kInput: declarePin(p, &input, Input, AudioBuffer, kLabels[kInput], "0"); return true;
    case kOutput: declarePin(p, &output, Output, AudioBuffer, kLabels[kOutput], "0"); return true;
    // The four default texts equal the members' initial values in the header; keep the two in
    // step.
    case kInLow: declarePin(p, &inLow, Parameter, Float, kLabels[kInLow], "-5"); return true;
    case kInHigh: declarePin(p, &inHigh, Parameter, Float, kLabels[kInHigh], "5"); return true;
    case kOutLow: declarePin(p, &outLow, Parameter, Float, kLabels[kOutLow], "0"); return true;
    case kOutHigh: declarePin(p, &outHigh, Parameter, Float, kLabels[kOutHigh], "10"); return true;
    default: return false;
  }
}

void RescalerModule::open() {
  createPins();
  setProcessRoutine<&RescalerModule::processRescale>();
}

// The changed pin is ignored, so a range change also resends the status and restarts a running
// countdown.
void RescalerModule::onPinStatusChange(Pin&) {
  if (!hasPin(kInput) || !hasPin(kOutput)) return;
  Pin& in = pin(kInput);
  int status = in.status;
  if (status < PinStatus::Streaming) {
    const float current = in.currentSample();
    // The second test is true only for NaN.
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
  // With the defaults, scale is 1 and inOffset -0.5, so an input of 0.5 (5 volts) gives 1.0 (10
  // volts).
  mapping = RangeMapping::fromVolts(inLow, inHigh, outLow, outHigh);
  if (sampleCount <= 0 || !allBound(input, output)) return;
  mapping.apply(input + startOffset, output + startOffset, sampleCount, simd::processLevel());
}

void RescalerModule::processRescaleCountdown(int startOffset, int sampleCount) {
  // Renders before counting, so the samples counted off already hold rescaled output.
  processRescale(startOffset, sampleCount);
  countDownToSleep(sleepCountdown, sampleCount);
}
