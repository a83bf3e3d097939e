#include "pitch_shifter_module.h"

#include "framework/module_entry.h"
#include "pitch_shifter_pins.h"

namespace {

constexpr ModuleTexts kTexts = {
    "Orvik PitchShifter",
    "Orvik PitchShifter",
    "Orvik PitchShifter v1.0\n"
    "Made by Orvik\n"
    "\n"
    "'Almost' Realtime pitchshifting\n"
    "with a touch of zing !\n",
};

using namespace pitch_shifter_pins;

// Size of the scratch buffer the host fills at open; nothing is read back from it.
constexpr int kInfoBufferSize = 100;

}  // namespace

const ModuleEntry kModuleEntry = moduleEntry<PitchShifterModule>(kTexts);

// Called by the host (opcode 6) and by createPins: the answers never change.
bool PitchShifterModule::getPinProperties(int index, PinProperties& p) {
  using namespace PinDirection;
  using PinDataType::AudioBuffer;
  switch (index) {
    case kInput: declarePin(p, &input, Input, AudioBuffer, kLabels[kInput], "0"); return true;
    case kPitch: declarePin(p, &pitch, Input, AudioBuffer, kLabels[kPitch], "5"); return true;
    case kBufferSize:
      declarePin(p, &bufferSizeSetting, Input, PinDataType::Enum, kLabels[kBufferSize], "900",
                 "Small=225,Medium=450,Average=900,Large=1800,Extra Large=3600");
      return true;
    case kOutput: declarePin(p, &output, Output, AudioBuffer, kLabels[kOutput], nullptr); return true;
    default: return false;
  }
}

// Called by the host through opcode 0, before any process call; the pins are allocated here.
void PitchShifterModule::open() {
  shifter.prepare();
  createPins();
  setProcessRoutine<&PitchShifterModule::processShift>();
  if (hasPin(kOutput)) pin(kOutput).sendStatus(PinStatus::Streaming, getSampleClock());
  char info[kInfoBufferSize] = {};
  callHost(HostOpcode::fillInfoBuffer, 0, 0, info);
}

void PitchShifterModule::processShift(int startOffset, int sampleCount) {
  shifter.setBufferLength(bufferSizeSetting);
  // An empty span has no pitch sample to take and nothing to render.
  if (sampleCount <= 0 || startOffset < 0) return;
  if (!allBound(input, pitch, output)) return;
  shifter.setPitch(pitch[startOffset]);
  shifter.process(input + startOffset, output + startOffset, sampleCount, simd::processLevel());
}
